#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <optional>

namespace vnc {

// Measures a VNC connection as the session runs: the round trip the kernel keeps for the TCP
// socket, and the throughput while updates arrive. Throughput counts the bytes that reached the
// socket while one server message was being read, over the time that took, and only for messages
// during which enough arrived: a message read from what had already arrived, or a small update,
// says nothing about the link. A Unix socket or an SSH forward on loopback has no useful round
// trip; its throughput still shows the link behind it.
class LinkMeter
{
public:
    // Bytes that must arrive while one message is read for it to count.
    static constexpr quint64 kMinBytesPerMessage = 16 * 1024;
    // Reading time summed into one measurement.
    static constexpr qint64 kSampleMicroseconds = 250000;

    // Starts over on the given socket (no socket: -1).
    void reset(int socket);
    // The smoothed round trip of a TCP socket.
    std::optional<int> roundTripMs() const;
    // The shortest round trip seen on it: what the path itself takes, without a peer's delayed
    // acknowledgements (a server with nothing to send acknowledges a request only after tens of
    // milliseconds, also on loopback) or data queued at a bottleneck.
    std::optional<int> shortestRoundTripMs() const;

    // Around the reading of one server message. messageEnded() returns a throughput in bits a
    // second once enough reading time has been summed.
    void messageStarts();
    std::optional<double> messageEnded();

    // What arrived while one message was read and how long that took; the arithmetic behind
    // messageEnded().
    std::optional<double> addArrival(quint64 bytes, qint64 microseconds);

private:
    std::optional<quint64> bytesReceived() const;

    int socket = -1;
    QElapsedTimer clock;
    std::optional<quint64> bytesAtStart;
    qint64 startNs = 0;
    quint64 summedBytes = 0;
    qint64 summedMicroseconds = 0;
};

} // namespace vnc
