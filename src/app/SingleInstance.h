#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QDir;
class QLocalServer;

// One running Pellora per user. A second start hands its command line to the
// first over a local socket that only this user can reach, then exits; the
// first applies it as it applied its own at launch.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // A second start's arguments, in their order, the files among them made
    // absolute. Called from the event loop, after the sender has its answer.
    std::function<void(const QStringList& arguments)> onArguments;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/pellora.socket, or one in the temporary folder named
    // after the user when there is no runtime folder.
    static QString socketPath();

    // Hands the arguments (without the program path) to a running instance.
    // True when one took them; then this process has nothing left to do.
    static bool handOver(const QStringList& arguments);

    // The arguments with the relative paths among them made absolute against
    // `dir`: the running instance has another working directory. Options and
    // a page number stay as they are.
    static QStringList absoluteArguments(const QStringList& arguments, const QDir& dir);

    // Becomes the running instance. A socket left by a crashed one is
    // replaced; false only when the socket cannot be made at all.
    bool listen();

private:
    void receive();

    QLocalServer* server_ = nullptr;
};
