#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// A minimal VNC repeater on 127.0.0.1: it greets one client as a repeater ("RFB 000.000"),
// reads the 250-byte destination "host:port", connects there (loopback only) and relays
// both ways until either side closes.
class TestRepeater
{
public:
    TestRepeater() = default;
    ~TestRepeater();

    TestRepeater(const TestRepeater &) = delete;
    TestRepeater &operator=(const TestRepeater &) = delete;

    bool start();
    std::uint16_t port() const { return listenPort; }
    // The destination the client asked for, without the padding.
    QByteArray destination() const;

private:
    void run();
    void relay(int client, int server);

    int listener = -1;
    std::uint16_t listenPort = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
    mutable std::mutex mutex;
    QByteArray requested;
};
