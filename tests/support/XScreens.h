#pragma once

// What the tests on real X displays (run-xvfb.sh) share: the real pointer
// and keyboard through xdotool, and both displays in one screenshot, kept
// under the build's screens/ folder (the including test defines
// PELLORA_BINARY_DIR).

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStringList>

namespace XScreens {

inline bool xdotool(const QStringList& arguments)
{
    return QProcess::execute("xdotool", arguments) == 0;
}

// Both displays as people see them; null when it could not be taken.
inline QImage screenshot(const QString& name)
{
    const QString shot = QStringLiteral(PELLORA_BINARY_DIR "/screens/") + name;
    QDir().mkpath(QFileInfo(shot).path());
    if (QProcess::execute("import", { "-window", "root", shot }) != 0)
        return {};
    return QImage(shot).convertToFormat(QImage::Format_RGB32);
}

} // namespace XScreens
