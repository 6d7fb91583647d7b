#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

// Xvnc as an independent RFB server without a listening port of its own: this fixture listens
// on 127.0.0.1 (port chosen by the system) and hands every accepted connection to a fresh
// "Xvnc -inetd", which picks a free display, serves that one client and exits when it leaves.
class XvncInetdServer
{
public:
    // A wrapper, when given, runs first and gets the Xvnc command line as its arguments.
    XvncInetdServer(const QStringList &arguments, int maxConnections,
                    const QStringList &wrapper = QStringList());
    // Ends the Xvnc processes that are still running, politely first.
    ~XvncInetdServer();

    XvncInetdServer(const XvncInetdServer &) = delete;
    XvncInetdServer &operator=(const XvncInetdServer &) = delete;

    // Any other inetd-style server: the command gets the connection as its standard input and
    // output, with nothing added to its arguments.
    static std::unique_ptr<XvncInetdServer> forCommand(const QStringList &command,
                                                       int maxConnections);

    static QString program();
    bool start();
    std::uint16_t port() const { return listenPort; }
    int serversStarted() const;

private:
    void run();
    void spawn(int socket);

    QStringList arguments;
    int maxConnections;
    QStringList wrapper;
    QStringList command;
    int listener = -1;
    std::uint16_t listenPort = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<pid_t> children;
};
