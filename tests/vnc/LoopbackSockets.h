#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// Small POSIX socket helpers for the test servers: loopback only, every wait bounded.
namespace testnet {

// A listening TCP socket on 127.0.0.1 with a port chosen by the system; -1 on failure.
int listenOnLoopback(int backlog, std::uint16_t *port);
// Connects to 127.0.0.1:port (blocking); -1 on failure.
int connectToLoopback(std::uint16_t port);
// Waits up to timeoutMs for a connection; -1 when none came or on error.
int acceptWithin(int listener, int timeoutMs);
// Reads exactly size bytes, waiting at most timeoutMs in all; false on time-out, error or EOF.
bool readExactly(int fd, void *buffer, std::size_t size, int timeoutMs);
QByteArray readExactly(int fd, std::size_t size, int timeoutMs, bool *ok);
// Reads and throws away what the peer sends until it closes, for at most maxMs.
void drainUntilClosed(int fd, int maxMs);
bool writeAll(int fd, const void *data, std::size_t size);
bool writeAll(int fd, const QByteArray &data);
void closeSocket(int &fd);

// Big-endian (network order) encoders for hand-written protocol messages.
QByteArray u8(std::uint8_t value);
QByteArray u16(std::uint16_t value);
QByteArray u32(std::uint32_t value);

} // namespace testnet

namespace testnet {

// A loopback listener that never accepts and whose accept queue is full, so that a further
// connection attempt gets no answer at all, like one to an unreachable host.
class StalledListener
{
public:
    StalledListener() = default;
    ~StalledListener();

    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;

    bool start();
    std::uint16_t port() const { return listenPort; }

private:
    int listener = -1;
    std::uint16_t listenPort = 0;
    std::vector<int> queued;
};

} // namespace testnet
