// The talk as its speaker prepares it: the timing report of a rehearsal.

#include "ConsoleView.h"
#include "PdfSource.h"
#include "PresenterWindow.h"
#include "Strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Writes `bytes` to a file of that name that is not there yet, whole or not
// at all: a report never replaces a file the speaker has.
bool writeNew(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        file.close();
        file.remove();
        return false;
    }
    file.close();
    return true;
}

// The file named: replaced whole, as the speaker asked, or left as it was.
bool replace(const QString& path, const QByteArray& bytes, QString* error)
{
    if (QFileInfo(path).isDir()) {
        *error = Strings::get(QStringLiteral("report.isFolder"));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// "talk-timing.csv", then "talk-timing-2.csv" and on, in `folder`.
QString freeName(const QDir& folder, const QString& base, const QString& suffix, int attempt)
{
    return folder.absoluteFilePath(
        attempt == 1 ? base + suffix : base + u'-' + QString::number(attempt) + suffix);
}

} // namespace

bool PresenterWindow::writeReport()
{
    rehearsal_.settle(stopwatch_.elapsed(clock_()));
    const Pace plan = pace();
    const QByteArray bytes = RehearsalReport::csv(rehearsal_, pdf_->slides(), pdf_->labels(), plan);
    QString path;
    QString error;
    bool written = false;
    if (opt_.report) {
        path = QFileInfo(*opt_.report).absoluteFilePath();
        written = replace(path, bytes, &error);
    } else {
        // Beside the document, or in the documents folder when its folder
        // takes no new file; never over a file that is there.
        const QFileInfo info(pdf_->path());
        const QString base = info.completeBaseName() + QStringLiteral("-timing");
        QStringList folders { info.absolutePath() };
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty() && QDir(documents).absolutePath() != info.absolutePath())
            folders.append(documents);
        for (const QString& folder : folders) {
            for (int attempt = 1; attempt <= 999 && !written; ++attempt) {
                path = freeName(QDir(folder), base, QStringLiteral(".csv"), attempt);
                if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                    continue;
                written = writeNew(path, bytes, &error);
                if (!written && QFileInfo::exists(path))
                    continue; // taken meanwhile
                break;
            }
            if (written)
                break;
        }
    }
    const QString summary = RehearsalReport::summary(rehearsal_, pdf_->slides(), plan);
    if (written) {
        say(summary + u'\n'
                + Strings::format(QStringLiteral("report.written"), { { QStringLiteral("path"), path } }),
            reportSayMs);
    } else {
        const QString failed = Strings::format(
            QStringLiteral("report.failed"), { { QStringLiteral("path"), path }, { QStringLiteral("reason"), error } });
        qWarning("Pellora: %s", qUtf8Printable(failed));
        say(summary + u'\n' + failed, reportSayMs);
    }
    return written;
}
