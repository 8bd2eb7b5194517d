#include "InkExport.h"

#include "InkCopy.h"
#include "NewFile.h"
#include "PdfFile.h"
#include "PdfSource.h"
#include "Strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Job {
    std::shared_ptr<const PdfFile> file;
    QString path;
    InkPages ink;
    QString documentsFolder;
    InkExport::Options options;
    const std::atomic<bool>* cancelled = nullptr;
};

InkExport::Result refusal(const QString& message)
{
    return { false, {}, message };
}

InkExport::Result refusal(const char* key)
{
    return refusal(Strings::get(QString::fromLatin1(key)));
}

bool readOnly(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

InkExport::Result failure(int error, const QString& folder)
{
    const QString where = QDir::toNativeSeparators(folder);
    if (error == ENOSPC || error == EDQUOT)
        return refusal(Strings::format(QStringLiteral("ink.diskFull"), { { "folder", where } }));
    if (error == EEXIST)
        return refusal(Strings::format(QStringLiteral("ink.noFreeName"), { { "folder", where } }));
    return refusal(Strings::format(QStringLiteral("ink.failed"),
        { { "folder", where }, { "reason", QString::fromLocal8Bit(std::strerror(error)) } }));
}

// MuPDF read the document but could not add the ink or write the copy.
InkExport::Result notMade(const InkCopy& copy)
{
    const InkCopy::Failure& failure = copy.failure();
    if (failure.memory)
        return refusal("ink.noMemory");
    if (failure.message.isEmpty())
        return refusal("ink.unexpected");
    return refusal(Strings::format(QStringLiteral("ink.notMade"), { { "reason", failure.message } }));
}

bool hasInk(const InkPages& ink)
{
    for (const auto& [page, strokes] : ink) {
        for (const InkStroke& stroke : strokes) {
            for (const QPointF& p : stroke.points) {
                if (std::isfinite(p.x()) && std::isfinite(p.y()))
                    return true;
            }
        }
    }
    return false;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Beside errno values, what else can stop a copy in a folder.
constexpr int notMadeByMuPdf = -1; // as InkCopy::write says it
constexpr int changedSinceOpening = -2;

// Into the folder, under a free name: 0 with `published` set, else the
// errno or one of the above.
int writeInto(InkCopy& copy, const Job& job, int folder, QString* published)
{
    NewFile file(folder);
    if (const int error = file.create())
        return error;
    if (const int error = copy.write(file.fd()))
        return error;
    // Readable by whoever may read the original, as far as the umask
    // allows, and written by its owner only: an original that anyone may
    // write to, in a shared folder, does not make a copy anyone may change.
    // Made private, it stays private on a file system that keeps no modes.
    const mode_t mode = ((job.file->permissions() & 0644) | S_IRUSR | S_IWUSR) & ~NewFile::processUmask();
    ::fchmod(file.fd(), mode);
    if (::fsync(file.fd()) != 0)
        return errno;
    if (job.options.written)
        job.options.written();
    if (!copy.unchangedSinceOpening())
        return changedSinceOpening;
    if (job.cancelled->load())
        return ECANCELED;
    // The first free name, and never one that exists, even one made a
    // moment ago by someone else.
    const QString original = QFileInfo(job.path).fileName();
    for (int number = 1; number <= InkExport::maxNumber; ++number) {
        const QString name = InkExport::copyName(original, number);
        const int error = file.publish(QFile::encodeName(name));
        if (!error) {
            *published = name;
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

InkExport::Result run(const Job& job)
{
    if (!job.file)
        return refusal("ink.unreadable");
    if (!hasInk(job.ink))
        return refusal("ink.nothing");
    InkCopy copy(job.file, job.options.memoryCap, job.cancelled);
    switch (copy.status()) {
    case InkCopy::Status::Ready:
        break;
    case InkCopy::Status::Changed:
        return refusal("ink.changed");
    case InkCopy::Status::Unreadable:
        return refusal(copy.failure().memory ? "ink.noMemory" : "ink.unreadable");
    case InkCopy::Status::Locked:
        return refusal("ink.locked");
    case InkCopy::Status::Forbidden:
        return refusal("ink.forbidden");
    }
    const qint64 added = copy.annotate(job.ink);
    if (added < 0)
        return notMade(copy);
    if (added == 0)
        return refusal("ink.nothing");

    // Beside the document, else in the documents folder.
    const QString folders[] = { QFileInfo(job.path).absolutePath(),
        job.documentsFolder.isEmpty() ? QString() : QDir::cleanPath(job.documentsFolder) };
    int error = 0;
    for (const bool inDocuments : { false, true }) {
        const QString& folder = folders[inDocuments ? 1 : 0];
        if (inDocuments && (folder.isEmpty() || folder == folders[0]))
            break;
        if (inDocuments && !QDir().mkpath(folder)) {
            error = EACCES;
            break;
        }
        // Only a way to the folder: one may write into a folder one may not
        // list, and that is no reason to look elsewhere.
        Descriptor directory { ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC) };
        error = directory.fd < 0 ? errno : 0;
        QString name;
        if (!error)
            error = writeInto(copy, job, directory.fd, &name);
        if (!error) {
            const QString path = QDir(folder).filePath(name);
            QString message
                = Strings::format(inDocuments ? QStringLiteral("ink.savedInDocuments") : QStringLiteral("ink.saved"),
                    { { "path", QDir::toNativeSeparators(path) } });
            if (job.file->changedOnDisk())
                message += ' ' + Strings::get(QStringLiteral("ink.asPresented"));
            return { true, path, message };
        }
        if (error == notMadeByMuPdf)
            return notMade(copy);
        if (error == changedSinceOpening)
            return refusal("ink.changed");
        // A document's folder that is gone is no place for its copy either.
        if (!readOnly(error) && !(error == ENOENT && !inDocuments))
            return failure(error, folder);
    }
    if (folders[1].isEmpty() || folders[1] == folders[0])
        return failure(error, folders[0]);
    return refusal(
        Strings::format(QStringLiteral("ink.readOnly"), { { "folder", QDir::toNativeSeparators(folders[1]) } }));
}

// Nothing thrown on a saving thread may end the application in the middle
// of a talk: an exception is one more reason the ink is not saved.
InkExport::Result guarded(const Job& job)
{
    const char* key = "ink.unexpected";
    try {
        return run(job);
    } catch (const std::bad_alloc&) {
        key = "ink.noMemory";
    } catch (...) {
    }
    // Unwound, the save has let go of its memory, enough for a message.
    try {
        return refusal(key);
    } catch (...) {
        return {};
    }
}

// The saves' own thread, owned by the application and stopped with it:
// QCoreApplication waits for the shared pool on its way out, and a save of
// a large document would hold the quitting for as long as it takes. This
// one is cancelled instead; the copy under way is discarded.
class Saves final : public QObject {
public:
    explicit Saves(QObject* application)
        : QObject(application)
    {
        pool.setMaxThreadCount(1);
    }
    ~Saves() override
    {
        cancelled = true;
        pool.clear();
        pool.waitForDone();
    }
    Saves(const Saves&) = delete;
    Saves& operator=(const Saves&) = delete;

    std::atomic<bool> cancelled { false };
    QThreadPool pool;
};

// On the GUI thread only; a new application gets a new one.
Saves* saves()
{
    static QPointer<Saves> instance;
    if (!instance && QCoreApplication::instance())
        instance = new Saves(QCoreApplication::instance());
    return instance;
}

} // namespace

QString InkExport::copyName(const QString& original, int number)
{
    QString base = original.section(QLatin1Char('/'), -1);
    base.replace(QChar(0), QLatin1Char('_'));
    QString ending = QStringLiteral(".pdf");
    if (base.size() > ending.size() && base.endsWith(ending, Qt::CaseInsensitive)) {
        ending = base.right(ending.size());
        base.chop(ending.size());
    }
    const QString suffix = number <= 1 ? QStringLiteral("-ink") : QStringLiteral("-ink-%1").arg(number);
    QString name = base + suffix + ending;
    while (QFile::encodeName(name).size() > NAME_MAX && !base.isEmpty()) {
        base.chop(base.size() >= 2 && base.back().isLowSurrogate() && base[base.size() - 2].isHighSurrogate() ? 2 : 1);
        name = base + suffix + ending;
    }
    return name;
}

void InkExport::save(std::shared_ptr<PdfSource> pdf, InkPages ink, QString documentsFolder, Done done, Options options)
{
    if (!done)
        done = [](const Result&) {};
    Saves* owner = saves();
    if (!owner) {
        done(refusal("ink.unexpected"));
        return;
    }
    // Read here, before the saving thread makes any file.
    NewFile::processUmask();
    Job job;
    if (pdf) {
        job.file = pdf->file();
        job.path = pdf->path();
    }
    job.ink = std::move(ink);
    job.documentsFolder = std::move(documentsFolder);
    job.options = std::move(options);
    job.cancelled = &owner->cancelled;
    // The source stays on the GUI thread; the work needs only the bytes.
    pdf.reset();
    owner->pool.start([owner, job = std::move(job), done = std::move(done)]() mutable {
        try {
            Result result = guarded(job);
            job = {};
            // Posted to the owner, whose destructor waits for this thread
            // first: delivered while it lives, else dropped with it.
            if (!owner->cancelled.load()) {
                QMetaObject::invokeMethod(
                    owner, [done = std::move(done), result = std::move(result)] { done(result); },
                    Qt::QueuedConnection);
            }
        } catch (...) {
            // Not even the answer could be made: nothing more to do here.
        }
    });
}
