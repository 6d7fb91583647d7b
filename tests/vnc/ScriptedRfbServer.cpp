#include "ScriptedRfbServer.h"

#include "LoopbackSockets.h"

#include <QThread>

#include <sys/socket.h>

using namespace testnet;

ScriptedRfbServer::ScriptedRfbServer(Script script, int maxConnections)
    : script(std::move(script)), maxConnections(maxConnections)
{}

ScriptedRfbServer::~ScriptedRfbServer()
{
    stopping.store(true);
    const int socket = activeSocket.load();
    // Shutting the socket down makes a read or write blocked in the script return, so join() need
    // not wait for its time-out. Closing is left to run().
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
    if (thread.joinable())
        thread.join();
    closeSocket(listener);
}

bool ScriptedRfbServer::start()
{
    listener = listenOnLoopback(4, &listenPort);
    if (listener < 0)
        return false;
    thread = std::thread([this] { run(); });
    return true;
}

void ScriptedRfbServer::run()
{
    // Polls in short slices so that the destructor is never kept waiting.
    for (int index = 0; index < maxConnections && !stopping.load();) {
        int socket = acceptWithin(listener, 50);
        if (socket < 0)
            continue;
        accepted.fetch_add(1);
        // Published before stopping is tested again: either the destructor sees this socket and
        // shuts it down, or the test below sees the flag and skips the script.
        activeSocket.store(socket);
        // The index advances only when a script runs, so empty polls do not use up maxConnections.
        if (!stopping.load())
            script(socket, index++);
        activeSocket.store(-1);
        closeSocket(socket);
    }
}

bool ScriptedRfbServer::exchangeVersion(int socket, const QByteArray &serverVersion)
{
    bool ok = writeAll(socket, serverVersion);
    // An RFB version message is 12 bytes long. The client's answer is read to keep the stream in
    // step, but its content is not checked.
    if (ok)
        readExactly(socket, 12, 3000, &ok);
    return ok;
}

QByteArray ScriptedRfbServer::serverInit(std::uint16_t width, std::uint16_t height)
{
    // 32 bits a pixel, depth 24, little endian, true colour, maxima 255, shifts 16, 8, 0.
    QByteArray pixelFormat = u8(32) + u8(24) + u8(0) + u8(1) + u16(255) + u16(255) + u16(255) +
                             u8(16) + u8(8) + u8(0) + QByteArray(3, '\0');
    const QByteArray name = "scripted";
    return u16(width) + u16(height) + pixelFormat + u32(std::uint32_t(name.size())) + name;
}

bool ScriptedRfbServer::handshakeWithoutSecurity(int socket, QSize desktop)
{
    bool ok = exchangeVersion(socket) && writeAll(socket, u8(1) + u8(1)); // security: None
    if (ok)
        readExactly(socket, 1, 3000, &ok);
    if (!ok || !writeAll(socket, u32(0)))
        return false;
    readExactly(socket, 1, 3000, &ok); // ClientInit
    return ok && writeAll(socket, serverInit(std::uint16_t(desktop.width()),
                                             std::uint16_t(desktop.height())));
}

QByteArray ScriptedRfbServer::rawUpdate(const QList<PaintedRect> &rects)
{
    // A 4-byte header with the rectangle count, then 12 bytes and the pixels for each one. A
    // single 2 x 1 rectangle makes 4 + 12 + 8 = 24 bytes.
    QByteArray message = u8(0) + u8(0) + u16(std::uint16_t(rects.size()));
    for (const PaintedRect &painted : rects) {
        const QRect &r = painted.rect;
        message += u16(std::uint16_t(r.x())) + u16(std::uint16_t(r.y())) +
                   u16(std::uint16_t(r.width())) + u16(std::uint16_t(r.height())) + u32(0);
        // Blue, green, red, zero is the little-endian order of the shifts announced in
        // serverInit().
        const char pixel[4] = {char(qBlue(painted.colour)), char(qGreen(painted.colour)),
                               char(qRed(painted.colour)), 0};
        for (int i = 0; i < r.width() * r.height(); ++i)
            message.append(pixel, 4);
    }
    return message;
}

QByteArray ScriptedRfbServer::copyRectUpdate(const QRect &target, QPoint source)
{
    // One rectangle of encoding 1, which carries only the source position instead of pixels: 20
    // bytes in all.
    return u8(0) + u8(0) + u16(1) + u16(std::uint16_t(target.x())) +
           u16(std::uint16_t(target.y())) + u16(std::uint16_t(target.width())) +
           u16(std::uint16_t(target.height())) + u32(1) + u16(std::uint16_t(source.x())) +
           u16(std::uint16_t(source.y()));
}

ScriptedRfbServer::Script ScriptedRfbServer::sendAtOnce(const QByteArray &updates, QSize desktop)
{
    return [updates, desktop](int socket, int) {
        if (!handshakeWithoutSecurity(socket, desktop))
            return;
        // Lets the client finish its set-up; data that comes earlier must be handled too.
        QThread::msleep(200);
        if (writeAll(socket, updates))
            drainUntilClosed(socket, 5000);
    };
}
