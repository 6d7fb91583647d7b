#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// A hand-written RFB peer on 127.0.0.1 for protocol corners a real server never shows: it
// accepts up to maxConnections clients one after the other and runs the script on each.
class ScriptedRfbServer
{
public:
    // Runs on the server's thread with the connected socket and the connection's index (0, 1...).
    using Script = std::function<void(int socket, int index)>;

    ScriptedRfbServer(Script script, int maxConnections);
    // Cuts a connection still in progress, so a waiting script ends at once.
    ~ScriptedRfbServer();

    ScriptedRfbServer(const ScriptedRfbServer &) = delete;
    ScriptedRfbServer &operator=(const ScriptedRfbServer &) = delete;

    bool start();
    std::uint16_t port() const { return listenPort; }
    int connectionsAccepted() const { return accepted.load(); }

    // The start of every script: version 3.8 out, the client's version in.
    static bool exchangeVersion(int socket, const QByteArray &serverVersion = "RFB 003.008\n");
    // ServerInit for a 32-bit true-colour desktop of the given size.
    static QByteArray serverInit(std::uint16_t width, std::uint16_t height);
    // Brings a client through a set-up without security (version, security type None, its
    // ClientInit, ServerInit for desktop) to the running session; false when the client left.
    static bool handshakeWithoutSecurity(int socket, QSize desktop = QSize(4, 4));

    struct PaintedRect {
        QRect rect;
        QRgb colour;
    };
    // A FramebufferUpdate of raw rectangles in the client's default 32-bit format (little
    // endian, shifts 16, 8, 0).
    static QByteArray rawUpdate(const QList<PaintedRect> &rects);
    // A FramebufferUpdate of one copy-rectangle: target gets the pixels found at source.
    static QByteArray copyRectUpdate(const QRect &target, QPoint source);
    // A desktop (4 x 4 unless given) without authentication that, once the session runs, sends
    // the updates in a single write and then stays silent, as a server waiting for the next
    // request does.
    static Script sendAtOnce(const QByteArray &updates, QSize desktop = QSize(4, 4));

private:
    void run();

    Script script;
    int maxConnections;
    int listener = -1;
    std::uint16_t listenPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    std::atomic<int> activeSocket{-1};
    std::thread thread;
};
