#include "AppDelegate.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QUrl>

namespace {

// The arguments that name files, made absolute here: the running instance
// that may receive them has another working directory.
QStringList fileArguments(const QStringList& arguments)
{
    QStringList files;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString word = arguments[i].toLower();
        if (word == QStringLiteral("-p") || word == QStringLiteral("--page"))
            ++i; // its value is a page number, not a file
        else if (!arguments[i].startsWith(u'-'))
            files.append(QDir::current().absoluteFilePath(arguments[i]));
    }
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellora"));
    QApplication::setDesktopFileName(QStringLiteral("pellora"));
    const QStringList arguments = QApplication::arguments().mid(1);

    // Pellora already runs: it takes the files (or shows itself) instead.
    if (SingleInstance::handOver(fileArguments(arguments)))
        return 0;

    SingleInstance instance;
    instance.listen();
    AppDelegate delegate;
    instance.onFiles = [&delegate](const QStringList& files) {
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.append(QUrl::fromLocalFile(file));
        delegate.openUrls(urls);
    };
    instance.onReopen = [&delegate] { delegate.reopen(); };

    delegate.willFinishLaunching();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.willTerminate(); });
    // Launch finishes once the event loop runs; files handed over before
    // then wait for it.
    QTimer::singleShot(0, &delegate, [&delegate, arguments] { delegate.didFinishLaunching(arguments); });
    return QApplication::exec();
}
