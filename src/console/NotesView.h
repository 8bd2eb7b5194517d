#pragma once

#include <QTextDocument>
#include <QWidget>

class SlideView;

// The speaker's notes for the current page: either a page of the document
// (the notes half of a double page, drawn like a slide) or text, wrapped to
// the view's width in a size the presenter chooses, each paragraph in its
// own writing direction. Text longer than the view scrolls with the wheel;
// a page change starts again at the top.
class NotesView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultFontSize = 20;
    static constexpr int fontStep = 2;
    static constexpr int padding = 16;
    // Notes are read at a glance during a talk: past this many characters
    // the rest is left out (with a word that says so), which also keeps a
    // megabyte pasted into a note from holding up a page turn.
    static constexpr qsizetype maxChars = 20000;

    explicit NotesView(QWidget* parent = nullptr);
    ~NotesView() override;

    // Text notes; empty says that the page has none. Markdown is laid out
    // as formatted text.
    void setText(const QString& text, bool markdown = false);
    // What is shown: the text as given, or its first maxChars characters.
    QString shownText() const;
    bool isCut() const { return cut_; }

    // The page that holds the notes, in place of text.
    SlideView* page() const { return page_; }
    void setShowsPage(bool shows);
    bool showsPage() const { return showsPage_; }

    int fontSize() const { return fontSize_; }
    // Clamped to the sizes the settings keep.
    void setFontSize(int size);

    qreal scrollOffset() const { return offset_; }
    qreal maxScroll() const;
    const QTextDocument& document() const { return doc_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void relayoutText();
    void scrollTo(qreal offset);

    SlideView* page_ = nullptr;
    QTextDocument doc_;
    QString text_;
    bool markdown_ = false;
    bool cut_ = false;
    bool showsPage_ = false;
    int fontSize_ = defaultFontSize;
    qreal offset_ = 0;
};
