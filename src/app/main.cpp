#include "AppDelegate.h"
#include "MediaStage.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

// Qt ends with an abort and a core dump when it finds no display server to
// talk to; started from a text console or over ssh without forwarding, a
// person gets a sentence and a status instead.
bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool needsServer = platform.isEmpty() || platform.startsWith("wayland") || platform.startsWith("xcb");
    return !needsServer || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    if (!hasDisplay()) {
        std::fputs("pellora: no display to show windows on: neither WAYLAND_DISPLAY nor DISPLAY is set\n", stderr);
        return 1;
    }
    // Before any thread starts: the environment is no place for a race.
    MediaStage::chooseBackend();
    // Video frames are converted on a thread of their own; without this Qt
    // may make an OpenGL context there for it, which only the GUI thread
    // may have. The widgets paint in software either way.
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellora"));
    QApplication::setDesktopFileName(QStringLiteral("pellora"));
    const QStringList arguments = QApplication::arguments().mid(1);

    // Pellora already runs: it takes the command line (file and options, or
    // only a request to show itself) instead.
    if (SingleInstance::handOver(arguments))
        return 0;

    AppDelegate delegate;
    // Made after the delegate, so gone before it: nothing is handed to a
    // delegate that no longer exists.
    SingleInstance instance;
    instance.listen();
    instance.onArguments = [&delegate](const QStringList& handed) { delegate.handOver(handed); };

    delegate.willFinishLaunching();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.willTerminate(); });
    // Launch finishes once the event loop runs; files handed over before
    // then wait for it.
    QTimer::singleShot(0, &delegate, [&delegate, arguments] { delegate.didFinishLaunching(arguments); });
    return QApplication::exec();
}
