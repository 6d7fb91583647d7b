/*
 * Joins TCP clients to a Unix socket, with one thread doing the work in a poll loop. A round of
 * run() polls the listener and both ends of each pair, passes on what arrived through forward(),
 * drops the pairs that ended and only then accepts a new client. The pairs' descriptors belong to
 * that thread; the destructor joins it before closing the listener.
 */
#include "LoopbackRelay.h"

#include "LoopbackSockets.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace testnet;

namespace {

int connectToUnixSocket(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused too: the zeroed address must keep one byte after the path as its
    // terminator.
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Moves what one side has to the other; false when that side closed or failed.
bool forward(int from, int to)
{
    char buffer[65536];
    const ssize_t count = ::recv(from, buffer, sizeof buffer, 0);
    // An interrupted read took nothing, so the pair stays and a later poll reports the data again.
    if (count < 0 && errno == EINTR)
        return true;
    return count > 0 && writeAll(to, buffer, std::size_t(count));
}

} // namespace

LoopbackRelay::LoopbackRelay(const QByteArray &socketPath, int maxConnections)
    : socketPath(socketPath), maxConnections(maxConnections)
{}

LoopbackRelay::~LoopbackRelay()
{
    stopping.store(true);
    if (thread.joinable())
        thread.join();
    closeSocket(listener);
}

bool LoopbackRelay::start()
{
    listener = listenOnLoopback(4, &listenPort);
    if (listener < 0)
        return false;
    thread = std::thread([this] { run(); });
    return true;
}

void LoopbackRelay::run()
{
    // Pairs of (client, server) descriptors; a pair ends as a whole when either side closes.
    std::vector<std::pair<int, int>> pairs;
    while (!stopping.load()) {
        std::vector<pollfd> entries;
        // Once the maximum is reached the listener is polled for no event but keeps entry 0, so
        // the indexes of the pairs hold.
        entries.push_back({listener, short(accepted.load() < maxConnections ? POLLIN : 0), 0});
        for (const auto &[client, server] : pairs) {
            entries.push_back({client, POLLIN, 0});
            entries.push_back({server, POLLIN, 0});
        }
        if (::poll(entries.data(), entries.size(), 50) <= 0)
            continue;

        std::vector<std::pair<int, int>> open;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            auto [client, server] = pairs[i];
            // Pair i has entries 1 + 2i and 2 + 2i, so pair 1 is at 3 and 4; this needs pairs
            // unchanged since the entries were built.
            const short fromClient = entries[1 + 2 * i].revents;
            const short fromServer = entries[2 + 2 * i].revents;
            const bool alive = (!fromClient || forward(client, server)) &&
                               (!fromServer || forward(server, client));
            if (alive) {
                open.emplace_back(client, server);
            } else {
                closeSocket(client);
                closeSocket(server);
            }
        }
        pairs.swap(open);

        if (entries[0].revents & POLLIN) {
            int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Counted before the server is tried, so a client closed for lack of one still
                // uses up a connection.
                ++accepted;
                int server = connectToUnixSocket(socketPath);
                if (server >= 0)
                    pairs.emplace_back(client, server);
                else
                    closeSocket(client);
            }
        }
    }
    for (auto [client, server] : pairs) {
        closeSocket(client);
        closeSocket(server);
    }
}
