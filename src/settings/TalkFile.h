#pragma once

#include <QString>

#include <map>
#include <optional>

// A talk's own settings, in a file beside its PDF that other presenters
// write as well: talk.pdf has talk.pdfpc, one JSON object of format 2. The
// file is the user's, often edited by hand: reading it never blocks, never
// reads more than maxFileBytes, and takes from it whatever can be used;
// saving changes only the members Pellora writes and keeps everything else
// as it was, byte for byte where it can.
namespace TalkFile {

// The format read and written. A file that names no format is taken for
// this one; one that names another is still read, for what matches.
constexpr int format = 2;
// Far above a talk of thousands of pages with a note on each; a larger file
// is none that a presenter wrote.
constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
// A note is read at a glance, and a label in the console's bar: past these
// lengths the rest is left out, never half a character.
constexpr qsizetype maxNoteChars = 100000;
constexpr qsizetype maxLabelChars = 200;
// Lengths of time are minutes of one day at most, as on the command line.
constexpr int maxMinutes = 24 * 60;
// A note's text size in pixels; what is larger is no size anyone reads.
constexpr double maxNoteFontSize = 1000;

// Where the notes half of a double page is; the file's "beamerNotePosition".
enum class NotePosition { None, Top, Bottom, Right, Left };

// What the file says of one page. Every member is absent unless the file
// gives it a usable value.
struct Page {
    std::optional<QString> label; // at most maxLabelChars
    std::optional<qint64> overlay; // from 0 to the document's page count
    std::optional<bool> forcedOverlay;
    std::optional<bool> hidden;
    std::optional<QString> note; // plain text or Markdown, at most maxNoteChars

    friend bool operator==(const Page&, const Page&) = default;
};

// What the file says of the talk; absent where it says nothing usable.
struct Talk {
    std::optional<int> durationMinutes; // 1 to maxMinutes
    std::optional<int> startMinute; // "HH:MM", as minutes since midnight
    std::optional<int> endMinute; // the same
    std::optional<qint64> endSlide; // a 0-based page index of the document
    std::optional<qint64> savedSlide; // the same
    std::optional<int> lastMinutes; // 0 to maxMinutes
    std::optional<double> noteFontSize; // above 0, at most maxNoteFontSize
    std::optional<bool> disableMarkdown;
    std::optional<NotePosition> notePosition;
    // By 0-based page index, each within the document. When two entries of
    // "pages" name the same page, the first one counts.
    std::map<qint64, Page> pages;

    friend bool operator==(const Talk&, const Talk&) = default;
};

struct Loaded {
    enum class Kind {
        Missing, // no file: `talk` is empty, `problem` too
        // The file is a JSON object and `talk` holds what it says. A member
        // (or a page's entry, or one of its fields) of the wrong type or out
        // of range is left out and named in `problem`; the rest is used.
        Read,
        // Nothing of it is used, and `problem` says why: not a regular file,
        // larger than maxFileBytes, unreadable, not UTF-8, not JSON, nested
        // deeper than Qt reads, or no object.
        Invalid,
    };
    Kind kind = Kind::Missing;
    Talk talk;
    // One sentence for the console, in the user's language; empty when
    // everything the file holds was used.
    QString problem;
};

// The settings file of the PDF at `pdfPath`: ".pdf" at the end, in any
// letter case, becomes ".pdfpc"; any other name has ".pdfpc" added.
QString pathFor(const QString& pdfPath);

// Reads the settings of the PDF at `pdfPath`, a document of `pageCount`
// pages; page indexes outside it are left out. Never throws and never
// writes.
Loaded read(const QString& pdfPath, qint64 pageCount);

// What a save writes. An absent value, or one that read() would leave out,
// leaves the file's member as it is.
struct Changes {
    std::optional<int> durationMinutes;
    std::optional<qint64> endSlide; // 0-based
    std::optional<double> noteFontSize;
};

struct Saved {
    bool ok = false;
    // Where it was written: the settings file, or the file that a link in
    // its place leads to when that is a JSON object. Not ok: the settings
    // file's path.
    QString path;
    QString error; // one sentence for the user when not ok
};

// Writes `changes` into the settings file of the PDF at `pdfPath`, making
// it, with "pdfpcFormat": 2, when there is none. Every other member stays as
// it is. The file is replaced whole or not at all; one that is not a JSON
// object is first kept beside it (talk.pdfpc.bad, or .bad.2 and on when
// that name is taken, so no earlier copy is replaced). A folder or a
// read-only file in its place is refused. Nothing the user had is lost.
Saved save(const QString& pdfPath, const Changes& changes);

} // namespace TalkFile
