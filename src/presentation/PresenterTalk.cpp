// The talk as its speaker prepares it: its own settings file, and the timing
// report of a rehearsal.

#include "ConsoleView.h"
#include "PdfSource.h"
#include "NotesView.h"
#include "PresenterWindow.h"
#include "SettingsFile.h"
#include "Strings.h"
#include "TalkFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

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
// A new file takes the name's place: a link there (which someone sharing
// the folder may have put) is replaced itself, never written through.
bool replace(const QString& path, const QByteArray& bytes, QString* error)
{
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
        *error = Strings::get(QStringLiteral("report.isFolder"));
        return false;
    }
    SettingsFile::Plan plan;
    plan.destination = path;
    return SettingsFile::write(path, plan, bytes, error);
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

void PresenterWindow::setTalk(const TalkFile::Talk& talk)
{
    talkNotes_.clear();
    hidden_.clear();
    for (const auto& [page, entry] : talk.pages) {
        if (entry.note && !entry.note->trimmed().isEmpty())
            talkNotes_.emplace(page, *entry.note);
        if (entry.hidden.value_or(false))
            hidden_.insert(page);
    }
    markdownNotes_ = !talk.disableMarkdown.value_or(false);
    ui_->setNotesShown(hasNotes());
    refreshNotes();
}

bool PresenterWindow::saveTalk()
{
    TalkFile::Changes changes;
    // A length, as the talk has it now: one typed, or what an end of day
    // left when the talk started.
    if (opt_.durationMinutes)
        changes.durationMinutes = opt_.durationMinutes;
    else if (budget_ && *budget_ >= 60)
        changes.durationMinutes = int(std::lround(*budget_ / 60));
    changes.endSlide = endPage_;
    changes.noteFontSize = ui_->notes->fontSize();
    const TalkFile::Saved saved = TalkFile::save(pdf_->path(), changes);
    if (saved.ok) {
        say(Strings::format(QStringLiteral("talk.saved"), { { QStringLiteral("path"), saved.path } }));
    } else {
        qWarning("Pellora: %s", qUtf8Printable(saved.error));
        say(saved.error, reportSayMs);
    }
    return saved.ok;
}
