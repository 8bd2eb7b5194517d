// The videos and sounds a page carries: what the PDF asks to play, the files
// checked to be audio or video and nothing else, and the copies of the
// embedded ones in a private folder that goes with its owner.

#include "MediaFile.h"
#include "MediaFolder.h"
#include "MuContext.h"
#include "MuDocument.h"
#include "Package.h"
#include "PageMedia.h"
#include "PdfSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = PageMedia::Kind;
using Source = PageMedia::Source;
using Status = PageMedia::Status;

// Folders given at build time: the generated decks and the files they name, and the real clips
// that the file checks open.
const QString fixtures = QStringLiteral(PELLORA_MEDIA_FIXTURES_DIR);
const QString clips = QStringLiteral(PELLORA_MEDIA_CLIPS_DIR);

// Names a Status by its position, so the array must list the names in the enum's order. Comparing
// names rather than values makes a failing QCOMPARE print a readable word.
QString statusName(Status status)
{
    static const char* const names[] = { "Playable", "Missing", "Unreadable", "NotMedia", "Damaged", "Refused",
        "TooLarge", "NotCopied", "NotPlayed" };
    return QString::fromLatin1(names[int(status)]);
}

// Same scheme for Source: the array is indexed by int(source), so it must follow the enum's order.
QString sourceName(Source source)
{
    static const char* const names[] = { "Screen", "Movie", "Link", "Sound", "RichMedia" };
    return QString::fromLatin1(names[int(source)]);
}

QString kindName(Kind kind)
{
    // Any kind other than Audio prints as Video.
    return kind == Kind::Audio ? QStringLiteral("Audio") : QStringLiteral("Video");
}

// What a test looks at of a media, in a line: flags in a fixed order.
QString flagsOf(const PageMedia& media)
{
    // The flags are joined in this fixed order so an expected string compares whole, for example
    // "autoplay loop controls progress".
    QStringList flags;
    if (media.autoplay)
        flags << "autoplay";
    // A repeat of 0 reads as loop, and 1 means a single play, which adds nothing. Any other count
    // is spelled out, so 3 gives "repeat3".
    if (media.repeat == 0)
        flags << "loop";
    else if (media.repeat != 1)
        flags << QStringLiteral("repeat%1").arg(media.repeat);
    if (media.controls)
        flags << "controls";
    if (media.progress)
        flags << "progress";
    if (media.poster)
        flags << "poster";
    return flags.join(u' ');
}

// The fixtures' slots, as pdfgen places them on a 960 x 540 page: three
// across and two down, in fractions from the top left.
QRectF slot(int i)
{
    // Worked for slot 4: column 4 % 3 = 1 gives x = 340, and row 4 / 3 = 1 gives y = 100, both in
    // page points measured from the bottom.
    const double x = 40 + (i % 3) * 300;
    const double y = 300 - (i / 3) * 200;
    // The page's y runs up from the bottom, so the top edge is 540 − y − 157.5. Slot 0 gives
    // (40/960, 82.5/540), about (0.042, 0.153), and every slot is 280 by 157.5 points, about 0.292
    // of each side.
    return QRectF(x / 960, (540 - y - 157.5) / 540, 280.0 / 960, 157.5 / 540);
}

bool near(const QRectF& a, const QRectF& b)
{
    // Each edge and size may differ by less than 1e-3 of the page, about one point across 960,
    // which allows for floating-point rounding.
    return std::abs(a.left() - b.left()) < 1e-3 && std::abs(a.top() - b.top()) < 1e-3
        && std::abs(a.width() - b.width()) < 1e-3 && std::abs(a.height() - b.height()) < 1e-3;
}

// A page's media as the drawing threads read them: checked, and the
// embedded ones copied into `folder`.
std::vector<PageMedia> mediaOf(const QString& path, int page, MediaFolder* folder)
{
    // Opens the deck with default options and reaches the MuPDF context and PDF document that the
    // reader and the copier work on.
    const auto document = MuDocument::open(path, {});
    fz_context* ctx = document->context()->get();
    pdf_document* pdf = pdf_document_from_fz_document(ctx, document->document());
    PageMediaReader::Reading reading;
    // Relative names in the deck are resolved against the deck's own absolute folder, the same
    // base the rows use to build expected paths.
    reading.folder = QFileInfo(path).absolutePath();
    // Only the one page is read, with its bounds taken from the document's list of page bounds.
    std::vector<PageMedia> media = PageMediaReader::read(ctx, pdf, page, document->bounds()[size_t(page)], reading);
    // Copying asks for the document through this callback. Here each step runs at once on the
    // calling thread and reports success, since nothing else uses the document.
    const MediaFolder::WithDocument held = [](const std::function<void()>& step) {
        step();
        return true;
    };
    // With a null folder the media are only read and checked, and no copy is made.
    if (folder) {
        // Each item goes to copy in turn, which may set its file, status and problem, as
        // pagesSayWhatTheyPlay checks.
        for (PageMedia& item : media)
            folder->copy(ctx, pdf, item, held, nullptr);
    }
    return media;
}

QStringList filesIn(const QString& folder)
{
    // Hidden and system entries are listed too, so a leftover dot file, FIFO or socket still
    // counts as something left in the folder.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    // An absent or unreadable file gives an empty array, which never equals a real clip's bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads count bytes, at most 4, starting at offset at as a little-endian number; bytes 40 1f give
// 0x1f40, which is 8000. Callers must keep at + count within bytes.
quint32 little(const QByteArray& bytes, int at, int count)
{
    quint32 value = 0;
    // Walks from the last byte down, shifting each earlier byte in below the ones already read.
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

// A file named by a deck, and what checking it gives.
struct CheckedFile {
    // The folder the name is resolved against; a relative or empty folder makes the check refuse.
    QString folder;
    QString name;
    // The expected status; kind and played are compared only when it is Playable.
    Status status = Status::Playable;
    Kind kind = Kind::Video;
    QString played; // the file the player gets, relative to the folder
};

// A media of a page, as a test expects it.
struct MediaRow {
    // The deck to read, and which page and which of that page's media to look at, both counted
    // from 0.
    QString pdf;
    int page = 0;
    int index = 0;
    Source source = Source::Screen;
    Kind kind = Kind::Video;
    QRectF area; // null: anywhere on the page
    QString file; // beside the deck, "copy" for an embedded one, empty for none
    // The flags as flagsOf spells them.
    QString flags;
    double start = -1; // -1 for none
    double stop = -1;
    // Compared exactly, so rows use values such as 1 and 0.5 that a double holds without rounding.
    double volume = 1;
    Status status = Status::Playable;
    // What the deck names for this media, such as a file, a URL or a stream. Every problem message
    // for it must contain this text.
    QString what;
};

} // namespace

// Lets QTest data columns hold these structs by value.
Q_DECLARE_METATYPE(CheckedFile)
Q_DECLARE_METATYPE(MediaRow)

class PageMediaTest : public QObject {
    Q_OBJECT

    QTemporaryDir special_;

private slots:
    void initTestCase()
    {
        // Set once before any test; nothing in this class clears it.
        Package::setRoot(PELLORA_PACKAGE_DIR);
        // A folder of names that are special files: a deck names each of
        // them as its clip (media-bad.pdf, last page).
        QVERIFY(special_.isValid());
        // Everything made here lives in special_, which is removed when the test object is
        // destroyed after the last test.
        const QString dir = special_.path();
        // The deck is copied in so that its relative names resolve against this folder.
        QVERIFY(QFile::copy(fixtures + "/media-bad.pdf", dir + "/media-bad.pdf"));
        // A FIFO: opening it for reading blocks until a writer appears, so a check that opened it
        // would hang.
        QVERIFY(::mkfifo(QFile::encodeName(dir + "/fifo.mp4").constData(), 0600) == 0);
        QVERIFY(QDir(dir).mkdir("folder.mp4"));
        // A link to a device whose reads never reach an end.
        QVERIFY(QFile::link("/dev/zero", dir + "/device.mp4"));
        // A real program under a media name, made executable for its owner.
        QVERIFY(QFile::copy("/bin/sh", dir + "/program.mp4"));
        QVERIFY(QFile::setPermissions(dir + "/program.mp4", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // target.mp4 is a real clip and link.mp4 a symbolic link to it. The link is expected to
        // play as the target's canonical path.
        QVERIFY(QFile::copy(clips + "/clip-h264.mp4", dir + "/target.mp4"));
        QVERIFY(QFile::link(dir + "/target.mp4", dir + "/link.mp4"));
        QVERIFY(QFile::copy(clips + "/sound.wav", dir + "/unreadable.mp4"));
        // No permission bits at all, for anUnreadableFileIsSaidSo; a process running as root still
        // reads it.
        QVERIFY(QFile::setPermissions(dir + "/unreadable.mp4", QFileDevice::Permissions()));
        // A shell script under an audio name.
        QFile script(dir + "/script.mp3");
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho hello\n");
        script.close();
        // Real WAV bytes under a name that is not a media name, so the name and the bytes
        // disagree.
        QVERIFY(QFile::copy(clips + "/sound.wav", dir + "/sound.txt"));
        // A tag of 20000 bytes, longer than the head read, before a picture
        // a player would decode, or before MP3 frames.
        for (const auto& [name, after] : { std::pair { "tagged-picture.mp3", QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>") },
                 std::pair { "tagged-sound.mp3", QByteArray::fromHex("fffb90640000000000000000") } }) {
            QFile tagged(dir + "/" + name);
            QVERIFY(tagged.open(QIODevice::WriteOnly));
            // Each file is the tag marker and header bytes, then 20000 zero bytes, then its
            // trailing payload.
            tagged.write(QByteArray("ID3") + QByteArray::fromHex("04000000011c20") + QByteArray(20000, '\0') + after);
        }
        // ":/target.mp4" reads as a resource of the program's own to Qt; here
        // it is a file in a folder named ":".
        QVERIFY(QDir().mkdir(dir + "/:"));
        // Copied into the folder named ":" so that the name ":/target.mp4" reaches a real file.
        QVERIFY(QFile::copy(clips + "/clip-h264.mp4", dir + "/:/target.mp4"));
    }

    // What a file holds, told from its first bytes.
    void containersAreToldByTheirFirstBytes_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("container");
        QTest::addColumn<QString>("kind");
        using C = MediaFile::Container;
        // 600 bytes of 0xff with 0x47 at offsets 0, 188 and 376: three sync bytes evenly spaced,
        // as in a transport stream.
        QByteArray ts(600, '\xff');
        ts[0] = ts[188] = ts[376] = 0x47;
        // Bytes in hexadecimal, then text.
        const auto bytes = [](const char* hex, const char* text = "") { return QByteArray::fromHex(hex) + text; };
        // The first bytes of programs, scripts, documents and archives must all sniff as None,
        // with no kind.
        QTest::newRow("ELF program") << bytes("7f454c46020101000000000000000000") << int(C::None) << "";
        QTest::newRow("script") << bytes("", "#!/bin/sh\nrm -rf ~\n") << int(C::None) << "";
        QTest::newRow("PDF") << bytes("", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n") << int(C::None) << "";
        QTest::newRow("ZIP") << bytes("504b0304140000000800") << int(C::None) << "";
        QTest::newRow("Windows program") << bytes("4d5a90000300000004000000") << int(C::None) << "";
        QTest::newRow("too short for a box") << bytes("00000008", "ftyp") << int(C::None) << "";
        QTest::newRow("M4A") << bytes("00000018", "ftypM4A ") + bytes("00000000") << int(C::IsoBmff) << "Audio";
        // The container is recognised, but kindOf gives nothing because the tracks are not in
        // these first bytes.
        QTest::newRow("MP4, tracks unseen")
            << bytes("00000018", "ftypisom") + bytes("00000000") << int(C::IsoBmff) << "";
        QTest::newRow("MP3 with a tag") << bytes("", "ID3") + bytes("04000000000000") << int(C::Mp3) << "Audio";
        QTest::newRow("MP3 frame") << bytes("fffb90640000") << int(C::Mp3) << "Audio";
        // A tag of 20 bytes, then what a player would sniff.
        QTest::newRow("tag, then MP3 frames")
            << bytes("", "ID3") + bytes("040000000000140000000000000000000000000000000000000000fffb90640000") << int(C::Mp3)
            << "Audio";
        // After a tag is skipped, the bytes that follow decide: MP3 frames give Mp3, while
        // playlist text gives None.
        QTest::newRow("tag, then a playlist that streams from the network")
            << bytes("", "ID3") + bytes("040000000000140000000000000000000000000000000000000000",
                   "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:8765/seg0.ts\n")
            << int(C::None) << "";
        QTest::newRow("AAC") << bytes("fff15080021ffc") << int(C::Adts) << "Audio";
        QTest::newRow("FLAC") << bytes("", "fLaC") + bytes("00000022") << int(C::Flac) << "Audio";
        QTest::newRow("AU") << bytes("", ".snd") + bytes("00000018") << int(C::Au) << "Audio";
        QTest::newRow("AIFF") << bytes("", "FORM") + bytes("00000010", "AIFF") << int(C::Aiff) << "Audio";
        QTest::newRow("AVI") << bytes("", "RIFF") + bytes("00000000", "AVI LIST") << int(C::Avi) << "Video";
        QTest::newRow("WAV") << bytes("", "RIFF") + bytes("00000000", "WAVEfmt ") << int(C::Wav) << "Audio";
        // RIFF counts only with the AVI or WAVE form; any other form is None.
        QTest::newRow("RIFF of something else")
            << bytes("", "RIFF") + bytes("00000000", "WEBPVP8 ") << int(C::None) << "";
        QTest::newRow("transport stream") << ts << int(C::MpegTs) << "Video";
        QTest::newRow("program stream") << bytes("000001ba4400") << int(C::MpegPs) << "Video";
        // ASF is recognised as a container, but its first bytes do not say audio or video, so
        // there is no kind.
        QTest::newRow("ASF") << bytes("3026b2758e66cf11a6d9") << int(C::Asf) << "";
        QTest::newRow("Ogg Opus") << bytes("", "OggS")
                + bytes("0002000000000000000000000000000000000000000000000113", "OpusHead")
                                  << int(C::Ogg) << "Audio";
        QTest::newRow("Matroska with VP9") << bytes("1a45dfa39f428681018685", "V_VP9") << int(C::Matroska) << "Video";
    }

    // Sniffs the head, then passes the container it found to kindOf; an empty optional is written
    // as an empty string.
    void containersAreToldByTheirFirstBytes()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, container);
        QFETCH(QString, kind);
        const MediaFile::Container found = MediaFile::sniff(head);
        QCOMPARE(int(found), container);
        const std::optional<Kind> told = MediaFile::kindOf(found, head);
        QCOMPARE(told ? kindName(*told) : QString(), kind);
    }

    // A file is played when its name and its bytes both say audio or video,
    // and it is a regular file: nothing else is opened, let alone run.
    void filesAreCheckedBeforeTheyArePlayed_data()
    {
        QTest::addColumn<CheckedFile>("expected");
        // Adds one named row that holds a whole CheckedFile.
        const auto row = [](const char* name, const CheckedFile& expected) { QTest::newRow(name) << expected; };
        const QString dir = special_.path();
        // A folder given with .. still in it, as the check receives it.
        const QString above = clips + "/../fixtures-media";
        row("H.264 in MP4", { clips, "clip-h264.mp4", Status::Playable, Kind::Video, "clip-h264.mp4" });
        row("VP9 in WebM", { clips, "clip-vp9.webm", Status::Playable, Kind::Video, "clip-vp9.webm" });
        row("Theora in Ogg", { clips, "clip-theora.ogv", Status::Playable, Kind::Video, "clip-theora.ogv" });
        row("Vorbis in Ogg", { clips, "sound-vorbis.ogg", Status::Playable, Kind::Audio, "sound-vorbis.ogg" });
        row("WAV", { clips, "sound.wav", Status::Playable, Kind::Audio, "sound.wav" });
        row("8K", { clips, "clip-8k.mp4", Status::Playable, Kind::Video, "clip-8k.mp4" });
        row("full HD", { clips, "bench-1080p30.mp4", Status::Playable, Kind::Video, "bench-1080p30.mp4" });
        // An absolute name ignores the folder, even one that does not exist.
        row("absolute", { "/nowhere", clips + "/sound.wav", Status::Playable, Kind::Audio, "sound.wav" });
        row("through ..", { above, "../fixtures-media/sound.wav", Status::Playable, Kind::Audio, "sound.wav" });
        row("cut short", { clips, "clip-truncated.mp4", Status::Damaged, Kind::Video, "" });
        row("empty", { clips, "empty.mp4", Status::Damaged, Kind::Video, "" });
        row("text named .mp4", { clips, "not-media.mp4", Status::NotMedia, Kind::Video, "" });
        row("missing", { clips, "missing.mp4", Status::Missing, Kind::Video, "" });
        row("in a missing folder", { clips, "nowhere/clip.mp4", Status::Missing, Kind::Video, "" });
        // Climbing out by .. is not refused by name; the file it reaches is rejected by its bytes.
        row("a program by ..", { clips, "../../../../../../../../../../bin/sh", Status::NotMedia, Kind::Video, "" });
        row("a program by its path", { clips, "/bin/sh", Status::NotMedia, Kind::Video, "" });
        // The name and the bytes must both say media, so a program, a script and a WAV named .txt
        // all fail as NotMedia.
        row("a program named .mp4", { dir, "program.mp4", Status::NotMedia, Kind::Video, "" });
        row("a script named .mp3", { dir, "script.mp3", Status::NotMedia, Kind::Video, "" });
        row("a WAV named .txt", { dir, "sound.txt", Status::NotMedia, Kind::Video, "" });
        // The tag is longer than the first read, yet what follows it still decides: a picture
        // fails and MP3 frames pass.
        row("a picture behind a long tag", { dir, "tagged-picture.mp3", Status::NotMedia, Kind::Video, "" });
        row("MP3 behind a long tag", { dir, "tagged-sound.mp3", Status::Playable, Kind::Audio, "tagged-sound.mp3" });
        // Files that are not regular files fail as NotMedia without being read.
        row("FIFO", { dir, "fifo.mp4", Status::NotMedia, Kind::Video, "" });
        row("folder", { dir, "folder.mp4", Status::NotMedia, Kind::Video, "" });
        row("device", { dir, "device.mp4", Status::NotMedia, Kind::Video, "" });
        // A link plays as its target, which is compared by canonical path.
        row("link to a clip", { dir, "link.mp4", Status::Playable, Kind::Video, "target.mp4" });
        // These names are refused outright: an empty one, one with a control character, and one
        // 5004 characters long.
        row("the folder itself", { clips, "", Status::Refused, Kind::Video, "" });
        row("control character", { clips, "clip\x01.mp4", Status::Refused, Kind::Video, "" });
        row("too long", { clips, QString(5000, u'a') + ".mp4", Status::Refused, Kind::Video, "" });
        // A leading ":/" is a plain path here, never a Qt resource. It is found in the folder
        // named ":" and missing under clips.
        row("a name like a Qt resource", { dir, ":/target.mp4", Status::Playable, Kind::Video, ":/target.mp4" });
        row("a resource name, not there", { clips, ":/clip-h264.mp4", Status::Missing, Kind::Video, "" });
        // A folder that is relative or empty is refused, whatever the name.
        row("relative to a relative folder", { "fixtures-media", "clip-h264.mp4", Status::Refused, Kind::Video, "" });
        row("relative to no folder", { "", "clip-h264.mp4", Status::Refused, Kind::Video, "" });
    }

    void filesAreCheckedBeforeTheyArePlayed()
    {
        QFETCH(CheckedFile, expected);
        const MediaFile::Checked checked = MediaFile::check(expected.folder, expected.name);
        QCOMPARE(statusName(checked.status), statusName(expected.status));
        if (checked.status == Status::Playable) {
            QCOMPARE(kindName(checked.kind), kindName(expected.kind));
            // Absolute names point into clips, so the expected file is looked up there.
            // canonicalFilePath resolves links and .., so link.mp4 matches target.mp4.
            const QString base = expected.name.startsWith(u'/') ? clips : expected.folder;
            QCOMPARE(checked.path, QFileInfo(base + u'/' + expected.played).canonicalFilePath());
        }
    }
    void anUnreadableFileIsSaidSo()
    {
        // Root bypasses file permissions, so the check would see a readable file.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QCOMPARE(statusName(MediaFile::check(special_.path(), "unreadable.mp4").status), QString("Unreadable"));
    }

    // Every kind of media a page carries, read and checked, embedded ones
    // copied.
    void pagesSayWhatTheyPlay_data()
    {
        QTest::addColumn<MediaRow>("expected");
        const auto row = [](const char* name, const MediaRow& expected) { QTest::newRow(name) << expected; };
        // -1 means no start or stop, matching the value_or(-1) in the test.
        constexpr double none = -1;
        // A strip 280 by 40 points, 40 points from the left and 20 from the bottom, given as
        // fractions of a 960 by 540 page.
        const QRectF bottom(40 / 960.0, 480 / 540.0, 280 / 960.0, 40 / 540.0);

        const QString screen = fixtures + "/media-screen.pdf";
        // Fields in order: deck, page, index, source, kind, area, file, flags, start, stop,
        // volume, status, what.
        row("Screen, embedded, with an appearance",
            { screen, 0, 0, Source::Screen, Kind::Video, slot(0), "copy", "poster", none, none, 1, Status::Playable,
                "talk-clip.webm" });
        // Options in the deck show up as autoplay, loop, controls and progress, with the volume at
        // half.
        row("Screen, beside the deck, on opening",
            { screen, 0, 1, Source::Screen, Kind::Video, slot(1), "clip-h264.mp4", "autoplay loop controls progress",
                none, none, 0.5, Status::Playable, "clip-h264.mp4" });
        row("Screen, a section, through a selector",
            { screen, 0, 2, Source::Screen, Kind::Video, slot(2), "clip-theora.ogv", "repeat3", 0.5, 1.5, 1,
                Status::Playable, "clip-theora.ogv" });
        // Flash is recognised but not played, so the status is NotPlayed and there is no file.
        row("Screen playing Flash",
            { screen, 1, 0, Source::Screen, Kind::Video, slot(0), "", "", none, none, 1, Status::NotPlayed,
                "intro.swf" });

        const QString movie = fixtures + "/media-movie.pdf";
        row("Movie with everything",
            { movie, 0, 0, Source::Movie, Kind::Video, slot(0), "clip-h264.mp4", "loop controls progress poster", 0.5,
                1.5, 0.5, Status::Playable, "clip-h264.mp4" });
        row("Movie started by a button on opening",
            { movie, 0, 1, Source::Movie, Kind::Video, slot(1), "clip-vp9.webm", "autoplay", none, none, 1,
                Status::Playable, "clip-vp9.webm" });
        row("Movie, embedded, back and forth",
            { movie, 0, 2, Source::Movie, Kind::Video, slot(2), "copy", "loop", none, none, 1, Status::Playable,
                "theora.ogv" });

        const QString links = fixtures + "/media-links.pdf";
        row("Launch with options",
            { links, 0, 0, Source::Link, Kind::Video, slot(0), "clip-h264.mp4", "autoplay loop progress", 2, 4, 1,
                Status::Playable, "clip-h264.mp4" });
        row("URI with options",
            { links, 0, 1, Source::Link, Kind::Video, slot(1), "clip-vp9.webm", "autoplay loop", 2, 4, 1,
                Status::Playable, "clip-vp9.webm" });
        row("file: URL",
            { links, 0, 2, Source::Link, Kind::Audio, slot(2), "sound-vorbis.ogg", "progress", none, none, 1,
                Status::Playable, "sound-vorbis.ogg" });
        // The name goes through ../videos, which does not exist beside the fixtures' folder.
        // aClipInAFolderBesideTheDecks plays the same name where that folder does exist.
        row("a folder beside the deck's, not there",
            { links, 0, 3, Source::Link, Kind::Video, slot(5), "", "progress", none, none, 1, Status::Missing,
                "../videos/clip-vp9.webm" });
        // what keeps the absolute path as written, while file is the canonical path of sound.wav
        // beside the deck.
        row("absolute path",
            { links, 0, 4, Source::Link, Kind::Audio, bottom, "sound.wav", "progress", none, none, 1, Status::Playable,
                fixtures + "/sound.wav" });

        const QString sound = fixtures + "/media-sound.pdf";
        // Each of these bare sample streams is copied and comes out as a WAV;
        // soundSamplesBecomeWav checks the headers.
        row("Sound, 16-bit signed",
            { sound, 0, 0, Source::Sound, Kind::Audio, slot(0), "copy", "", none, none, 1, Status::Playable, "Sound" });
        row("Sound, 8-bit unsigned",
            { sound, 0, 1, Source::Sound, Kind::Audio, slot(1), "copy", "", none, none, 1, Status::Playable, "Sound" });
        row("a link that plays a sound",
            { sound, 0, 2, Source::Link, Kind::Audio, slot(2), "copy", "loop", none, none, 0.5, Status::Playable,
                "Sound" });
        row("samples that begin like an MP3",
            { sound, 0, 3, Source::Sound, Kind::Audio, slot(3), "copy", "", none, none, 1, Status::Playable, "Sound" });
        // A null area: the test accepts either a null area or one that lies within the page.
        row("a sound on opening",
            { sound, 0, 4, Source::Sound, Kind::Audio, QRectF(), "copy", "autoplay", none, none, 1, Status::Playable,
                "Sound" });

        row("rich media",
            { fixtures + "/media-richmedia.pdf", 0, 0, Source::RichMedia, Kind::Video, slot(0), "", "", none, none, 1,
                Status::NotPlayed, "player.swf" });

        const QString bad = fixtures + "/media-bad.pdf";
        // More .. steps than any folder is deep, so the path ends at the file system root.
        const QString climb = "../../../../../../../../../../../../bin/sh";
        row("missing",
            { bad, 0, 0, Source::Screen, Kind::Video, slot(0), "", "", none, none, 1, Status::Missing, "missing.mp4" });
        row("text named .mp4",
            { bad, 0, 1, Source::Screen, Kind::Video, slot(1), "", "", none, none, 1, Status::NotMedia,
                "not-media.mp4" });
        row("empty",
            { bad, 0, 2, Source::Screen, Kind::Video, slot(2), "", "", none, none, 1, Status::Damaged, "empty.mp4" });
        row("cut short",
            { bad, 0, 3, Source::Screen, Kind::Video, slot(3), "", "", none, none, 1, Status::Damaged,
                "clip-truncated.mp4" });
        row("a program by ..",
            { bad, 0, 4, Source::Screen, Kind::Video, slot(4), "", "", none, none, 1, Status::NotMedia, climb });
        row("a program with options",
            { bad, 0, 5, Source::Link, Kind::Video, slot(5), "", "autoplay progress", none, none, 1, Status::NotMedia,
                "/bin/sh" });
        // A file: URL with a host names another machine and is refused.
        row("another machine's file",
            { bad, 1, 0, Source::Link, Kind::Video, slot(1), "", "progress", none, none, 1, Status::Refused,
                "file://fileserver/talks/clip.mp4" });
        row("a control character",
            { bad, 1, 1, Source::Link, Kind::Video, slot(2), "", "progress", none, none, 1, Status::Refused,
                "clip.mp4" });
        // Climbing to a name that does not exist gives Missing rather than Refused.
        row("a program's folder, by ..",
            { bad, 1, 2, Source::Link, Kind::Video, slot(3), "", "progress", none, none, 1, Status::Missing,
                climb + ".mp4" });
        // Refused from the stream's stated size; copiesStayWithinTheirLimits checks that no copy
        // is left.
        row("embedded, claims 2 GB",
            { bad, 2, 0, Source::Screen, Kind::Video, slot(0), "", "", none, none, 1, Status::TooLarge, "huge.mp4" });
        row("embedded text",
            { bad, 2, 1, Source::Screen, Kind::Video, slot(1), "", "", none, none, 1, Status::NotMedia, "notes.mp4" });
        row("embedded, cut short",
            { bad, 2, 2, Source::Screen, Kind::Video, slot(2), "", "", none, none, 1, Status::Damaged, "cut.mp4" });
        // The stream holds more than it states, and under the default limits it is still copied.
        row("embedded, more than it claims",
            { bad, 2, 3, Source::Screen, Kind::Audio, slot(3), "copy", "", none, none, 1, Status::Playable,
                "silence.wav" });
        // A Screen whose stream is a drawing rather than a clip is NotMedia.
        row("a drawing for a clip",
            { bad, 2, 4, Source::Screen, Kind::Video, slot(4), "", "", none, none, 1, Status::NotMedia, "Screen" });

        // A real beamer deck, beside its clip; its areas are where TeX put
        // them.
        const QString beamer = clips + "/beamer-movie.pdf";
        // Areas are not compared for these rows, only checked to lie within the page.
        row("beamer: \\movie with a poster",
            { beamer, 1, 0, Source::Movie, Kind::Video, QRectF(), "clip-h264.mp4", "loop controls progress poster",
                none, none, 1, Status::Playable, "clip-h264.mp4" });
        row("beamer: \\movie started with the page",
            { beamer, 2, 0, Source::Movie, Kind::Video, QRectF(), "clip-h264.mp4", "autoplay", 0.5, 1.5, 1,
                Status::Playable, "clip-h264.mp4" });
        row("beamer: a run: link with options",
            { beamer, 2, 1, Source::Link, Kind::Video, QRectF(), "clip-h264.mp4", "autoplay loop", 0.5, 1.5, 1,
                Status::Playable, "clip-h264.mp4" });
    }

    void pagesSayWhatTheyPlay()
    {
        QFETCH(MediaRow, expected);
        // Each row copies into a fresh folder, so a copy made for one row can never satisfy
        // another.
        QTemporaryDir base;
        MediaFolder folder(base.path());
        const std::vector<PageMedia> media = mediaOf(expected.pdf, expected.page, &folder);
        // On failure, the message gives how many media the page had.
        QVERIFY2(expected.index < int(media.size()), qPrintable(QString::number(media.size())));
        const PageMedia& item = media[size_t(expected.index)];
        QCOMPARE(sourceName(item.source), sourceName(expected.source));
        QCOMPARE(kindName(item.kind), kindName(expected.kind));
        // A row with an area is compared within near's tolerance, and a failure prints the
        // rectangle found. Without an area, the found one must be null or inside the unit page.
        if (!expected.area.isNull())
            QVERIFY2(near(item.area, expected.area),
                qPrintable(QStringLiteral("%1 %2 %3 %4")
                               .arg(item.area.x())
                               .arg(item.area.y())
                               .arg(item.area.width())
                               .arg(item.area.height())));
        else
            QVERIFY(QRectF(0, 0, 1, 1).contains(item.area) || item.area.isNull());
        // Each field is compared separately so that a failure names the field that differs.
        QCOMPARE(flagsOf(item), expected.flags);
        QCOMPARE(item.start.value_or(-1), expected.start);
        QCOMPARE(item.stop.value_or(-1), expected.stop);
        QCOMPARE(item.volume, expected.volume);
        QCOMPARE(statusName(item.status), statusName(expected.status));
        QCOMPARE(item.what, expected.what);
        // "copy" means the embedded stream was copied into this folder as a regular file. Any
        // other name means a file beside the deck, matched canonically. Empty means the item has
        // no file.
        if (expected.file == "copy") {
            QVERIFY(item.embedded);
            QCOMPARE(QFileInfo(item.file).absolutePath(), folder.path());
            QVERIFY(QFileInfo(item.file).isFile());
        } else if (!expected.file.isEmpty()) {
            QVERIFY(!item.embedded);
            QCOMPARE(item.file,
                QFileInfo(QFileInfo(expected.pdf).absolutePath() + u'/' + expected.file).canonicalFilePath());
        } else {
            QVERIFY(item.file.isEmpty());
        }
        // What cannot be played is said in a line that names it.
        if (item.isPlayable()) {
            QVERIFY(item.problem.isEmpty());
        } else {
            // A problem is a single readable line that names what was asked for and does not start
            // with a bracketed prefix.
            QVERIFY2(!item.problem.startsWith(u'[') && item.problem.contains(item.what), qPrintable(item.problem));
            QVERIFY(!item.problem.contains(u'\n'));
        }
        // Not played, not copied either: nothing of it is left in the folder.
        if (!item.isPlayable() && !folder.path().isEmpty()) {
            // Copies are named by the stream's object number and a dot, so object 12 gives names
            // starting "12.". None may remain for an item that is not played.
            for (const QString& name : filesIn(folder.path()))
                QVERIFY2(!name.startsWith(QString::number(item.stream.object) + u'.'), qPrintable(name));
        }
    }

    // Links to anything but media stay links, and a movie its author
    // never wants played is not there.
    void whatIsNoMediaIsLeftOut_data()
    {
        QTest::addColumn<QString>("pdf");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("count");
        // Only media are counted: a web address and a text file on this page are left out of the
        // five.
        QTest::newRow("web address and text file") << fixtures + "/media-links.pdf" << 0 << 5;
        QTest::newRow("movie never played") << fixtures + "/media-movie.pdf" << 0 << 3;
        QTest::newRow("program and script links") << fixtures + "/media-bad.pdf" << 1 << 3;
        // A page with no media gives an empty list.
        QTest::newRow("a page without media") << clips + "/beamer-movie.pdf" << 0 << 0;
    }

    void whatIsNoMediaIsLeftOut()
    {
        QFETCH(QString, pdf);
        QFETCH(int, page);
        QFETCH(int, count);
        QCOMPARE(int(mediaOf(pdf, page, nullptr).size()), count);
    }

    // Fifty videos are all read; past the cap, the rest are left out.
    void aPageOfFiftyVideos()
    {
        // No folder is given, so only reading and checking take place.
        const std::vector<PageMedia> fifty = mediaOf(fixtures + "/media-many.pdf", 0, nullptr);
        QCOMPARE(int(fifty.size()), 50);
        QVERIFY(std::all_of(fifty.begin(), fifty.end(), [](const PageMedia& m) { return m.isPlayable(); }));
        QCOMPARE(QFileInfo(fifty[1].file).fileName(), QString("clip-vp9.webm"));
        // Page 1 holds more than the cap, and exactly maxMedia are returned.
        QCOMPARE(int(mediaOf(fixtures + "/media-many.pdf", 1, nullptr).size()), PageMediaReader::maxMedia);
    }

    // A test's own folder, named in a deck: special files are never opened,
    // and a link is played as what it leads to.
    void specialFilesAreNeverPlayed_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("status");
        // Indices of the media on the copied deck's fourth page, each naming one of the special
        // files made in initTestCase.
        QTest::newRow("FIFO") << 0 << "NotMedia";
        QTest::newRow("folder") << 1 << "NotMedia";
        QTest::newRow("device") << 2 << "NotMedia";
        QTest::newRow("program") << 3 << "NotMedia";
        QTest::newRow("link to a clip") << 4 << "Playable";
    }

    void specialFilesAreNeverPlayed()
    {
        QFETCH(int, index);
        QFETCH(QString, status);
        const std::vector<PageMedia> media = mediaOf(special_.path() + "/media-bad.pdf", 3, nullptr);
        // The page names six files; only the first five are checked here.
        QCOMPARE(int(media.size()), 6);
        QCOMPARE(statusName(media[size_t(index)].status), status);
        if (status == "Playable")
            QCOMPARE(media[size_t(index)].file, QFileInfo(special_.path() + "/target.mp4").canonicalFilePath());
    }

    // `..` may leave the deck's folder, as talks keep clips beside them; it
    // still has to reach a media file.
    void aClipInAFolderBesideTheDecks()
    {
        // The deck goes in deck/ and the clip in videos/, so ../videos/clip-vp9.webm from the
        // deck's folder reaches it.
        QTemporaryDir talk;
        QVERIFY(QDir(talk.path()).mkpath("deck") && QDir(talk.path()).mkpath("videos"));
        QVERIFY(QFile::copy(fixtures + "/media-links.pdf", talk.path() + "/deck/talk.pdf"));
        QVERIFY(QFile::copy(clips + "/clip-vp9.webm", talk.path() + "/videos/clip-vp9.webm"));
        const std::vector<PageMedia> media = mediaOf(talk.path() + "/deck/talk.pdf", 0, nullptr);
        QCOMPARE(int(media.size()), 5);
        QCOMPARE(statusName(media[3].status), QString("Playable"));
        QCOMPARE(media[3].file, QFileInfo(talk.path() + "/videos/clip-vp9.webm").canonicalFilePath());
        // The clips beside the deck are not there: said, and the rest read.
        QCOMPARE(statusName(media[0].status), QString("Missing"));
    }

    void optionsAfterTheFileName_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("stop");
        // applyOptions returns whether it took at least one item. The flags show the result on a
        // media that starts with progress on.
        QTest::newRow("all") << "autostart&loop&noprogress&start=2&stop=4" << true << "autoplay loop" << 2.0 << 4.0;
        QTest::newRow("any order, any case")
            << "STOP=4.5&Start=1.25&autostart" << true << "autoplay progress" << 1.25 << 4.5;
        // A stop that is not after the start is dropped, and the start is kept.
        QTest::newRow("stop before start") << "start=3&stop=2" << true << "progress" << 3.0 << -1.0;
        QTest::newRow("stop alone") << "stop=2" << true << "progress" << -1.0 << 2.0;
        // Values that are not usable numbers are ignored one by one; since none is taken, the
        // result is false.
        QTest::newRow("numbers that are not") << "start=soon&stop=-1&start=nan" << false << "progress" << -1.0 << -1.0;
        // A time longer than a day is refused as well.
        QTest::newRow("longer than a day") << "start=1e9" << false << "progress" << -1.0 << -1.0;
        QTest::newRow("unknown") << "fullscreen&mute=1" << false << "progress" << -1.0 << -1.0;
        QTest::newRow("empty") << "" << false << "progress" << -1.0 << -1.0;
        // Empty items between ampersands are skipped.
        QTest::newRow("empty items") << "&&loop&" << true << "loop progress" << -1.0 << -1.0;
    }

    void optionsAfterTheFileName()
    {
        QFETCH(QString, query);
        QFETCH(bool, known);
        QFETCH(QString, flags);
        QFETCH(double, start);
        QFETCH(double, stop);
        PageMedia media;
        // progress starts on so that noprogress has something to clear, and rows without
        // noprogress show progress.
        media.progress = true;
        QCOMPARE(PageMediaReader::applyOptions(query, media), known);
        QCOMPARE(flagsOf(media), flags);
        QCOMPARE(media.start.value_or(-1), start);
        QCOMPARE(media.stop.value_or(-1), stop);
    }

    // The copy of an embedded clip: its exact bytes, in a folder nobody
    // else may enter, under a name of the program's own; the same stream
    // copied once; all of it gone with the owner.
    void embeddedClipsAreCopiedAndRemoved()
    {
        // The folder lives in the inner block, so what its destruction removes can be checked
        // after the closing brace.
        QTemporaryDir base;
        QString folderPath;
        QString copy;
        {
            MediaFolder folder(base.path());
            QVERIFY(folder.path().isEmpty()); // nothing made before it is needed
            const std::vector<PageMedia> media = mediaOf(fixtures + "/media-screen.pdf", 0, &folder);
            copy = media[0].file;
            folderPath = folder.path();
            // The folder is made under base with a fixed prefix and a suffix of its own.
            QVERIFY(folderPath.startsWith(base.path() + "/pellora-media-"));
            QCOMPARE(QFileInfo(copy).absolutePath(), folderPath);
            // The copy holds exactly the original clip's bytes.
            QCOMPARE(bytesOf(copy), bytesOf(clips + "/clip-vp9.webm"));
            // The copy's name does not come from the embedded file name; its extension follows the
            // bytes, .mkv for this clip.
            QVERIFY(!copy.contains("talk-clip"));
            QVERIFY(copy.endsWith(".mkv"));
            struct stat status { };
            QCOMPARE(::stat(QFile::encodeName(folderPath).constData(), &status), 0);
            // The 07777 mask keeps the permission, setuid, setgid and sticky bits. The folder must
            // be exactly 0700 and the copy 0600, for the owner only.
            QCOMPARE(status.st_mode & 07777, mode_t(0700));
            QCOMPARE(::stat(QFile::encodeName(copy).constData(), &status), 0);
            QCOMPARE(status.st_mode & 07777, mode_t(0600));

            // Reading the same page again reuses the copy: the path is the same and the folder
            // still holds one file.
            const std::vector<PageMedia> again = mediaOf(fixtures + "/media-screen.pdf", 0, &folder);
            QCOMPARE(again[0].file, copy);
            QCOMPARE(filesIn(folderPath), QStringList { QFileInfo(copy).fileName() });
        }
        // Once the folder is destroyed, the copy, the folder and everything under base are gone.
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(!QFileInfo::exists(folderPath));
        QVERIFY(filesIn(base.path()).isEmpty());
    }

    // Bare samples get a WAV header that says how to play them, and come
    // out least significant byte first, signed past 8 bits.
    void soundSamplesBecomeWav_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("dataBytes");
        // Columns are the media index, the WAV format tag (1 for PCM, 7 for mu-law), the rate, the
        // bits and the data bytes. For example, 4000 bytes of 16-bit mono at 8000 Hz is 0.25 s.
        QTest::newRow("16-bit signed") << 0 << 1 << 8000 << 16 << 4000;
        QTest::newRow("8-bit unsigned") << 1 << 1 << 11025 << 8 << 2756;
        QTest::newRow("mu-law") << 2 << 7 << 8000 << 8 << 2000;
        QTest::newRow("samples that begin like an MP3") << 3 << 1 << 8000 << 8 << 1000;
    }

    void soundSamplesBecomeWav()
    {
        QFETCH(int, index);
        QFETCH(int, format);
        QFETCH(int, rate);
        QFETCH(int, bits);
        QFETCH(int, dataBytes);
        QTemporaryDir base;
        MediaFolder folder(base.path());
        const std::vector<PageMedia> media = mediaOf(fixtures + "/media-sound.pdf", 0, &folder);
        // The copy of each Sound item is read whole as the WAV to inspect.
        const QByteArray wav = bytesOf(media[size_t(index)].file);
        QVERIFY(wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt ");
        // A PCM header is 44 bytes. Other formats add a 2-byte extra-size field to fmt, making 46,
        // so "data" moves from offset 36 to 38.
        const int header = format == 1 ? 44 : 46;
        // The RIFF size counts everything after the first 8 bytes of the file.
        QCOMPARE(int(little(wav, 4, 4)), wav.size() - 8);
        QCOMPARE(int(little(wav, 20, 2)), format);
        // One channel at offset 22, the rate at 24 and the bits per sample at 34.
        QCOMPARE(int(little(wav, 22, 2)), 1);
        QCOMPARE(int(little(wav, 24, 4)), rate);
        QCOMPARE(int(little(wav, 34, 2)), bits);
        QCOMPARE(wav.mid(header - 8, 4), QByteArray("data"));
        // The data size sits just before the samples and must match, and the file ends right after
        // them.
        QCOMPARE(int(little(wav, header - 4, 4)), dataBytes);
        QCOMPARE(wav.size(), header + dataBytes);
        if (index == 0) {
            // sin(2π·440·n/8000)·0.5·32767 for n = 1 and 2: 5550 and 10443.
            QCOMPARE(qint16(little(wav, header + 2, 2)), qint16(5550));
            QCOMPARE(qint16(little(wav, header + 4, 2)), qint16(10443));
        } else if (index == 1) {
            // Unsigned 8-bit stays unsigned: silence is 128.
            QCOMPARE(quint8(wav[header]), quint8(128));
        }
    }

    // Refused by size without reading the stream (a 2 GB claim leaves no
    // file behind); cut off at the limit when the stream holds more than it
    // claims; and all copies together stay within theirs.
    void copiesStayWithinTheirLimits_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("fileBytes");
        QTest::addColumn<qint64>("totalBytes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("limitText");
        // The limits are per file and for all copies: 512 << 20 is 512 MB and 2 << 30 is 2 GB. The
        // problem text must name the limit that refused the copy.
        QTest::newRow("claims 2 GB") << 2 << 0 << (qint64(512) << 20) << (qint64(2) << 30) << "TooLarge"
                                     << "512 MB";
        QTest::newRow("holds more than it claims") << 2 << 3 << (qint64(1) << 20) << (qint64(2) << 30) << "TooLarge"
                                                   << "1 MB";
        // The stream fits the per-file limit but not the 1 MB allowed for all copies together.
        QTest::newRow("more than all copies may take")
            << 2 << 3 << (qint64(512) << 20) << (qint64(1) << 20) << "TooLarge"
            << "1 MB kept for them all";
        // With both limits at 4 MB, the copy succeeds.
        QTest::newRow("within both") << 2 << 3 << (qint64(4) << 20) << (qint64(4) << 20) << "Playable"
                                     << "";
        // MuPDF reads 4294967396 as 100: the claim refuses nothing early, and
        // the limit still holds.
        QTest::newRow("claims 4 GB and 100 bytes, over the limit")
            << 4 << 3 << (qint64(1) << 20) << (qint64(2) << 30) << "TooLarge"
            << "1 MB";
        QTest::newRow("claims 4 GB and 100 bytes, within both")
            << 4 << 3 << (qint64(4) << 20) << (qint64(4) << 20) << "Playable"
            << "";
    }

    void copiesStayWithinTheirLimits()
    {
        QFETCH(int, page);
        QFETCH(int, index);
        QFETCH(qint64, fileBytes);
        QFETCH(qint64, totalBytes);
        QFETCH(QString, status);
        QFETCH(QString, limitText);
        QTemporaryDir base;
        // The limits are passed as {per file, all copies}.
        MediaFolder folder(base.path(), { fileBytes, totalBytes });
        const std::vector<PageMedia> media = mediaOf(fixtures + "/media-bad.pdf", page, &folder);
        const PageMedia& item = media[size_t(index)];
        QCOMPARE(statusName(item.status), status);
        if (item.isPlayable()) {
            // A playable copy here is 44 header bytes plus 2 MB of samples, which is 2097196
            // bytes.
            QCOMPARE(QFileInfo(item.file).size(), qint64(44 + (2 << 20)));
            return;
        }
        QVERIFY(item.file.isEmpty());
        QVERIFY2(item.problem.contains(limitText), qPrintable(item.problem));
        // Nothing is left of it, not even a piece of a copy.
        const QString made = folder.path();
        // The folder may never have been made, and then there is nothing to list.
        for (const QString& name : made.isEmpty() ? QStringList() : filesIn(made))
            QVERIFY2(!name.startsWith(QString::number(item.stream.object) + u'.'), qPrintable(name));
    }

    // A stream that breaks off is a clip cut short, though MuPDF reads it
    // to an end as if whole: deflated data cut short or garbled (MuPDF only
    // warns), a filter that fails halfway. Damaged, and no copy left. One
    // behind an image decoder is not read at all.
    void brokenStreamsAreDamaged_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("status");
        QTest::newRow("deflated, cut short") << 0 << "Damaged";
        QTest::newRow("deflated, garbled") << 1 << "Damaged";
        QTest::newRow("hex with a letter that is none") << 2 << "Damaged";
        QTest::newRow("an image filter") << 4 << "NotMedia";
    }

    void brokenStreamsAreDamaged()
    {
        QFETCH(int, index);
        QFETCH(QString, status);
        QTemporaryDir base;
        MediaFolder folder(base.path());
        const std::vector<PageMedia> media = mediaOf(fixtures + "/media-bad.pdf", 4, &folder);
        // The deck's fifth page carries five streams; index 3 is not in this table.
        QCOMPARE(int(media.size()), 5);
        const PageMedia& item = media[size_t(index)];
        QCOMPARE(statusName(item.status), status);
        QVERIFY(item.file.isEmpty());
        QVERIFY(!item.problem.isEmpty());
        const QString made = folder.path();
        for (const QString& name : made.isEmpty() ? QStringList() : filesIn(made))
            QVERIFY2(!name.startsWith(QString::number(item.stream.object) + u'.'), qPrintable(name));
    }

    // A folder left by a program that died is removed by the next one; a
    // folder still in use is not.
    void foldersOfDeadProgramsAreRemoved()
    {
        QTemporaryDir base;
        // A leftover folder under the copies' prefix: owner-only, with a file inside. The folder
        // named notes after the prefix is not a name the program makes, so it must stay.
        QVERIFY(QDir(base.path()).mkdir("pellora-media-Dead01"));
        QVERIFY(QFile::setPermissions(
            base.path() + "/pellora-media-Dead01", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile left(base.path() + "/pellora-media-Dead01/12.mp4");
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.close();
        QVERIFY(QDir(base.path()).mkdir("pellora-media-notes")); // not a name it makes

        // A folder is made only when a copy is needed, so each one reads a deck that carries an
        // embedded clip.
        MediaFolder living(base.path());
        mediaOf(fixtures + "/media-screen.pdf", 0, &living);
        QVERIFY(!living.path().isEmpty());
        MediaFolder next(base.path());
        mediaOf(fixtures + "/media-movie.pdf", 0, &next);
        QVERIFY(!next.path().isEmpty() && next.path() != living.path());

        // By now the leftover is gone, while the folder this process still holds and the folder
        // with the foreign name remain.
        QVERIFY(!QFileInfo::exists(base.path() + "/pellora-media-Dead01"));
        QVERIFY(QFileInfo(living.path()).isDir());
        QVERIFY(QFileInfo(base.path() + "/pellora-media-notes").isDir());
    }

    // The files a page's media name are looked at with the document let go:
    // one on a file system that does not answer (here, a check that waits
    // until the page has been drawn) keeps no page from being drawn.
    void filesAreCheckedWithoutTheDocument()
    {
        QTemporaryDir base;
        std::mutex mutex;
        std::condition_variable changed;
        bool looking = false;
        bool released = false;
        // Two threads let one stay blocked in the check while the other draws. The ten-minute
        // check wait outlasts the two minutes the hook blocks.
        PdfSource::Limits limits;
        limits.mediaBase = base.path();
        limits.threads = 2;
        limits.mediaCheckWait = std::chrono::minutes(10);
        limits.mediaLooking = [&](const QString&) {
            std::unique_lock lock(mutex);
            looking = true;
            // The predicate covers a release that comes before the wait, and any spurious wakeup.
            changed.wait_for(lock, std::chrono::minutes(2), [&] { return released; });
        };
        const auto release = [&] {
            const std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        };
        // Releases on every exit, including the early return of a failed check, so the hook's
        // thread does not wait out its two minutes.
        const auto releaseAnyway = qScopeGuard(release);
        const auto isLooking = [&] {
            const std::lock_guard lock(mutex);
            return looking;
        };
        auto source = PdfSource::open(fixtures + "/media-bad.pdf", limits);
        std::vector<PageMedia> arrived;
        bool called = false;
        source->media(0, [&](const std::vector<PageMedia>& media) {
            arrived = media;
            called = true;
        });
        // A page is drawn only once the check is blocked, which shows that drawing does not wait
        // for it.
        QTRY_VERIFY_WITH_TIMEOUT(isLooking(), 60000);
        bool drawn = false;
        source->render(0, 300, false, [&](const QImage& image) { drawn = !image.isNull(); });
        QTRY_VERIFY_WITH_TIMEOUT(drawn, 60000);
        // While the check is blocked, the media have not arrived.
        QVERIFY(!called);
        release();
        QTRY_VERIFY_WITH_TIMEOUT(called, 60000);
        // Page 0 of the bad deck: a missing clip, then a text file named as a clip.
        QCOMPARE(statusName(arrived.at(0).status), QString("Missing"));
        QCOMPARE(statusName(arrived.at(1).status), QString("NotMedia"));
    }

    // Without a folder named, the copies go to the user's cache folder, on
    // disk and private, where folders of runs that died are removed.
    void copiesGoToTheCacheFolder()
    {
        QTemporaryDir home;
        const QByteArray saved = qgetenv("XDG_CACHE_HOME");
        // Puts XDG_CACHE_HOME back, or unsets it if it was unset, however the test ends.
        const auto restore = qScopeGuard([&] {
            if (saved.isNull())
                qunsetenv("XDG_CACHE_HOME");
            else
                qputenv("XDG_CACHE_HOME", saved);
        });
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
        const QString media = home.path() + "/cache/pellora/media";
        // The cache folder follows XDG_CACHE_HOME, with the program's folder and media appended.
        QCOMPARE(MediaFolder::cacheFolder(), media);
        {
            MediaFolder folder;
            mediaOf(fixtures + "/media-screen.pdf", 0, &folder);
            QCOMPARE(QFileInfo(folder.path()).absolutePath(), media);
            // Both folder levels made for the copies are owner-only.
            for (const QString& made : { home.path() + "/cache/pellora", media }) {
                struct stat status { };
                QCOMPARE(::stat(QFile::encodeName(made).constData(), &status), 0);
                QCOMPARE(status.st_mode & 07777, mode_t(0700));
            }
        }
        // Destroying the folder leaves the media folder empty.
        QVERIFY(filesIn(media).isEmpty());

        // A leftover folder from a run that is gone; removeStale clears it with no MediaFolder
        // alive.
        QVERIFY(QDir().mkdir(media + "/pellora-media-Dead02", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        MediaFolder::removeStale();
        QVERIFY(filesIn(media).isEmpty());
    }

    // Through the document: read on the drawing threads, delivered on the
    // GUI thread, kept; the copies go with the source.
    void mediaArriveOnTheGuiThreadAndAreKept()
    {
        QTemporaryDir base;
        PdfSource::Limits limits;
        limits.mediaBase = base.path();
        auto source = PdfSource::open(fixtures + "/media-screen.pdf", limits);
        std::vector<PageMedia> arrived;
        bool called = false;
        source->media(0, [&](const std::vector<PageMedia>& media) {
            // Every delivery runs on the application's main thread.
            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
            arrived = media;
            called = true;
        });
        // The first request does not answer at once, because the media are read on a drawing
        // thread.
        QVERIFY(!called);
        QTRY_VERIFY_WITH_TIMEOUT(called, 60000);
        QCOMPARE(int(arrived.size()), 3);
        QVERIFY(arrived[0].embedded && arrived[0].isPlayable());
        QCOMPARE(QFileInfo(arrived[0].file).absolutePath(), source->mediaFolder());

        bool again = false;
        // Once read, the kept list is handed back at once and equals the first one.
        source->media(0, [&](const std::vector<PageMedia>& media) { again = media == arrived; });
        QVERIFY(again);
        bool outside = false;
        // A page past the deck's end gives an empty list at once.
        source->media(5, [&](const std::vector<PageMedia>& media) { outside = media.empty(); });
        QVERIFY(outside);

        const QString folder = source->mediaFolder();
        // Destroying the source leads to its copies' folder being removed, so the check polls
        // until the folder is gone.
        source.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 60000);
    }
};

// Runs the tests under a QCoreApplication, whose event loop the QTRY waits and the deliveries to
// the main thread need.
QTEST_GUILESS_MAIN(PageMediaTest)
#include "tst_pagemedia.moc"
