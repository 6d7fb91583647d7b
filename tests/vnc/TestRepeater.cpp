/*
 * Lets a test route a VNC client through a repeater inside the test process. start() opens the
 * listener and hands over to one thread, which takes a single client, learns its destination,
 * connects there and copies bytes until a side closes or the destructor sets the stop flag. The
 * destination text passes between that thread and the test, so a mutex guards it.
 */
#include "TestRepeater.h"

#include "LoopbackSockets.h"

#include <QList>

#include <poll.h>
#include <sys/socket.h>

using namespace testnet;

TestRepeater::~TestRepeater()
{
    stopping.store(true);
    if (thread.joinable())
        thread.join();
    // Closed only after the join, because run() may be polling the listener until then.
    closeSocket(listener);
}

bool TestRepeater::start()
{
    listener = listenOnLoopback(4, &listenPort);
    if (listener < 0)
        return false;
    thread = std::thread([this] { run(); });
    return true;
}

QByteArray TestRepeater::destination() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return requested;
}

void TestRepeater::run()
{
    int client = -1;
    while (client < 0 && !stopping.load())
        client = acceptWithin(listener, 50);
    if (client < 0)
        return;

    bool ok = writeAll(client, QByteArray("RFB 000.000\n"));
    QByteArray target = ok ? readExactly(client, 250, 3000, &ok) : QByteArray();
    target.truncate(int(qstrnlen(target.constData(), uint(target.size()))));
    {
        std::lock_guard<std::mutex> lock(mutex);
        requested = target;
    }

    const QList<QByteArray> parts = target.split(':');
    int server = -1;
    if (ok && parts.size() == 2 && parts.at(0) == "127.0.0.1")
        server = connectToLoopback(std::uint16_t(parts.at(1).toUShort()));
    if (server >= 0)
        relay(client, server);
    closeSocket(server);
    closeSocket(client);
}

void TestRepeater::relay(int client, int server)
{
    char buffer[16384];
    while (!stopping.load()) {
        pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        const int ready = ::poll(entries, 2, 50);
        if (ready < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // A hang-up or error also goes on to recv, whose zero or negative result ends the
            // relay.
            if (!(entries[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t count = ::recv(entries[i].fd, buffer, sizeof buffer, 0);
            if (count <= 0 || !writeAll(entries[1 - i].fd, buffer, std::size_t(count)))
                return;
        }
    }
}
