// Input latency of the VNC worker while the server is silent: how long a pointer or key event
// takes from the sendPointerEvent / sendKeyEvent call until the server's input callback sees it.
// The server is libvncserver in this process on 127.0.0.1; after the first update it sends
// nothing, so only the worker's wake-up can make an event leave. Each event waits for the one
// before to arrive, after a pause in which the worker's loop goes back to sleep. A third row
// times the same two thread hops over loopback TCP without VNC: the floor this machine sets.
//
// Run it with a throw-away HOME:
//   tests/fixtures/run-isolated.sh build/bench/bench_vncinput [--count N] [--pause-ms N]
// Exit status: 0 when every event arrived, 1 when the session could not be set up, 2 for bad
// options, 3 when events were lost.

#include "LoopbackRfbScreen.h"
#include "LoopbackSockets.h"
#include "WorkerRun.h"

#include <rfb/rfb.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// How long an event may take before it counts as lost, and how many lost in a row end a series.
constexpr auto kLostAfter = std::chrono::seconds(1);
constexpr int kMaxLostInARow = 5;

// One value per distinct event, so that an earlier event arriving late is never taken for the
// one awaited.
std::uint64_t pointerIdentity(int x, int y, int buttonMask)
{
    return std::uint64_t(1) << 48 | std::uint64_t(buttonMask & 0xff) << 32 |
           std::uint64_t(x & 0xffff) << 16 | std::uint64_t(y & 0xffff);
}

std::uint64_t keyIdentity(std::uint32_t keySym, bool down)
{
    return std::uint64_t(2) << 48 | std::uint64_t(down ? 1 : 0) << 32 | keySym;
}

// The last event a thread saw and when, for the sender waiting on another thread.
class Sighting
{
public:
    void record(std::uint64_t identity)
    {
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex);
            lastIdentity = identity;
            lastSeenAt = now;
        }
        seen.notify_all();
    }

    // Waits for the event and gives the time it was seen; false when it did not come.
    bool waitFor(std::uint64_t identity, Clock::time_point *seenAt)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!seen.wait_for(lock, kLostAfter, [&] { return lastIdentity == identity; }))
            return false;
        *seenAt = lastSeenAt;
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable seen;
    std::uint64_t lastIdentity = 0;
    Clock::time_point lastSeenAt;
};

// The floor under the figures: the same two hops without VNC. A sender thread asleep in poll
// on an eventfd is woken the way the worker's loop is and writes the event to a loopback TCP
// connection, on whose other end a receiver thread asleep in poll reads it and stamps it.
class RelayProbe
{
public:
    RelayProbe()
    {
        std::uint16_t port = 0;
        int listener = testnet::listenOnLoopback(1, &port);
        if (listener >= 0) {
            senderSocket = testnet::connectToLoopback(port);
            receiverSocket = testnet::acceptWithin(listener, 1000);
        }
        testnet::closeSocket(listener);
        if (wakeFd < 0 || senderSocket < 0 || receiverSocket < 0)
            return;
        // As libvncclient and libvncserver do, so a small message goes out at once.
        const int one = 1;
        ::setsockopt(senderSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sender = std::thread([this] { forward(); });
        receiver = std::thread([this] { receive(); });
    }

    ~RelayProbe()
    {
        stopping.store(true);
        if (sender.joinable())
            sender.join();
        if (receiver.joinable())
            receiver.join();
        testnet::closeSocket(senderSocket);
        testnet::closeSocket(receiverSocket);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    RelayProbe(const RelayProbe &) = delete;
    RelayProbe &operator=(const RelayProbe &) = delete;

    bool isValid() const { return sender.joinable(); }
    Sighting &arrivals() { return sighting; }

    void send(std::uint64_t identity)
    {
        pendingIdentity.store(identity);
        const eventfd_t one = 1;
        if (::write(wakeFd, &one, sizeof one) < 0) {
            // Full counter: a wake-up is pending anyway.
        }
    }

private:
    // Both threads look at the stop flag at least every 50 ms.
    static bool readable(int fd)
    {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, 50) == 1;
    }

    void forward()
    {
        while (!stopping.load()) {
            eventfd_t count = 0;
            if (!readable(wakeFd) || ::read(wakeFd, &count, sizeof count) != sizeof count)
                continue;
            const std::uint64_t identity = pendingIdentity.load();
            testnet::writeAll(senderSocket, &identity, sizeof identity);
        }
    }

    void receive()
    {
        while (!stopping.load()) {
            std::uint64_t identity = 0;
            if (readable(receiverSocket) &&
                testnet::readExactly(receiverSocket, &identity, sizeof identity, 1000))
                sighting.record(identity);
        }
    }

    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int senderSocket = -1;
    int receiverSocket = -1;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> pendingIdentity{0};
    std::thread sender;
    std::thread receiver;
    Sighting sighting;
};

// A silent libvncserver on its own thread. rfbProcessEvents waits in select, which returns as
// soon as data arrives, so the wait adds no latency of its own; the input callbacks stamp each
// event with the steady clock on the server's thread.
class SilentServer
{
public:
    SilentServer()
    {
        screen = newLoopbackRfbScreen("bench_vncinput", kScreenWidth, kScreenHeight, &frame, this);
        if (!screen)
            return;
        // No pointer event held back for a later one.
        screen->deferPtrUpdateTime = 0;
        screen->ptrAddEvent = onPointer;
        screen->kbdAddEvent = onKey;
    }

    ~SilentServer()
    {
        stopping.store(true);
        if (thread.joinable())
            thread.join();
        deleteLoopbackRfbScreen(screen);
        testnet::closeSocket(listener);
    }

    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    bool start()
    {
        if (!screen)
            return false;
        listener = testnet::listenOnLoopback(1, &listenPort);
        if (listener < 0)
            return false;
        rfbInitServer(screen);
        thread = std::thread([this] { run(); });
        return true;
    }

    std::uint16_t port() const { return listenPort; }
    long long bytesSent() const { return sent.load(); }
    long long bytesReceived() const { return received.load(); }

    Sighting &input() { return sighting; }

private:
    void run()
    {
        while (!stopping.load()) {
            if (!accepted) {
                const int socket = testnet::acceptWithin(listener, 50);
                if (socket >= 0) {
                    rfbNewClient(screen, socket);
                    accepted = true;
                }
                continue;
            }
            rfbProcessEvents(screen, 50000);
            long long sentNow = 0;
            long long receivedNow = 0;
            rfbClientIteratorPtr clients = rfbGetClientIterator(screen);
            while (rfbClientPtr client = rfbClientIteratorNext(clients)) {
                sentNow += rfbStatGetSentBytes(client);
                receivedNow += rfbStatGetRcvdBytes(client);
            }
            rfbReleaseClientIterator(clients);
            sent.store(sentNow);
            received.store(receivedNow);
        }
    }

    static void onPointer(int buttonMask, int x, int y, rfbClientPtr client)
    {
        static_cast<SilentServer *>(client->screen->screenData)
            ->sighting.record(pointerIdentity(x, y, buttonMask));
    }

    static void onKey(rfbBool down, rfbKeySym keySym, rfbClientPtr client)
    {
        static_cast<SilentServer *>(client->screen->screenData)
            ->sighting.record(keyIdentity(keySym, down != 0));
    }

    rfbScreenInfoPtr screen = nullptr;
    std::vector<std::uint8_t> frame;
    int listener = -1;
    std::uint16_t listenPort = 0;
    bool accepted = false;
    std::atomic<bool> stopping{false};
    std::atomic<long long> sent{0};
    std::atomic<long long> received{0};
    std::thread thread;
    Sighting sighting;
};

struct Series {
    std::vector<double> latenciesUs;
    int sent = 0;
    int lost = 0;
    bool abandoned = false;
};

// Sends count events, one at a time: send(i) queues event i and returns its identity.
Series measure(Sighting &sighting, int count, int pauseMs,
               const std::function<std::uint64_t(int)> &send)
{
    Series series;
    int lostInARow = 0;
    for (int i = 0; i < count; ++i) {
        // Queued deliveries to this thread are handled outside the timed part.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        const Clock::time_point sentAt = Clock::now();
        const std::uint64_t identity = send(i);
        ++series.sent;
        Clock::time_point seenAt;
        if (sighting.waitFor(identity, &seenAt)) {
            series.latenciesUs.push_back(
                std::chrono::duration<double, std::micro>(seenAt - sentAt).count());
            lostInARow = 0;
        } else {
            ++series.lost;
            if (++lostInARow >= kMaxLostInARow) {
                series.abandoned = true;
                break;
            }
        }
    }
    return series;
}

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double> &sorted, double fraction)
{
    const std::size_t rank = std::size_t(std::ceil(fraction * double(sorted.size())));
    return sorted.at(std::max<std::size_t>(rank, 1) - 1);
}

void printSeries(const char *name, Series series)
{
    std::vector<double> &values = series.latenciesUs;
    std::sort(values.begin(), values.end());
    const long over =
        std::count_if(values.begin(), values.end(), [](double us) { return us > 1000; });
    if (values.empty()) {
        std::printf("%-8s %7d %9s %9s %9s %9s %7s %5d\n", name, 0, "-", "-", "-", "-", "-",
                    series.lost);
    } else {
        std::printf("%-8s %7zu %9.1f %9.1f %9.1f %9.1f %7ld %5d\n", name, values.size(),
                    percentile(values, 0.5), percentile(values, 0.9), percentile(values, 0.99),
                    values.back(), over, series.lost);
    }
    if (series.abandoned)
        std::printf("%-8s gave up after %d events lost in a row\n", name, kMaxLostInARow);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measures how fast queued VNC input leaves while the server is silent."));
    parser.addHelpOption();
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("Pointer events, and as many key events."),
                                         QStringLiteral("N"), QStringLiteral("2000"));
    const QCommandLineOption pauseOption(QStringLiteral("pause-ms"),
                                         QStringLiteral("Pause before each event."),
                                         QStringLiteral("MS"), QStringLiteral("2"));
    parser.addOption(countOption);
    parser.addOption(pauseOption);
    parser.process(app);
    bool countOk = false;
    bool pauseOk = false;
    const int count = parser.value(countOption).toInt(&countOk);
    const int pauseMs = parser.value(pauseOption).toInt(&pauseOk);
    if (!countOk || count < 1 || !pauseOk || pauseMs < 0) {
        std::fprintf(stderr, "%s: --count takes a number from 1 up, --pause-ms from 0 up\n",
                     argv[0]);
        return 2;
    }

    SilentServer server;
    if (!server.start()) {
        std::fprintf(stderr, "could not start the in-process VNC server on 127.0.0.1\n");
        return 1;
    }
    WorkerRun run;
    run.start(QStringLiteral("127.0.0.1"), server.port(), domain::VncSettings());
    if (!run.waitForConnected(10000) || !run.waitFor([&] { return run.frameCount > 0; }, 5000)) {
        std::fprintf(stderr, "could not connect to the in-process VNC server: %s\n",
                     qPrintable(run.failures().join(QStringLiteral("; "))));
        return 1;
    }
    // Quiet: 200 ms in which neither the worker reported anything nor the server sent or read.
    auto traffic = [&] {
        return std::make_tuple(run.events.size(), server.bytesSent(), server.bytesReceived());
    };
    auto lastTraffic = traffic();
    QElapsedTimer quietFor;
    quietFor.start();
    const bool quiet = run.waitFor(
        [&] {
            const auto now = traffic();
            if (now != lastTraffic) {
                lastTraffic = now;
                quietFor.restart();
            }
            return quietFor.elapsed() >= 200;
        },
        5000);
    if (!quiet) {
        std::fprintf(stderr, "the session did not go quiet within 5 s\n");
        return 1;
    }

    std::printf("bench_vncinput: %d pointer and %d key events, %d ms apart, through a connected "
                "VncClientWorker\nto a silent in-process libvncserver (%dx%d) on 127.0.0.1:%u.\n",
                count, count, pauseMs, kScreenWidth, kScreenHeight, unsigned(server.port()));
    std::printf(
        "Latency: from the sendPointerEvent / sendKeyEvent call on this thread until the "
        "server's\ninput callback on its own thread sees the event (steady clock). It "
        "includes the server\nlibrary's own wake-up and reading of the message, not only "
        "the worker's wake-up and send.\n'floor' is the same path without VNC: a thread woken "
        "through an eventfd writes\n8 bytes to loopback TCP, a thread asleep in poll on "
        "the other end reads them.\n\n");

    const long long sentBefore = server.bytesSent();
    const long long receivedBefore = server.bytesReceived();
    VncClientWorker *worker = run.worker();
    const Series pointer = measure(server.input(), count, pauseMs, [worker](int i) {
        const int x = i % kScreenWidth;
        const int y = (i / kScreenWidth) % kScreenHeight;
        const int buttonMask = i % 2;
        worker->sendPointerEvent(x, y, buttonMask);
        return pointerIdentity(x, y, buttonMask);
    });
    const Series key = measure(server.input(), count, pauseMs, [worker](int i) {
        const std::uint32_t keySym = 'a' + std::uint32_t(i / 2 % 26);
        const bool down = i % 2 == 0;
        worker->sendKeyEvent(keySym, down);
        return keyIdentity(keySym, down);
    });
    // The byte counts are renewed after each round of the server's loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long long sentDuring = server.bytesSent() - sentBefore;
    const long long receivedDuring = server.bytesReceived() - receivedBefore;

    RelayProbe probe;
    Series relay;
    if (probe.isValid()) {
        relay = measure(probe.arrivals(), count, pauseMs, [&probe](int i) {
            const std::uint64_t identity = std::uint64_t(i) + 1;
            probe.send(identity);
            return identity;
        });
    }

    std::printf("Times in microseconds.\n");
    std::printf("%-8s %7s %9s %9s %9s %9s %7s %5s\n", "event", "count", "median", "p90", "p99",
                "max", ">1ms", "lost");
    printSeries("pointer", pointer);
    printSeries("key", key);
    printSeries("floor", relay);
    std::printf("\nServer during the measurement: %lld bytes sent, %lld bytes received (6 a "
                "pointer event, 8 a key event: %lld expected).\n",
                sentDuring, receivedDuring, 6LL * pointer.sent + 8LL * key.sent);
    return pointer.lost + key.lost == 0 ? 0 : 3;
}
