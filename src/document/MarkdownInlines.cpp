#include "MarkdownInlines.h"

#include <QHash>
#include <QTextCursor>

#include <algorithm>
#include <array>

namespace {

constexpr int strongBit = 1;
constexpr int emphasisBit = 2;
constexpr int codeBit = 4;
constexpr int hiddenState = 8;

bool isPunctuation(QChar c)
{
    // CommonMark's punctuation takes in the symbols as well: $ + < = > ^ ` | ~
    return c.isPunct() || c.isSymbol();
}

} // namespace

MarkdownInlines::MarkdownInlines(QStringView text)
    : text_(text)
{
    findCode();
    findEmphasis();
}

MarkdownInlines::Mark& MarkdownInlines::Mark::operator+=(const Mark& other)
{
    hidden += other.hidden;
    strong += other.strong;
    emphasis += other.emphasis;
    code += other.code;
    return *this;
}

void MarkdownInlines::write(QTextCursor& cursor, const QTextCharFormat& base, const QTextCharFormat& code) const
{
    const auto insert = [&](qsizetype from, qsizetype to, int state) {
        if (from == to || state == hiddenState)
            return;
        QTextCharFormat format = base;
        if (state & strongBit)
            format.setFontWeight(QFont::Bold);
        if (state & emphasisBit)
            format.setFontItalic(true);
        if (state & codeBit)
            format.merge(code);
        // A line of the paragraph ends in a line break of the block; in
        // code, as in CommonMark, in a space.
        QString run = text_.sliced(from, to - from).toString();
        run.replace(u'\n', (state & codeBit) ? QChar(u' ') : QChar(QChar::LineSeparator));
        cursor.insertText(run, format);
    };
    if (marks_.empty()) {
        insert(0, text_.size(), 0);
        return;
    }
    Mark now;
    qsizetype start = 0;
    int shown = 0;
    for (qsizetype i = 0; i < text_.size(); ++i) {
        now += marks_[size_t(i)];
        const int state = now.hidden > 0
            ? hiddenState
            : (now.strong > 0 ? strongBit : 0) | (now.emphasis > 0 ? emphasisBit : 0) | (now.code > 0 ? codeBit : 0);
        if (state != shown) {
            insert(start, i, shown);
            start = i;
            shown = state;
        }
    }
    insert(start, text_.size(), shown);
}

// Made at the first mark: text without any costs no memory of its size.
void MarkdownInlines::mark(int Mark::*what, qsizetype from, qsizetype to)
{
    if (marks_.empty())
        marks_.resize(size_t(text_.size()) + 1);
    marks_[size_t(from)].*what += 1;
    marks_[size_t(to)].*what -= 1;
}

// Code spans first, as CommonMark has it: a run of backticks is closed
// by the next run of the same length, and what is between is text. The
// next run of each length is found for every run in one pass from the
// end, so a line of unmatched backticks costs no search.
void MarkdownInlines::findCode()
{
    struct Run {
        qsizetype start;
        qsizetype length;
    };
    std::vector<Run> runs;
    for (qsizetype i = 0; i < text_.size();) {
        if (text_[i] != u'`') {
            i += text_[i] == u'\\' ? 2 : 1; // an escaped backtick is a character
            continue;
        }
        const qsizetype start = i;
        while (i < text_.size() && text_[i] == u'`')
            ++i;
        runs.push_back({ start, i - start });
    }
    std::vector<qsizetype> nextOfLength(runs.size(), -1);
    QHash<qsizetype, qsizetype> after;
    for (qsizetype k = qsizetype(runs.size()) - 1; k >= 0; --k) {
        nextOfLength[size_t(k)] = after.value(runs[size_t(k)].length, -1);
        after.insert(runs[size_t(k)].length, k);
    }
    for (size_t k = 0; k < runs.size(); ++k) {
        if (nextOfLength[k] < 0)
            continue;
        const Run& open = runs[k];
        const Run& close = runs[size_t(nextOfLength[k])];
        qsizetype from = open.start + open.length;
        qsizetype to = close.start;
        // One space (or line end) on both sides is padding, unless the
        // span is nothing else.
        const auto padding = [](QChar c) { return c == u' ' || c == u'\n'; };
        if (to - from >= 2 && padding(text_[from]) && padding(text_[to - 1])) {
            const bool allPadding = std::all_of(text_.begin() + from, text_.begin() + to, padding);
            if (!allPadding) {
                ++from;
                --to;
            }
        }
        mark(&Mark::hidden, open.start, from);
        mark(&Mark::hidden, to, close.start + close.length);
        mark(&Mark::code, from, to);
        code_.push_back({ open.start, close.start + close.length });
        k = size_t(nextOfLength[k]);
    }
}

// CommonMark's delimiter runs and their matching, outside code spans.
void MarkdownInlines::findEmphasis()
{
    // One allocation, of as many runs as there can be: a megabyte of them
    // is no time to copy a growing list over and over.
    qsizetype runs = 0;
    for (qsizetype i = 0; i < text_.size(); ++i)
        runs += (text_[i] == u'*' || text_[i] == u'_') && (i == 0 || text_[i - 1] != text_[i]);
    std::vector<Delimiter> delimiters;
    delimiters.reserve(size_t(runs));
    size_t span = 0;
    for (qsizetype i = 0; i < text_.size();) {
        if (span < code_.size() && i == code_[span].first) {
            i = code_[span++].second;
            continue;
        }
        const QChar c = text_[i];
        if (c != u'*' && c != u'_') {
            i += c == u'\\' ? 2 : 1; // so is an escaped star or underscore
            continue;
        }
        const qsizetype start = i;
        while (i < text_.size() && text_[i] == c)
            ++i;
        const bool spaceBefore = start == 0 || text_[start - 1].isSpace();
        const bool spaceAfter = i == text_.size() || text_[i].isSpace();
        const bool punctuationBefore = start > 0 && isPunctuation(text_[start - 1]);
        const bool punctuationAfter = i < text_.size() && isPunctuation(text_[i]);
        const bool leftFlanking = !spaceAfter && (!punctuationAfter || spaceBefore || punctuationBefore);
        const bool rightFlanking = !spaceBefore && (!punctuationBefore || spaceAfter || punctuationAfter);
        Delimiter delimiter { start, i - start, 0, 0, c, leftFlanking, rightFlanking };
        if (c == u'_') {
            delimiter.canOpen = leftFlanking && (!rightFlanking || punctuationBefore);
            delimiter.canClose = rightFlanking && (!leftFlanking || punctuationAfter);
        }
        delimiters.push_back(delimiter);
    }
    match(delimiters);
}

// Each closer looks back for its opener. Whatever lies between a pair
// leaves the list, and where a search found nothing, the next search of
// its kind stops: every delimiter is passed over a bounded number of
// times, so even a million unmatched ones take linear time.
void MarkdownInlines::match(std::vector<Delimiter>& d)
{
    const qsizetype count = qsizetype(d.size());
    for (qsizetype i = 0; i < count; ++i) {
        d[size_t(i)].previous = i - 1;
        d[size_t(i)].next = i + 1 < count ? i + 1 : -1;
    }
    const auto unlink = [&](qsizetype i) {
        Delimiter& gone = d[size_t(i)];
        if (gone.previous >= 0)
            d[size_t(gone.previous)].next = gone.next;
        if (gone.next >= 0)
            d[size_t(gone.next)].previous = gone.previous;
    };
    // By character, whether the closer can open, and its length modulo 3.
    std::array<qsizetype, 12> bottom;
    bottom.fill(-1);
    qsizetype closer = count > 0 ? 0 : -1;
    while (closer >= 0) {
        Delimiter& c = d[size_t(closer)];
        if (!c.canClose) {
            closer = c.next;
            continue;
        }
        const size_t kind = (c.c == u'*' ? 0 : 6) + (c.canOpen ? 3 : 0) + size_t(c.length % 3);
        qsizetype opener = c.previous;
        for (; opener > bottom[kind]; opener = d[size_t(opener)].previous) {
            const Delimiter& o = d[size_t(opener)];
            // CommonMark's rule of three, so that *a**b* is one emphasis.
            const bool oddMatch = (o.canClose || c.canOpen) && (o.length + c.length) % 3 == 0
                && !(o.length % 3 == 0 && c.length % 3 == 0);
            if (o.c == c.c && o.canOpen && !oddMatch)
                break;
        }
        if (opener <= bottom[kind]) {
            bottom[kind] = c.previous;
            const qsizetype next = c.next;
            if (!c.canOpen)
                unlink(closer);
            closer = next;
            continue;
        }
        Delimiter& o = d[size_t(opener)];
        const qsizetype used = o.left() >= 2 && c.left() >= 2 ? 2 : 1;
        const qsizetype openEnd = o.start + o.length - o.usedAtEnd;
        const qsizetype closeStart = c.start + c.usedAtStart;
        mark(&Mark::hidden, openEnd - used, openEnd);
        mark(&Mark::hidden, closeStart, closeStart + used);
        mark(used == 2 ? &Mark::strong : &Mark::emphasis, openEnd, closeStart);
        o.usedAtEnd += used;
        c.usedAtStart += used;
        o.next = closer;
        c.previous = opener;
        if (o.left() == 0)
            unlink(opener);
        if (c.left() == 0) {
            const qsizetype next = c.next;
            unlink(closer);
            closer = next;
        }
    }
}
