#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;

// One running Pellora per user. A second start hands its files to the first
// over a local socket that only this user can reach, then exits; without
// files it asks the first to show itself (the reopen step).
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // Files handed over (absolute paths), or none for a reopen.
    std::function<void(const QStringList& files)> onFiles;
    std::function<void()> onReopen;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/pellora.socket, or one in the temporary folder named
    // after the user when there is no runtime folder.
    static QString socketPath();

    // Hands `files` to a running instance. True when one took them; then this
    // process has nothing left to do.
    static bool handOver(const QStringList& files);

    // Becomes the running instance. A socket left by a crashed one is
    // replaced; false only when the socket cannot be made at all.
    bool listen();

private:
    void receive();

    QLocalServer* server_ = nullptr;
};
