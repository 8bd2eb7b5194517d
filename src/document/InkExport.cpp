#include "InkExport.h"

#include "InkCopy.h"
#include "PdfFile.h"
#include "PdfSource.h"
#include "Strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThreadPool>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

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

// A name of our own in the target folder, hidden, that no other program
// would take for a finished file.
struct Temporary {
    QByteArray name;
    int fd = -1;
    int error = 0;
};

Temporary createTemporary(int folder)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray name
            = ".pellora-ink-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
        const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            return { name, fd, 0 };
        if (errno != EEXIST)
            return { {}, -1, errno };
    }
    return { {}, -1, EEXIST };
}

// The finished copy takes the first free name, and never one that exists,
// even one made a moment ago by someone else: the kernel refuses to replace
// it. 0 with `published` set, else the errno (EEXIST: no name was free).
int publish(int folder, const QByteArray& temporary, const QString& original, QString* published)
{
    for (int number = 1; number <= InkExport::maxNumber; ++number) {
        const QString name = InkExport::copyName(original, number);
        const QByteArray encoded = QFile::encodeName(name);
        int error = 0;
        if (::renameat2(folder, temporary.constData(), folder, encoded.constData(), RENAME_NOREPLACE) == 0) {
            *published = name;
            return 0;
        }
        error = errno;
        if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
            // A file system that cannot rename so: a new link fails on an
            // existing name just the same.
            if (::linkat(folder, temporary.constData(), folder, encoded.constData(), 0) == 0) {
                ::unlinkat(folder, temporary.constData(), 0);
                *published = name;
                return 0;
            }
            error = errno;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// Into the folder, under a free name: 0 with `published` set, else the
// errno, or -1 when MuPDF could not make the copy.
int writeInto(InkCopy& copy, const Job& job, int folder, QString* published)
{
    const Temporary temporary = createTemporary(folder);
    if (temporary.fd < 0)
        return temporary.error;
    int error = copy.write(temporary.fd);
    // Readable by whoever may read the original, and no one else. Made
    // private, it stays private on a file system that keeps no such modes.
    if (!error)
        ::fchmod(temporary.fd, (job.file->permissions() & 0666) | S_IRUSR | S_IWUSR);
    if (!error && ::fsync(temporary.fd) != 0)
        error = errno;
    if (::close(temporary.fd) != 0 && !error)
        error = errno;
    if (!error)
        error = publish(folder, temporary.name, QFileInfo(job.path).fileName(), published);
    if (error) {
        ::unlinkat(folder, temporary.name.constData(), 0);
        return error;
    }
    // The new name on the disk too, not only the bytes.
    ::fsync(folder);
    return 0;
}

InkExport::Result run(const Job& job)
{
    if (!hasInk(job.ink))
        return refusal("ink.nothing");
    InkCopy copy(job.file);
    switch (copy.status()) {
    case InkCopy::Status::Ready:
        break;
    case InkCopy::Status::Changed:
        return refusal("ink.changed");
    case InkCopy::Status::Unreadable:
        return refusal("ink.unreadable");
    case InkCopy::Status::Locked:
        return refusal("ink.locked");
    case InkCopy::Status::Forbidden:
        return refusal("ink.forbidden");
    }
    const qint64 added = copy.annotate(job.ink);
    if (added < 0)
        return refusal("ink.unreadable");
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
        Descriptor directory { ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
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
        if (error < 0)
            return refusal("ink.unreadable");
        // A document's folder that is gone is no place for its copy either.
        if (!readOnly(error) && !(error == ENOENT && !inDocuments))
            return failure(error, folder);
    }
    if (folders[1].isEmpty() || folders[1] == folders[0])
        return failure(error, folders[0]);
    return refusal(
        Strings::format(QStringLiteral("ink.readOnly"), { { "folder", QDir::toNativeSeparators(folders[1]) } }));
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

void InkExport::save(std::shared_ptr<PdfSource> pdf, InkPages ink, QString documentsFolder, Done done)
{
    if (!done)
        done = [](const Result&) {};
    Job job;
    if (pdf) {
        job.file = pdf->file();
        job.path = pdf->path();
    }
    job.ink = std::move(ink);
    job.documentsFolder = std::move(documentsFolder);
    // The source stays on the GUI thread; the work needs only the bytes.
    pdf.reset();
    QThreadPool::globalInstance()->start([job = std::move(job), done = std::move(done)]() mutable {
        Result result = job.file ? run(job) : refusal("ink.unreadable");
        job = {};
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application, [done = std::move(done), result = std::move(result)] { done(result); },
                Qt::QueuedConnection);
        }
    });
}
