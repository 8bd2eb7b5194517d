#include "NotesMarkdown.h"

#include "MarkdownInlines.h"

#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace NotesMarkdown {

namespace {

// How far a line is indented, counting a tab to the next multiple of four.
struct Indent {
    int columns = 0;
    qsizetype chars = 0;
};

Indent indentOf(QStringView line)
{
    Indent indent;
    for (; indent.chars < line.size(); ++indent.chars) {
        if (line[indent.chars] == u' ')
            ++indent.columns;
        else if (line[indent.chars] == u'\t')
            indent.columns += 4 - indent.columns % 4;
        else
            break;
    }
    return indent;
}

bool isBlank(QStringView line)
{
    return indentOf(line).chars == line.size();
}

qsizetype backticksAt(QStringView line, qsizetype at)
{
    qsizetype end = at;
    while (end < line.size() && line[end] == u'`')
        ++end;
    return end - at;
}

// The length of the fence this line opens, or 0: up to three spaces, three
// or more backticks, and a word for the language without any.
qsizetype openingFence(QStringView line, qsizetype* indent)
{
    const Indent before = indentOf(line);
    const qsizetype ticks = before.columns <= 3 ? backticksAt(line, before.chars) : 0;
    if (ticks < 3 || line.sliced(before.chars + ticks).contains(u'`'))
        return 0;
    *indent = before.chars;
    return ticks;
}

// The length of the fence this line can close a block with, or 0.
qsizetype closingFence(QStringView line)
{
    const Indent before = indentOf(line);
    const qsizetype ticks = before.columns <= 3 ? backticksAt(line, before.chars) : 0;
    return ticks >= 3 && isBlank(line.sliced(before.chars + ticks)) ? ticks : 0;
}

struct Heading {
    int level = 0;
    QStringView text;
};

std::optional<Heading> headingOf(QStringView line)
{
    const Indent before = indentOf(line);
    qsizetype at = before.chars;
    while (at < line.size() && line[at] == u'#')
        ++at;
    const int level = int(at - before.chars);
    if (before.columns > 3 || level < 1 || level > 6 || (at < line.size() && line[at] != u' ' && line[at] != u'\t'))
        return std::nullopt;
    QStringView text = line.sliced(at).trimmed();
    // A closing row of #, after a space, is no part of the title.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u'#')
        --end;
    if (end == 0 || text[end - 1] == u' ' || text[end - 1] == u'\t')
        text = text.first(end).trimmed();
    return Heading { level, text };
}

struct Item {
    bool ordered = false;
    QChar delimiter; // '.' or ')' of a numbered item
    qint64 number = 0;
    int markerColumn = 0;
    int contentColumn = 0; // where a nested item must start, at least
    QStringView text;
};

std::optional<Item> itemOf(QStringView line)
{
    const Indent before = indentOf(line);
    Item item;
    item.markerColumn = before.columns;
    qsizetype at = before.chars;
    if (at < line.size() && (line[at] == u'-' || line[at] == u'*' || line[at] == u'+')) {
        ++at;
    } else {
        // One to nine digits, as CommonMark allows.
        while (at < line.size() && at - before.chars < 10 && line[at].isDigit() && line[at].unicode() < 128)
            item.number = item.number * 10 + (line[at++].unicode() - u'0');
        if (at == before.chars || at - before.chars > 9 || at >= line.size() || (line[at] != u'.' && line[at] != u')'))
            return std::nullopt;
        item.ordered = true;
        item.delimiter = line[at++];
    }
    if (at < line.size() && line[at] != u' ' && line[at] != u'\t')
        return std::nullopt;
    const int markerEnd = before.columns + int(at - before.chars);
    const Indent after = indentOf(line.sliced(at));
    // Text further than four columns from the marker is indented within
    // the item, which starts one column after it.
    item.contentColumn = markerEnd + (after.columns >= 1 && after.columns <= 4 ? after.columns : 1);
    item.text = line.sliced(at + after.chars);
    return item;
}

QTextListFormat::Style bulletAtDepth(qsizetype depth)
{
    constexpr QTextListFormat::Style styles[]
        = { QTextListFormat::ListDisc, QTextListFormat::ListCircle, QTextListFormat::ListSquare };
    return styles[depth % 3];
}

// Lays out blocks at the end of the document, one after the other.
class Writer final {
public:
    // One edit of the document, so that it lays itself out once, at the end.
    explicit Writer(QTextDocument& document)
        : cursor_(&document)
    {
        code_.setFontFamilies({ QFontDatabase::systemFont(QFontDatabase::FixedFont).family() });
        code_.setFontFixedPitch(true);
        cursor_.beginEditBlock();
    }

    void finish()
    {
        endBlock();
        cursor_.endEditBlock();
    }

    bool isWritingParagraph() const { return pending_ == Pending::Paragraph; }
    bool isWriting() const { return pending_ != Pending::None; }

    // After a blank line, before the next block: one empty line between.
    void separate()
    {
        endBlock();
        if (started_)
            startBlock(QTextBlockFormat(), plain_);
    }

    void closeLists()
    {
        endBlock();
        lists_.clear();
    }

    void beginParagraph(QStringView line)
    {
        endBlock();
        pending_ = Pending::Paragraph;
        text_ = line.sliced(indentOf(line).chars).toString();
    }

    // A line that goes on with the paragraph or item being written.
    void continueBlock(QStringView line)
    {
        text_ += u'\n';
        text_ += line.sliced(indentOf(line).chars);
    }

    void heading(const Heading& heading)
    {
        endBlock();
        QTextBlockFormat block;
        block.setHeadingLevel(heading.level);
        QTextCharFormat format = plain_;
        format.setFontWeight(QFont::Bold);
        format.setProperty(QTextFormat::FontSizeAdjustment, headingSizeSteps[heading.level - 1]);
        startBlock(block, format);
        MarkdownInlines(heading.text).write(cursor_, format, code_);
    }

    // The lines between two fences, less as many spaces as the opening
    // one was indented by.
    void code(const QList<QStringView>& lines, qsizetype indent)
    {
        endBlock();
        startBlock(QTextBlockFormat(), code_);
        QString text;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QStringView line = lines[i];
            qsizetype strip = 0;
            while (strip < indent && strip < line.size() && line[strip] == u' ')
                ++strip;
            if (i > 0)
                text += QChar(QChar::LineSeparator);
            text += line.sliced(strip);
        }
        cursor_.insertText(text, code_);
    }

    // A line shown as it was typed, markers and all.
    void verbatim(QStringView line)
    {
        endBlock();
        startBlock(QTextBlockFormat(), plain_);
        cursor_.insertText(line.sliced(indentOf(line).chars).toString(), plain_);
    }

    // An item left of a list's marker ends that list; one short of where
    // its items' text starts is another item of it; one further right
    // starts a list inside it.
    void item(const Item& item)
    {
        endBlock();
        while (!lists_.empty() && item.markerColumn < lists_.back().markerColumn)
            lists_.pop_back();
        const bool sibling = !lists_.empty() && item.markerColumn < lists_.back().contentColumn;
        const bool sameKind
            = sibling && lists_.back().ordered == item.ordered && lists_.back().delimiter == item.delimiter;
        if (sibling && !sameKind)
            lists_.pop_back(); // another kind of list, at the same depth
        if (!sameKind)
            openList(item);
        pending_ = Pending::Item;
        text_ = item.text.toString();
    }

    // Writes the paragraph or item that is still taking lines.
    void endBlock()
    {
        const Pending pending = std::exchange(pending_, Pending::None);
        if (pending == Pending::None)
            return;
        startBlock(QTextBlockFormat(), plain_);
        if (pending == Pending::Item) {
            List& list = lists_.back();
            if (list.list && list.items < maxListItems) {
                list.list->add(cursor_.block());
            } else {
                // Qt marks every item of a list for layout when one is added,
                // and counts its number by searching the list: a long list
                // goes on as another one that looks the same, and writes its
                // numbers, which Qt's would start from 1 again.
                if (list.list && list.ordered) {
                    list.format.setStyle(QTextListFormat::ListStyleUndefined);
                    list.format.clearProperty(QTextFormat::ListNumberSuffix);
                    list.writesNumbers = true;
                }
                list.list = cursor_.createList(list.format);
                list.items = 0;
            }
            ++list.items;
            if (list.writesNumbers)
                cursor_.insertText(QString::number(list.number) + list.delimiter + u' ', plain_);
            ++list.number;
        }
        MarkdownInlines(text_).write(cursor_, plain_, code_);
        text_.clear();
    }

private:
    enum class Pending { None, Paragraph, Item };

    struct List {
        bool ordered = false;
        QChar delimiter;
        int markerColumn = 0;
        int contentColumn = 0;
        QTextListFormat format;
        QTextList* list = nullptr; // made with its first item
        qsizetype items = 0; // of `list`
        bool writesNumbers = false;
        qint64 number = 1; // of the next item
    };

    void openList(const Item& item)
    {
        List list;
        list.ordered = item.ordered;
        list.delimiter = item.delimiter;
        list.markerColumn = item.markerColumn;
        list.contentColumn = item.contentColumn;
        list.format.setIndent(int(lists_.size()) + 1);
        if (!item.ordered) {
            list.format.setStyle(bulletAtDepth(qsizetype(lists_.size())));
        } else if (item.number == 1) {
            list.format.setStyle(QTextListFormat::ListDecimal);
            list.format.setNumberSuffix(QString(item.delimiter));
        } else {
            // Without a marker of Qt's, which would count from 1.
            list.format.setStyle(QTextListFormat::ListStyleUndefined);
            list.writesNumbers = true;
        }
        list.number = item.number;
        lists_.push_back(list);
    }

    void startBlock(const QTextBlockFormat& block, const QTextCharFormat& format)
    {
        // The document starts with one empty block, which is the first.
        if (started_)
            cursor_.insertBlock(block, format);
        else {
            cursor_.setBlockFormat(block);
            cursor_.setBlockCharFormat(format);
        }
        started_ = true;
    }

    QTextCursor cursor_;
    QTextCharFormat plain_;
    QTextCharFormat code_;
    bool started_ = false;
    Pending pending_ = Pending::None;
    QString text_;
    std::vector<List> lists_;
};

} // namespace

void fill(QTextDocument& document, const QString& text)
{
    // Undo would keep a copy of every step, and a note is never edited here.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.clear();

    QList<QStringView> lines = QStringView(text).split(u'\n');
    for (QStringView& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    // Whether a fence of some length closes after each line, from the end,
    // so that an opening fence never searches in vain.
    std::vector<qsizetype> longestCloserFrom(size_t(lines.size()) + 1, 0);
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        longestCloserFrom[size_t(i)] = std::max(longestCloserFrom[size_t(i) + 1], closingFence(lines[i]));

    Writer writer(document);
    bool blankBefore = false;
    const auto nextBlock = [&] {
        if (blankBefore)
            writer.separate();
        blankBefore = false;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (isBlank(line)) {
            writer.endBlock();
            blankBefore = true;
            continue;
        }
        qsizetype indent = 0;
        if (const qsizetype fence = openingFence(line, &indent)) {
            writer.closeLists();
            nextBlock();
            if (longestCloserFrom[size_t(i) + 1] < fence) {
                writer.verbatim(line);
                continue;
            }
            qsizetype end = i + 1;
            while (closingFence(lines[end]) < fence)
                ++end;
            writer.code(lines.mid(i + 1, end - i - 1), indent);
            i = end;
            continue;
        }
        if (const std::optional<Heading> heading = headingOf(line)) {
            writer.closeLists();
            nextBlock();
            writer.heading(*heading);
            continue;
        }
        // Inside a paragraph, only what cannot be a sentence starts a list:
        // "2019. was a year" goes on with the paragraph.
        const std::optional<Item> item = itemOf(line);
        const bool interrupts = item && (!item->ordered || item->number == 1) && !isBlank(item->text);
        if (item && (blankBefore || !writer.isWritingParagraph() || interrupts)) {
            nextBlock();
            writer.item(*item);
            continue;
        }
        if (writer.isWriting() && !blankBefore) {
            writer.continueBlock(line);
            continue;
        }
        writer.closeLists();
        nextBlock();
        writer.beginParagraph(line);
    }
    writer.finish();
    document.setUndoRedoEnabled(undo);
}

} // namespace NotesMarkdown
