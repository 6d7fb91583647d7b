#include "app/SingleInstance.h"

#include "ssh/RuntimeDirectory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kActivateRequest = QByteArrayLiteral("activate\n");
const QByteArray kActivateReply = QByteArrayLiteral("ok\n");
constexpr int kIoTimeoutMs = 2000;
// A primary that holds the lock but does not listen yet is still starting: asked again for this
// long.
constexpr int kAskForMs = 5000;
constexpr int kConnectPauseMs = 100;
constexpr qint64 kLongestRequest = 64;

bool peerIsSameUser(qintptr descriptor)
{
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// A directory that only this user can enter: created 0700 when missing; an existing one must be
// a real directory of this user, and is closed to others when it is not.
bool isPrivateDirectory(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(name.constData(), 0700) == 0;
}

} // namespace

SingleInstance::SingleInstance(const QString &directory, QObject *parent)
    : QObject(parent), directory(directory.isEmpty() ? defaultDirectory() : directory)
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultDirectory()
{
    // The directory of the program's other sockets (askpass, tunnels), under the same rules.
    return ssh::privateRuntimeDirectory();
}

QString SingleInstance::socketPath() const
{
    return directory.isEmpty() ? QString() : directory + QStringLiteral("/instance");
}

SingleInstance::Role SingleInstance::start()
{
    if (directory.isEmpty() || !isPrivateDirectory(directory)) {
        qWarning("Velmora: no private runtime directory; not checking for a running instance");
        return Role::Standalone;
    }

    lock = std::make_unique<QLockFile>(directory + QStringLiteral("/instance.lock"));
    // Only a dead owner makes the lock stale, never its age: the first instance may run for weeks.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        lock.reset();
        return askRunningInstance() ? Role::HandedOver : Role::NoAnswer;
    }

    // The lock is ours, so a socket left there belongs to an instance that crashed.
    QLocalServer::removeServer(socketPath());
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!server->listen(socketPath())) {
        qWarning("Velmora: cannot listen on %s: %s", qPrintable(socketPath()),
                 qPrintable(server->errorString()));
        return Role::Standalone;
    }
    return Role::Primary;
}

bool SingleInstance::askRunningInstance()
{
    QElapsedTimer asking;
    asking.start();
    while (asking.elapsed() < kAskForMs) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(kIoTimeoutMs)) {
            QThread::msleep(kConnectPauseMs);
            continue;
        }
        if (!peerIsSameUser(socket.socketDescriptor()))
            return false;
        socket.write(kActivateRequest);
        if (!socket.waitForBytesWritten(kIoTimeoutMs))
            return false;
        QElapsedTimer waited;
        waited.start();
        QByteArray reply;
        while (reply.size() < kActivateReply.size() && waited.elapsed() < kIoTimeoutMs &&
               socket.waitForReadyRead(int(kIoTimeoutMs - waited.elapsed())))
            reply += socket.read(kActivateReply.size() - reply.size());
        return reply == kActivateReply;
    }
    return false;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        // A peer that says nothing is not kept waiting for.
        QTimer::singleShot(kIoTimeoutMs, socket, &QLocalSocket::abort);
        answer(socket);
    }
}

void SingleInstance::answer(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestRequest)
            socket->abort();
        return;
    }
    // One request per connection, and nothing after it; anything else is not from a Velmora.
    const QByteArray request = socket->readLine(kLongestRequest);
    if (request == kActivateRequest && socket->bytesAvailable() == 0) {
        socket->write(kActivateReply);
        emit activationRequested();
    }
    socket->disconnectFromServer();
}

void SingleInstance::bringToFront(QWidget *window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
