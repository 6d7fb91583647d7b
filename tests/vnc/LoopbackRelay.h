#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <thread>

// A port on 127.0.0.1 (chosen by the system) in front of a server that listens on a Unix socket:
// every accepted connection, up to a maximum, is joined to a new connection to that socket, and
// the accepted ones are counted.
class LoopbackRelay
{
public:
    LoopbackRelay(const QByteArray &socketPath, int maxConnections);
    // Closes the port and every relayed connection.
    ~LoopbackRelay();

    LoopbackRelay(const LoopbackRelay &) = delete;
    LoopbackRelay &operator=(const LoopbackRelay &) = delete;

    bool start();
    std::uint16_t port() const { return listenPort; }
    int connectionsAccepted() const { return accepted.load(); }

private:
    void run();

    QByteArray socketPath;
    int maxConnections;
    int listener = -1;
    std::uint16_t listenPort = 0;
    std::atomic<int> accepted{0};
    std::atomic<bool> stopping{false};
    std::thread thread;
};
