#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

class PdfSource;

// A plain full-window page view that shows what the foundation can do: one
// page at a time, rendered at the window's exact pixel width. The presenter
// console replaces it.
class PreviewWindow final : public QWidget {
    Q_OBJECT
public:
    PreviewWindow(std::shared_ptr<PdfSource> source, qint64 page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF pageRect() const;
    void goTo(qint64 page);
    void requestBitmap();

    std::shared_ptr<PdfSource> source_;
    qint64 page_ = 0;
    quint64 token_ = 0;
    QImage bitmap_;
};
