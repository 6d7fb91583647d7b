/*
 * Reads the kernel's TCP figures for one socket and turns them into round trips and throughput.
 * The round trips are queried afresh on each call, while throughput builds up across messages:
 * messageStarts() notes the byte counter and the time, messageEnded() takes the differences and
 * addArrival() sums them until a sample is long enough. reset() comes first, since it sets the
 * socket and starts the clock.
 */
#include "vnc/LinkMeter.h"

// The C library's struct tcp_info lacks the byte counters; the kernel's has them.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <utility>

namespace vnc {

namespace {

// The kernel's figures for a TCP socket, if it filled them up to filledTo (an older kernel fills
// less).
std::optional<tcp_info> tcpInfo(int socket, std::size_t filledTo)
{
    if (socket < 0)
        return std::nullopt;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return std::nullopt;
    // getsockopt() writes back how many bytes the kernel filled. Fields beyond that would still
    // hold the zeros of the initialiser and pass for real figures.
    if (length < filledTo)
        return std::nullopt;
    return info;
}

constexpr std::size_t kBytesReceivedEnd =
    offsetof(tcp_info, tcpi_bytes_received) + sizeof(tcp_info::tcpi_bytes_received);
constexpr std::size_t kMinRttEnd =
    offsetof(tcp_info, tcpi_min_rtt) + sizeof(tcp_info::tcpi_min_rtt);

} // namespace

void LinkMeter::reset(int newSocket)
{
    socket = newSocket;
    clock.start();
    // Drops a message begun on the previous socket, so that counters of two connections are never
    // subtracted from each other.
    bytesAtStart.reset();
    summedBytes = 0;
    summedMicroseconds = 0;
}

std::optional<int> LinkMeter::roundTripMs() const
{
    const std::optional<tcp_info> info = tcpInfo(socket, kBytesReceivedEnd);
    if (!info || info->tcpi_rtt == 0)
        return std::nullopt;
    // Microseconds to the nearest millisecond: 1499 gives 1 and 1500 gives 2. Below 500 the result
    // is 0, which is still a measurement, unlike nullopt.
    return int((info->tcpi_rtt + 500) / 1000);
}

std::optional<int> LinkMeter::shortestRoundTripMs() const
{
    const std::optional<tcp_info> info = tcpInfo(socket, kMinRttEnd);
    // The kernel keeps ~0U until it has a sample.
    if (!info || info->tcpi_min_rtt == 0 || info->tcpi_min_rtt == ~0U)
        return std::nullopt;
    return int((info->tcpi_min_rtt + 500) / 1000);
}

std::optional<quint64> LinkMeter::bytesReceived() const
{
    const std::optional<tcp_info> info = tcpInfo(socket, kBytesReceivedEnd);
    if (!info)
        return std::nullopt;
    return quint64(info->tcpi_bytes_received);
}

void LinkMeter::messageStarts()
{
    bytesAtStart = bytesReceived();
    startNs = clock.nsecsElapsed();
}

std::optional<double> LinkMeter::messageEnded()
{
    if (!bytesAtStart)
        return std::nullopt;
    const std::optional<quint64> bytesNow = bytesReceived();
    // Emptying the start mark makes a second call without a new messageStarts() return nothing.
    // The comparison below keeps the unsigned subtraction from wrapping.
    const quint64 before = *std::exchange(bytesAtStart, std::nullopt);
    if (!bytesNow || *bytesNow < before)
        return std::nullopt;
    return addArrival(*bytesNow - before, (clock.nsecsElapsed() - startNs) / 1000);
}

std::optional<double> LinkMeter::addArrival(quint64 bytes, qint64 microseconds)
{
    if (bytes < kMinBytesPerMessage || microseconds <= 0)
        return std::nullopt;
    summedBytes += bytes;
    summedMicroseconds += microseconds;
    if (summedMicroseconds < kSampleMicroseconds)
        return std::nullopt;
    // Bytes per microsecond times 8e6 is bits per second: 1,000,000 bytes in 250,000 microseconds
    // give 32,000,000. Both sums then restart, so samples do not overlap.
    const double bitsPerSecond = double(summedBytes) * 8e6 / double(summedMicroseconds);
    summedBytes = 0;
    summedMicroseconds = 0;
    return bitsPerSecond;
}

} // namespace vnc
