#pragma once

#include <QStringView>

#include <utility>
#include <vector>

class QTextCharFormat;
class QTextCursor;

// The inline markers of one block of a note in Markdown, for NotesMarkdown:
// *emphasis*, **strong** and `code`, by CommonMark's rules for where a run
// of stars, underscores or backticks opens and closes, and with a
// backslash that keeps the marker after it a character. Each span is a
// count that goes up where it starts and down where it ends, so the runs
// of one look come out of one pass over the text; finding them takes time
// linear in its length, however the markers fall.
class MarkdownInlines final {
public:
    explicit MarkdownInlines(QStringView text);

    // Writes the text at `cursor` in `base`, bold, italic or merged with
    // `code` where the markers say, the markers themselves left out.
    void write(QTextCursor& cursor, const QTextCharFormat& base, const QTextCharFormat& code) const;

private:
    struct Mark {
        int hidden = 0;
        int strong = 0;
        int emphasis = 0;
        int code = 0;
        Mark& operator+=(const Mark& other);
    };

    struct Delimiter {
        qsizetype start;
        qsizetype length; // as written
        qsizetype usedAtStart = 0; // by closers, from its start
        qsizetype usedAtEnd = 0; // by openers, from its end
        QChar c;
        bool canOpen;
        bool canClose;
        qsizetype previous = -1; // among the delimiters still open to a match
        qsizetype next = -1;

        qsizetype left() const { return length - usedAtStart - usedAtEnd; }
    };

    void mark(int Mark::*what, qsizetype from, qsizetype to);
    void findCode();
    void findEmphasis();
    void match(std::vector<Delimiter>& delimiters);

    QStringView text_;
    std::vector<Mark> marks_; // one more than the text's characters, or none
    std::vector<std::pair<qsizetype, qsizetype>> code_; // from the opening run to past the closing one
};
