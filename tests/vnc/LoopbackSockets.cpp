#include "LoopbackSockets.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testnet {

namespace {

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

int listenOnLoopback(int backlog, std::uint16_t *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Port 0 lets the kernel choose; getsockname() then overwrites address with the real port,
    // which is stored only on success.
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int connectToLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int acceptWithin(int listener, int timeoutMs)
{
    pollfd entry{listener, POLLIN, 0};
    // A time-out gives 0 and an error -1, so both end here. With timeoutMs 0 this just checks for
    // a waiting connection.
    if (::poll(&entry, 1, timeoutMs) != 1)
        return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool readExactly(int fd, void *buffer, std::size_t size, int timeoutMs)
{
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    QElapsedTimer clock;
    clock.start();
    while (done < size) {
        // The limit covers the whole read, not each piece: with 3000 ms allowed and 1000 ms used,
        // the next poll waits at most 2000 ms.
        const qint64 left = timeoutMs - clock.elapsed();
        pollfd entry{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&entry, 1, int(left)) != 1)
            return false;
        const ssize_t count = ::recv(fd, bytes + done, size - done, 0);
        if (count <= 0) {
            if (count < 0 && errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(count);
    }
    return true;
}

QByteArray readExactly(int fd, std::size_t size, int timeoutMs, bool *ok)
{
    // The result has the full size even on failure, with zeros where nothing arrived, so callers
    // must look at *ok.
    QByteArray data(int(size), '\0');
    *ok = readExactly(fd, data.data(), size, timeoutMs);
    return data;
}

void drainUntilClosed(int fd, int maxMs)
{
    char buffer[4096];
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < maxMs) {
        pollfd entry{fd, POLLIN, 0};
        // Waiting in slices of 50 ms lets the loop recheck maxMs while the peer is silent.
        const int ready = ::poll(&entry, 1, 50);
        if (ready < 0 || (ready == 1 && ::recv(fd, buffer, sizeof buffer, 0) <= 0))
            return;
    }
}

bool writeAll(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the test process.
        const ssize_t count = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += std::size_t(count);
    }
    return true;
}

bool writeAll(int fd, const QByteArray &data)
{
    return writeAll(fd, data.constData(), std::size_t(data.size()));
}

void closeSocket(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // Resetting the caller's variable makes a second call harmless.
    fd = -1;
}

QByteArray u8(std::uint8_t value)
{
    return QByteArray(1, char(value));
}

QByteArray u16(std::uint16_t value)
{
    QByteArray data;
    // The high byte goes first: 0x1234 becomes 0x12, 0x34.
    data.append(char(value >> 8)).append(char(value));
    return data;
}

QByteArray u32(std::uint32_t value)
{
    return u16(std::uint16_t(value >> 16)) + u16(std::uint16_t(value));
}

} // namespace testnet

namespace testnet {

StalledListener::~StalledListener()
{
    for (int &fd : queued)
        closeSocket(fd);
    closeSocket(listener);
}

bool StalledListener::start()
{
    listener = listenOnLoopback(0, &listenPort);
    if (listener < 0)
        return false;
    // Connect until an attempt stays unanswered: then the queue is full. The kernel keeps about
    // backlog + 1 connections, so a handful of attempts is plenty.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        // Stored before connecting, so the destructor closes it on every path, and kept open so
        // that it goes on occupying the queue.
        queued.push_back(fd);
        const sockaddr_in address = loopbackAddress(listenPort);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            continue;
        if (errno != EINPROGRESS)
            return false;
        pollfd entry{fd, POLLOUT, 0};
        // No answer within 300 ms means the queue is full. Any other result moves on to the next
        // attempt.
        if (::poll(&entry, 1, 300) == 0)
            return true;
    }
    return false;
}

} // namespace testnet
