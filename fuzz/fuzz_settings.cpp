// Loads the input as the user's settings file, adds a recent document and
// saves, twice: once with the file in place and once with the file a link to
// it. Whatever the file held, nothing is lost: a file that does not parse is
// kept beside as settings.json.bad before the first save over it, a link is
// written through only to a file that parsed and is otherwise replaced with
// its target left alone, and no temporary file is left behind.

#include "AppSettings.h"
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

const QString addedDeck = QStringLiteral("/talks/fuzzed deck.pdf");

// The caller's own test of "parses": a JSON object, nothing else.
bool parses(const QByteArray& bytes)
{
    QJsonParseError status {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &status);
    return status.error == QJsonParseError::NoError && document.isObject();
}

bool same(const AppSettings& a, const AppSettings& b)
{
    return a.recent == b.recent && a.lastUpdateCheck == b.lastUpdateCheck && a.updateFound == b.updateFound;
}

// The folder the settings live in, emptied.
QDir freshFolder()
{
    QDir folder = QFileInfo(AppSettings::filePath()).dir();
    folder.removeRecursively();
    if (!QDir().mkpath(folder.path()))
        Fuzz::fail(__FILE__, __LINE__, "mkpath", folder.path());
    return folder;
}

// Only the file and the copy kept beside it: a temporary file left over
// would pile up, one for every save.
void checkNoLeftovers(const QDir& folder)
{
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        FUZZ_CHECK(name == QStringLiteral("settings.json") || name == QStringLiteral("settings.json.bad"),
            QStringLiteral("left behind: ") + name);
    }
}

// What a load gave, saved with one more recent document: what is read back
// is what was saved.
AppSettings loadAddAndSave()
{
    AppSettings settings = AppSettings::load();
    for (const QString& entry : settings.recent)
        FUZZ_CHECK(!entry.isEmpty(), QStringLiteral("an empty recent entry was loaded"));
    FUZZ_CHECK(
        same(AppSettings::fromJson(settings.toJson()), settings), QStringLiteral("the settings do not round-trip"));

    settings.recent.removeAll(addedDeck);
    settings.recent.prepend(addedDeck);
    FUZZ_CHECK(settings.save(), QStringLiteral("a save into a fresh folder failed"));
    AppSettings reloaded = AppSettings::load();
    FUZZ_CHECK(same(reloaded, settings), QStringLiteral("what was saved is not what is read back"));
    return reloaded;
}

void inPlace(const QByteArray& input)
{
    const QDir folder = freshFolder();
    const QString path = AppSettings::filePath();
    const QString damaged = AppSettings::damagedFilePath();
    Fuzz::writeFile(path, input);

    const AppSettings saved = loadAddAndSave();
    const bool keep = !input.isEmpty() && !parses(input);
    if (keep) {
        FUZZ_CHECK(Fuzz::readFile(damaged) == input, QStringLiteral("a file that did not parse was not kept whole"));
    } else {
        FUZZ_CHECK(!QFileInfo::exists(damaged), QStringLiteral("a file that parsed was kept as damaged"));
    }
    checkNoLeftovers(folder);

    // The copy is kept once: a second save is over a file that parses.
    FUZZ_CHECK(saved.save(), QStringLiteral("a second save failed"));
    FUZZ_CHECK(QFileInfo::exists(damaged) == keep && (!keep || Fuzz::readFile(damaged) == input),
        QStringLiteral("a second save changed the kept copy"));
    checkNoLeftovers(folder);
}

void throughLink(const QByteArray& input)
{
    const QDir folder = freshFolder();
    const QString path = AppSettings::filePath();
    const QString target = Fuzz::scratch() + QStringLiteral("/linked-settings.json");
    Fuzz::writeFile(target, input);
    FUZZ_CHECK(QFile::link(target, path), QStringLiteral("cannot make the link"));

    loadAddAndSave();
    if (parses(input)) {
        FUZZ_CHECK(QFileInfo(path).isSymLink() && parses(Fuzz::readFile(target)),
            QStringLiteral("a link to a file that parsed was not written through"));
    } else {
        FUZZ_CHECK(!QFileInfo(path).isSymLink(), QStringLiteral("a link to a file that did not parse was kept"));
        FUZZ_CHECK(Fuzz::readFile(target) == input, QStringLiteral("a link's target that did not parse was changed"));
    }
    FUZZ_CHECK(
        !QFileInfo::exists(AppSettings::damagedFilePath()), QStringLiteral("a link's target was kept as damaged"));
    checkNoLeftovers(folder);
    QFile::remove(target);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::silenceQtWarnings();
    // Never the user's own settings.
    static const bool isolated = qputenv("XDG_CONFIG_HOME", (Fuzz::scratch() + QStringLiteral("/config")).toUtf8());
    FUZZ_CHECK(isolated && AppSettings::filePath().startsWith(Fuzz::scratch()), AppSettings::filePath());
    // Larger files are refused unread; the tests cover that.
    if (qint64(size) > AppSettings::maxFileBytes)
        return 0;

    const QByteArray input = Fuzz::bytes(data, size);
    inPlace(input);
    throughLink(input);
    return 0;
}
