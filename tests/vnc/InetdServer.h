#pragma once

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

// An inetd-style RFB server (x11vnc -inetd): this fixture listens on 127.0.0.1 (port chosen by
// the system) and hands every accepted connection to a fresh run of the command, as its standard
// input and output; the command serves that one client and exits when it leaves.
class InetdServer
{
public:
    InetdServer(const QStringList &command, int maxConnections);
    // Ends the commands that are still running, politely first.
    ~InetdServer();

    InetdServer(const InetdServer &) = delete;
    InetdServer &operator=(const InetdServer &) = delete;

    bool start();
    std::uint16_t port() const { return listenPort; }
    int serversStarted() const;

private:
    void run();
    void spawn(int socket);

    QStringList command;
    int maxConnections;
    int listener = -1;
    std::uint16_t listenPort = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<pid_t> children;
};
