#include "PdfSource.h"

#include "MediaFolder.h"
#include "MuDocument.h"
#include "RenderQueue.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <mupdf/pdf.h>

void PdfSource::media(qint64 page, MediaReady ready)
{
    if (!ready)
        ready = [](const std::vector<PageMedia>&) {};
    if (page < 0 || page >= pageCount_) {
        ready({});
        return;
    }
    if (const auto known = media_.find(page); known != media_.end()) {
        mediaUsed_.remove(page);
        mediaUsed_.push_front(page);
        ready(known->second);
        return;
    }
    std::vector<MediaReady>& waiting = mediaWaiting_[page];
    waiting.push_back(std::move(ready));
    if (waiting.size() > 1)
        return;

    std::weak_ptr<PdfSource> weak = weak_from_this();
    const auto deliver = [weak, page](std::vector<PageMedia> media, bool keep) {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application,
                [weak, page, keep, media = std::move(media)]() mutable {
                    if (const std::shared_ptr<PdfSource> self = weak.lock())
                        self->mediaRead(page, std::move(media), keep);
                },
                Qt::QueuedConnection);
        }
    };
    RenderQueue::Job job;
    job.budget = limits_.mediaBudget;
    // After the page's own drawing: the page is what the audience waits for.
    job.priority = int(Priority::Next);
    const std::chrono::milliseconds longestWait = RenderQueue::byTheClock(2 * limits_.slideBudget + limits_.grace);
    PageMediaReader::Reading reading;
    reading.folder = QFileInfo(path_).absolutePath();
    reading.looking = limits_.mediaLooking;
    job.run = [document = document_, folder = mediaFolder_, page, deliver, longestWait, reading,
                  checkWait = limits_.mediaCheckWait](
                  fz_context* ctx, fz_cookie* cookie, const RenderQueue::StartClock& startClock) mutable {
        PageMediaReader::Collected collected;
        pdf_document* pdf = pdf_document_from_fz_document(ctx, document->document());
        bool keep = true;
        {
            std::unique_lock<std::timed_mutex> lock;
            if (document->hold(lock, cookie, longestWait)) {
                startClock();
                collected = PageMediaReader::collect(ctx, pdf, int(page), document->bounds()[size_t(page)]);
            } else {
                keep = false;
            }
        }
        // The files are looked at with the document let go: one on a file
        // system that does not answer stalls this thread, not the drawing.
        reading.deadline = std::chrono::steady_clock::now() + checkWait;
        keep = PageMediaReader::checkFiles(collected, reading) && keep;
        std::vector<PageMedia> media = std::move(collected.media);
        // Copied with the document taken and given back piece by piece:
        // a page turned meanwhile is drawn between two pieces.
        const MediaFolder::WithDocument withDocument = [&](const std::function<void()>& step) {
            std::unique_lock<std::timed_mutex> lock;
            if (!document->hold(lock, cookie, longestWait))
                return false;
            step();
            return true;
        };
        for (PageMedia& item : media) {
            folder->copy(ctx, pdf, item, withDocument, cookie);
            // Not copied (yet): no time, no room. Tried again next time.
            keep = keep && item.status != PageMedia::Status::NotCopied;
        }
        return RenderQueue::Delivery(
            [deliver, keep, media = std::move(media)]() mutable { deliver(std::move(media), keep); });
    };
    job.givenUp = [deliver] { deliver({}, false); };
    queue_->submit(std::move(job));
}

void PdfSource::mediaRead(qint64 page, std::vector<PageMedia> media, bool keep)
{
    std::vector<MediaReady> waiting;
    if (auto node = mediaWaiting_.extract(page); !node.empty())
        waiting = std::move(node.mapped());
    if (!keep) {
        for (const MediaReady& ready : waiting)
            ready(media);
        return;
    }
    media_[page] = std::move(media);
    mediaUsed_.remove(page);
    mediaUsed_.push_front(page);
    while (qsizetype(mediaUsed_.size()) > mediaKept) {
        media_.erase(mediaUsed_.back());
        mediaUsed_.pop_back();
    }
    const std::vector<PageMedia> known = media_[page];
    for (const MediaReady& ready : waiting)
        ready(known);
}

QString PdfSource::mediaFolder() const
{
    return mediaFolder_ ? mediaFolder_->path() : QString();
}
