/*
 * Gives fuzz targets shared setup: reporting a broken check and aborting, muting Qt log output,
 * one QCoreApplication and one scratch folder per process. The lazy helpers build their object on
 * the first call through a function-local static and return that same object afterwards. File
 * helpers copy fuzzer input into QByteArray and move it to and from disk, aborting when a write
 * does not complete.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

void fail(const char* file, int line, const char* condition, const QString& detail)
{
    std::fprintf(stderr, "%s:%d: broken promise: %s\n  %s\n", file, line, condition, qUtf8Printable(detail));
    // Flushes before aborting, because abort skips the usual stdio cleanup.
    std::fflush(stderr);
    std::abort();
}

void silenceQtWarnings()
{
    // The static initializer runs the installation once, however often this is called.
    static const bool installed = [] {
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            // Every message except a fatal one is dropped; a fatal one is printed and ends the
            // process.
            if (type == QtFatalMsg) {
                std::fprintf(stderr, "%s\n", qUtf8Printable(message));
                std::abort();
            }
        });
        return true;
    }();
    (void)installed;
}

QCoreApplication& application()
{
    if (QCoreApplication* running = QCoreApplication::instance())
        return *running;
    // QCoreApplication keeps references to both for its whole life.
    static int argc = 1;
    static char name[] = "pellora-fuzz";
    static char* argv[] = { name, nullptr };
    // Made on the heap and never deleted, so it lives until the process exits.
    static QCoreApplication* made = new QCoreApplication(argc, argv);
    return *made;
}

const QString& scratch()
{
    static const QString path = [] {
        // Uses /dev/shm when it is readable, otherwise the system temp folder.
        const QString base
            = QDir(QStringLiteral("/dev/shm")).isReadable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        // Removed when the process ends normally; a crash leaves it for a look.
        static QTemporaryDir dir(base + QStringLiteral("/pellora-fuzz-XXXXXX"));
        if (!dir.isValid()) {
            std::fprintf(stderr, "cannot make a scratch folder in %s\n", qUtf8Printable(base));
            std::abort();
        }
        return dir.path();
    }();
    return path;
}

QByteArray bytes(const uint8_t* data, size_t size)
{
    // Copies the fuzzer's buffer, narrowing the size to qsizetype.
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate drops earlier content; aborts on an open failure, a short write or a failed flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        std::abort();
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray content = file.readAll();
    // Null means unreadable; an empty file reads as empty, not null.
    return content.isNull() ? QByteArray("") : content;
}

} // namespace Fuzz
