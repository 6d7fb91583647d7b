/*
 * Accepts loopback connections on a thread of its own and runs the command for each, with the
 * socket as its standard input and output. start() opens the listener before the thread that uses
 * it; the destructor joins that thread first, then closes the listener and ends the children,
 * whose list the thread fills.
 */
#include "InetdServer.h"

#include "LoopbackSockets.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

using namespace testnet;

InetdServer::InetdServer(const QStringList &command, int maxConnections)
    : command(command), maxConnections(maxConnections)
{}

InetdServer::~InetdServer()
{
    stopping.store(true);
    if (thread.joinable())
        thread.join();
    closeSocket(listener);

    for (pid_t pid : children)
        ::kill(pid, SIGTERM);
    // One clock serves the whole list: the 3 seconds are shared, not given to each child.
    QElapsedTimer clock;
    clock.start();
    for (pid_t pid : children) {
        while (::waitpid(pid, nullptr, WNOHANG) == 0) {
            if (clock.elapsed() > 3000) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                break;
            }
            QThread::msleep(10);
        }
    }
}

bool InetdServer::start()
{
    listener = listenOnLoopback(4, &listenPort);
    if (listener < 0)
        return false;
    thread = std::thread([this] { run(); });
    return true;
}

int InetdServer::serversStarted() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(children.size());
}

void InetdServer::run()
{
    for (int count = 0; count < maxConnections && !stopping.load();) {
        // Waiting 50 ms at a time lets the loop notice stopping; a time-out does not use up a
        // connection.
        int socket = acceptWithin(listener, 50);
        if (socket < 0)
            continue;
        spawn(socket);
        // The command holds its own copies; with this one closed, the connection ends when the
        // command exits.
        closeSocket(socket);
        ++count;
    }
}

void InetdServer::spawn(int socket)
{
    // Owns the bytes argv points into, so it must stay unchanged until posix_spawn() returns.
    QList<QByteArray> storage;
    for (const QString &part : command)
        storage << part.toLocal8Bit();
    const QByteArray path = storage.first();
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, socket, 0);
    posix_spawn_file_actions_adddup2(&actions, socket, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), environ) == 0) {
        std::lock_guard<std::mutex> lock(mutex);
        children.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
}
