#include "TalkFile.h"

#include "SettingsFile.h"
#include "Strings.h"
#include "Text.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <vector>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace TalkFile {

namespace {

const QString formatKey = QStringLiteral("pdfpcFormat");
const QString durationKey = QStringLiteral("duration");
const QString startTimeKey = QStringLiteral("startTime");
const QString endTimeKey = QStringLiteral("endTime");
const QString endSlideKey = QStringLiteral("endSlide");
const QString savedSlideKey = QStringLiteral("savedSlide");
const QString lastMinutesKey = QStringLiteral("lastMinutes");
const QString noteFontSizeKey = QStringLiteral("noteFontSize");
const QString disableMarkdownKey = QStringLiteral("disableMarkdown");
const QString notePositionKey = QStringLiteral("beamerNotePosition");
const QString pagesKey = QStringLiteral("pages");
const QString idxKey = QStringLiteral("idx");
const QString labelKey = QStringLiteral("label");
const QString overlayKey = QStringLiteral("overlay");
const QString forcedOverlayKey = QStringLiteral("forcedOverlay");
const QString hiddenKey = QStringLiteral("hidden");
const QString noteKey = QStringLiteral("note");

// The problem names this many of what was left out, then says how many more:
// a file can hold thousands of bad entries, and the console has one line.
constexpr qsizetype namesListed = 6;

QString text(const char* key, const FormatValues& values)
{
    return Strings::format(QString::fromLatin1(key), values);
}

// A whole number from `lowest` to `highest`: 3 and 3.0 are, 3.5 and "3" are
// not.
std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 lowest, qint64 highest)
{
    if (!value.isDouble())
        return std::nullopt;
    // Beyond 2^53 a double skips whole numbers, and converting one past the
    // range of qint64 back would be undefined.
    highest = std::min(highest, qint64(1) << 53);
    const double number = value.toDouble();
    if (!(number >= double(lowest) && number <= double(highest)) || number != std::floor(number))
        return std::nullopt;
    return qint64(number);
}

std::optional<int> minutes(const QJsonValue& value, int lowest)
{
    const std::optional<qint64> number = wholeNumber(value, lowest, maxMinutes);
    return number ? std::optional<int>(int(*number)) : std::nullopt;
}

// "9:05" or "09:05", from 00:00 to 23:59, as the command line takes it.
std::optional<int> timeOfDay(const QJsonValue& value)
{
    return value.isString() ? Text::parseTimeOfDay(value.toString()) : std::nullopt;
}

std::optional<double> noteFontSize(const QJsonValue& value)
{
    const double size = value.toDouble(-1);
    if (!value.isDouble() || !(size > 0 && size <= maxNoteFontSize))
        return std::nullopt;
    return size;
}

std::optional<bool> flag(const QJsonValue& value)
{
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

// Cut at `limit` characters, never between the two halves of one.
std::optional<QString> string(const QJsonValue& value, qsizetype limit)
{
    if (!value.isString())
        return std::nullopt;
    QString string = value.toString();
    if (string.size() > limit)
        string.truncate(string[limit - 1].isHighSurrogate() ? limit - 1 : limit);
    return string;
}

std::optional<NotePosition> notePosition(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString word = value.toString().toLower();
    if (word == QStringLiteral("none"))
        return NotePosition::None;
    if (word == QStringLiteral("top"))
        return NotePosition::Top;
    if (word == QStringLiteral("bottom"))
        return NotePosition::Bottom;
    if (word == QStringLiteral("right"))
        return NotePosition::Right;
    if (word == QStringLiteral("left"))
        return NotePosition::Left;
    return std::nullopt;
}

// Reads `key` of `object` into `into`; false when it is there but `convert`
// cannot use it. A null counts as absent: it is how some writers say none.
template <typename T, typename Convert>
bool take(const QJsonObject& object, const QString& key, std::optional<T>& into, Convert convert)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    into = convert(value);
    return into.has_value();
}

// What was left out, by the names the file gives it.
class LeftOut final {
public:
    void add(const QString& name)
    {
        if (names_.size() < namesListed)
            names_.append(name);
        ++count_;
    }
    bool isEmpty() const { return count_ == 0; }
    QString sentence(const QString& file) const
    {
        QString listed = names_.join(QStringLiteral(", "));
        if (count_ > names_.size())
            listed += QStringLiteral(", ")
                + text("talk.more", { { QStringLiteral("count"), qint64(count_ - names_.size()) } });
        return text("talk.leftOut", { { QStringLiteral("file"), file }, { QStringLiteral("names"), listed } });
    }

private:
    QStringList names_;
    qsizetype count_ = 0;
};

void readPages(const QJsonArray& entries, qint64 pageCount, Talk& talk, LeftOut& leftOut)
{
    // Names are made only for what is left out: a large file is mostly fine.
    const auto name
        = [](qsizetype i, const QString& field) { return QStringLiteral("pages[%1].%2").arg(i).arg(field); };
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries.at(i);
        if (!entry.isObject()) {
            leftOut.add(QStringLiteral("pages[%1]").arg(i));
            continue;
        }
        const QJsonObject fields = entry.toObject();
        const std::optional<qint64> index = wholeNumber(fields.value(idxKey), 0, pageCount - 1);
        if (!index || talk.pages.contains(*index)) {
            leftOut.add(name(i, idxKey));
            continue;
        }
        Page page;
        if (!take(fields, labelKey, page.label, [](const QJsonValue& v) { return string(v, maxLabelChars); }))
            leftOut.add(name(i, labelKey));
        if (!take(fields, overlayKey, page.overlay, [&](const QJsonValue& v) { return wholeNumber(v, 0, pageCount); }))
            leftOut.add(name(i, overlayKey));
        if (!take(fields, forcedOverlayKey, page.forcedOverlay, flag))
            leftOut.add(name(i, forcedOverlayKey));
        if (!take(fields, hiddenKey, page.hidden, flag))
            leftOut.add(name(i, hiddenKey));
        if (!take(fields, noteKey, page.note, [](const QJsonValue& v) { return string(v, maxNoteChars); }))
            leftOut.add(name(i, noteKey));
        talk.pages.emplace(*index, std::move(page));
    }
}

Talk interpret(const QJsonObject& object, qint64 pageCount, LeftOut& leftOut)
{
    Talk talk;
    const auto slide = [&](const QJsonValue& v) { return wholeNumber(v, 0, pageCount - 1); };
    if (!take(object, durationKey, talk.durationMinutes, [](const QJsonValue& v) { return minutes(v, 1); }))
        leftOut.add(durationKey);
    if (!take(object, startTimeKey, talk.startMinute, timeOfDay))
        leftOut.add(startTimeKey);
    if (!take(object, endTimeKey, talk.endMinute, timeOfDay))
        leftOut.add(endTimeKey);
    if (!take(object, endSlideKey, talk.endSlide, slide))
        leftOut.add(endSlideKey);
    if (!take(object, savedSlideKey, talk.savedSlide, slide))
        leftOut.add(savedSlideKey);
    if (!take(object, lastMinutesKey, talk.lastMinutes, [](const QJsonValue& v) { return minutes(v, 0); }))
        leftOut.add(lastMinutesKey);
    if (!take(object, noteFontSizeKey, talk.noteFontSize, noteFontSize))
        leftOut.add(noteFontSizeKey);
    if (!take(object, disableMarkdownKey, talk.disableMarkdown, flag))
        leftOut.add(disableMarkdownKey);
    if (!take(object, notePositionKey, talk.notePosition, notePosition))
        leftOut.add(notePositionKey);
    const QJsonValue pages = object.value(pagesKey);
    if (pages.isArray())
        readPages(pages.toArray(), pageCount, talk, leftOut);
    else if (!pages.isUndefined() && !pages.isNull())
        leftOut.add(pagesKey);
    return talk;
}

bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    return !decoder.hasError();
}

// The file's object, or nothing when the bytes are no JSON object.
std::optional<QJsonObject> parsedObject(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
}

// What a new file starts from: the format, so that other presenters know it.
const QByteArray newFile = QByteArrayLiteral("{\n    \"pdfpcFormat\": 2\n}\n");

// A value written as Qt writes it, so whole numbers have no point.
QByteArray jsonText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Where each member of a JSON object's text begins and where its value
// lies, at the top level only.
struct Member {
    QString key;
    qsizetype keyStart = 0; // its opening quote
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// For text that QJsonDocument has read as an object, so the scan needs to
// find its way but not to judge; anything unexpected gives nothing.
class MemberScan final {
public:
    explicit MemberScan(const QByteArray& text)
        : text_(text)
    {
    }

    std::optional<std::vector<Member>> members()
    {
        if (text_.startsWith("\xef\xbb\xbf"))
            at_ = 3;
        skipSpace();
        if (!take('{'))
            return std::nullopt;
        std::vector<Member> members;
        skipSpace();
        if (take('}'))
            return members;
        for (;;) {
            skipSpace();
            Member member;
            member.keyStart = at_;
            if (!skipString())
                return std::nullopt;
            member.key = key(member.keyStart, at_);
            skipSpace();
            if (!take(':'))
                return std::nullopt;
            skipSpace();
            member.valueStart = at_;
            if (!skipValue())
                return std::nullopt;
            member.valueEnd = at_;
            members.push_back(std::move(member));
            skipSpace();
            if (take('}'))
                return members;
            if (!take(','))
                return std::nullopt;
        }
    }

private:
    bool take(char c)
    {
        if (at_ >= text_.size() || text_[at_] != c)
            return false;
        ++at_;
        return true;
    }

    void skipSpace()
    {
        while (at_ < text_.size() && isSpace(text_[at_]))
            ++at_;
    }

    bool skipString()
    {
        if (!take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\\')
                at_ += 2;
            else if (c == '"')
                return take('"');
            else
                ++at_;
        }
        return false;
    }

    // Arrays and objects by their brackets alone, counting, never recursing.
    bool skipValue()
    {
        if (at_ >= text_.size())
            return false;
        const char first = text_[at_];
        if (first == '"')
            return skipString();
        if (first != '{' && first != '[') {
            while (at_ < text_.size() && !isSpace(text_[at_]) && text_[at_] != ',' && text_[at_] != '}'
                && text_[at_] != ']')
                ++at_;
            return true;
        }
        qsizetype depth = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                if (!skipString())
                    return false;
                continue;
            }
            ++at_;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return true;
        }
        return false;
    }

    QString key(qsizetype start, qsizetype end) const
    {
        const QByteArray quoted = text_.mid(start, end - start);
        if (!quoted.contains('\\'))
            return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
        return QJsonDocument::fromJson('[' + quoted + ']').array().at(0).toString();
    }

    const QByteArray& text_;
    qsizetype at_ = 0;
};

// `text`, a JSON object, with `changes` made to its members: each value
// replaced where it is, each new member added after the last one in the
// file's own indentation. What the user wrote elsewhere keeps every byte.
// Should the result not read back as the object it is meant to be, the
// object is written out whole instead, which keeps every member's value.
QByteArray withChanges(const QByteArray& text, const std::vector<std::pair<QString, QJsonValue>>& changes)
{
    QJsonObject expected = parsedObject(text).value_or(QJsonObject());
    for (const auto& [key, value] : changes)
        expected.insert(key, value);
    const std::optional<std::vector<Member>> members = MemberScan(text).members();
    if (!members || members->empty())
        return QJsonDocument(expected).toJson(QJsonDocument::Indented);

    struct Edit {
        qsizetype start;
        qsizetype end;
        QByteArray replacement;
    };
    std::vector<Edit> edits;
    const Member& last = members->back();
    qsizetype indent = last.keyStart;
    while (indent > 0 && isSpace(text[indent - 1]))
        --indent;
    QByteArray separator = text.mid(indent, last.keyStart - indent);
    if (separator.isEmpty())
        separator = " ";
    QByteArray added;
    for (const auto& [key, value] : changes) {
        bool found = false;
        // Every one of a key written twice, as Qt reads the last.
        for (const Member& member : *members) {
            if (member.key == key) {
                edits.push_back({ member.valueStart, member.valueEnd, jsonText(value) });
                found = true;
            }
        }
        if (!found)
            added += ',' + separator + jsonText(key) + ": " + jsonText(value);
    }
    if (!added.isEmpty())
        edits.push_back({ last.valueEnd, last.valueEnd, added });
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
    QByteArray result = text;
    for (const Edit& edit : edits)
        result.replace(edit.start, edit.end - edit.start, edit.replacement);

    if (parsedObject(result) != expected)
        return QJsonDocument(expected).toJson(QJsonDocument::Indented);
    return result;
}

// The values of `changes` that read() would use, by the file's names.
std::vector<std::pair<QString, QJsonValue>> usable(const Changes& changes)
{
    std::vector<std::pair<QString, QJsonValue>> members;
    if (changes.durationMinutes && *changes.durationMinutes >= 1 && *changes.durationMinutes <= maxMinutes)
        members.emplace_back(durationKey, *changes.durationMinutes);
    if (changes.endSlide && *changes.endSlide >= 0 && *changes.endSlide <= qint64(1) << 53)
        members.emplace_back(endSlideKey, *changes.endSlide);
    if (changes.noteFontSize && noteFontSize(*changes.noteFontSize))
        members.emplace_back(noteFontSizeKey, *changes.noteFontSize);
    return members;
}

// A file that no one may write to, the owner included: its mode says it is
// not to change, which holds for root as well.
bool isReadOnly(const QString& path)
{
    struct stat info { };
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) != 0)
        return false;
    return (S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0)
        || (::access(name.constData(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM));
}

} // namespace

QString pathFor(const QString& pdfPath)
{
    const QString pdf = QStringLiteral(".pdf");
    if (pdfPath.endsWith(pdf, Qt::CaseInsensitive))
        return pdfPath.chopped(pdf.size()) + QStringLiteral(".pdfpc");
    return pdfPath + QStringLiteral(".pdfpc");
}

Loaded read(const QString& pdfPath, qint64 pageCount)
{
    const QString path = pathFor(pdfPath);
    const QString file = QFileInfo(path).fileName();
    Loaded loaded;
    const auto invalid = [&](const char* key, FormatValues values = {}) {
        values.emplace_back(QStringLiteral("file"), file);
        loaded.kind = Loaded::Kind::Invalid;
        loaded.problem = text(key, values);
        return loaded;
    };

    const SettingsFile::Read found = SettingsFile::read(path, maxFileBytes);
    switch (found.kind) {
    case SettingsFile::Read::Kind::Missing:
        return loaded;
    case SettingsFile::Read::Kind::NotRegular:
        return invalid("talk.notRegular");
    case SettingsFile::Read::Kind::TooLarge:
        return invalid("talk.tooLarge", { { QStringLiteral("size"), maxFileBytes / (1024 * 1024) } });
    case SettingsFile::Read::Kind::Unreadable:
        return invalid("talk.unreadable", { { QStringLiteral("reason"), found.error } });
    case SettingsFile::Read::Kind::Regular:
        break;
    }
    loaded.kind = Loaded::Kind::Read;
    // Made empty, by hand or by a tool: it says nothing, and is no damage.
    if (found.bytes.isEmpty())
        return loaded;

    // Qt's reader stops at its own depth limit, without recursing further.
    QJsonParseError status {};
    const QJsonDocument document = QJsonDocument::fromJson(found.bytes, &status);
    if (status.error == QJsonParseError::DeepNesting)
        return invalid("talk.tooDeep");
    if (status.error != QJsonParseError::NoError && !isUtf8(found.bytes))
        return invalid("talk.notUtf8");
    if (status.error != QJsonParseError::NoError)
        return invalid("talk.notJson", { { QStringLiteral("offset"), qint64(status.offset) } });
    if (!document.isObject())
        return invalid("talk.notObject");

    const QJsonObject object = document.object();
    LeftOut leftOut;
    loaded.talk = interpret(object, pageCount, leftOut);
    // A format without its number is left out like any member of the wrong
    // type; another number is said, as most of what it holds may not match.
    const QJsonValue declared = object.value(formatKey);
    if (declared.isDouble() && declared.toDouble() != format)
        loaded.problem = text("talk.otherFormat",
            { { QStringLiteral("file"), file }, { QStringLiteral("format"), QString::number(declared.toDouble()) } });
    else if (!declared.isUndefined() && !declared.isDouble())
        leftOut.add(formatKey);
    if (loaded.problem.isEmpty() && !leftOut.isEmpty())
        loaded.problem = leftOut.sentence(file);
    return loaded;
}

namespace {

// A settings file kept elsewhere through a link is written there only when
// the link is surely the user's: theirs, in a folder where no one else can
// replace it, and leading to another talk's settings. Anything else a link
// could be (planted by someone who shares the folder, to make a save write
// into the user's other files) is replaced itself, and what it leads to
// stays as it is.
bool mayWriteThrough(const QString& link, const QString& target)
{
    struct stat own { };
    struct stat folder { };
    if (::lstat(QFile::encodeName(link).constData(), &own) != 0 || !S_ISLNK(own.st_mode) || own.st_uid != ::geteuid())
        return false;
    if (::stat(QFile::encodeName(QFileInfo(link).absolutePath()).constData(), &folder) != 0)
        return false;
    const bool othersMayReplace = (folder.st_mode & (S_IWGRP | S_IWOTH)) && !(folder.st_mode & S_ISVTX);
    return !othersMayReplace && target.endsWith(QStringLiteral(".pdfpc"), Qt::CaseInsensitive);
}

} // namespace

Saved save(const QString& pdfPath, const Changes& changes)
{
    Saved saved;
    saved.path = pathFor(pdfPath);
    const QString file = QFileInfo(saved.path).fileName();
    const auto failed = [&](const char* key, const QString& reason = {}) {
        saved.error = text(key, { { QStringLiteral("file"), file }, { QStringLiteral("reason"), reason } });
        return saved;
    };
    if (QFileInfo(saved.path).isDir())
        return failed("talk.isFolder");
    if (isReadOnly(saved.path))
        return failed("talk.readOnly");

    const auto understood = [](const QByteArray& bytes) { return parsedObject(bytes).has_value(); };
    const SettingsFile::Read current = SettingsFile::read(saved.path, maxFileBytes);
    const bool keepsText = current.kind == SettingsFile::Read::Kind::Regular && understood(current.bytes);
    const QByteArray bytes = withChanges(keepsText ? current.bytes : newFile, usable(changes));

    SettingsFile::Plan plan = SettingsFile::plan(saved.path, maxFileBytes, understood);
    if (plan.destination != saved.path && !mayWriteThrough(saved.path, plan.destination)) {
        plan = SettingsFile::Plan();
        plan.destination = saved.path;
    }
    // Each damaged file is the user's own writing, kept until they remove it.
    plan.keepEarlierCopies = true;
    QString error;
    if (!SettingsFile::write(saved.path, plan, bytes, &error))
        return failed("talk.notSaved", error);
    saved.ok = true;
    saved.path = plan.destination;
    return saved;
}

} // namespace TalkFile
