#include "vnc/VncClientWorker.h"

#include "vnc/ClipboardText.h"
#include "vnc/NoThrow.h"
#include "vnc/PixelConversion.h"

#include <rfb/rfbclient.h>

#include <QElapsedTimer>
#include <QMetaType>
#include <QMutexLocker>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

static_assert(std::is_same<rfbBool, std::int8_t>::value,
              "the header declares the callbacks with rfbBool as std::int8_t");

using vnc::noThrow;

namespace {

// Room in the socket's send buffer now, so that a short write cannot block.
bool socketTakesDataNow(int socket)
{
    pollfd descriptor{socket, POLLOUT, 0};
    return ::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLOUT);
}

const char kClientDataTag[] = "VelmoraQt.VncClientWorker";

thread_local VncClientWorker *tActiveWorker = nullptr;

// Desktop sizes come from the server. Beyond these limits the frame buffer is refused rather
// than allocated: 8192 x 8192 pixels are 256 MiB per frame copy, and every frame is held raw,
// converted (unless converted on the way out) and as the copies handed out.
constexpr int kMaxFrameSide = 16384;
constexpr qint64 kMaxFramePixels = qint64(8192) * 8192;

// How long the next message may wait for the receiver to let go of a frame before another frame
// is allocated for it. The tab lets go of the frame before when the next one reaches it; one
// that keeps frames longer (or is busy) makes the worker use a third frame.
constexpr qint64 kFrameHoldBackMs = 40;

// An update that changes at least 1/kLargeUpdateShare of the screen is large. For kBusyScreenMs
// after one, a message waits at most kShownWaitMs for the frame on its way to be shown.
constexpr qint64 kLargeUpdateShare = 8;
constexpr qint64 kBusyScreenMs = 250;
constexpr qint64 kShownWaitMs = 250;
// This many large updates, each within kBusyScreenMs of the one before, are moving pictures. The
// first picture may come twice (the library asks for it, and so does the worker).
constexpr int kMovingLargeUpdates = 3;

// From this round trip on (or once the automatic quality has measured a link slower than its
// fastest band), the next update is asked for as soon as one begins to arrive: with the library's
// request at the end of each update, the link idles for a round trip and the server's encoding
// time between updates. On loopback and a LAN that pause is nothing, and the library's pace stays.
constexpr int kAskAheadRoundTripMs = 10;

// libvncclient asks for the next update at the end of every update message, and also after a
// new desktop size; it sends no request the server is said not to take.
constexpr int kUpdateRequestByte = rfbFramebufferUpdateRequest / 8;
constexpr std::uint8_t kUpdateRequestBit = 1u << (rfbFramebufferUpdateRequest % 8);

// After this long without a message from the server, the frames a busy screen needed are let go
// of: an idle tab keeps the one it shows (three 4K frames are 100 MB).
constexpr qint64 kSpareFramesIdleMs = 3000;

// Full refreshes asked for in a row, each answered with rectangles that cannot be decoded either,
// before the session is given up: the server's updates cannot be shown.
constexpr int kMostRepairRequests = 3;

void relayClientLog(bool isError, const char *format, va_list arguments)
{
    char buffer[1024];
    if (std::vsnprintf(buffer, sizeof buffer, format, arguments) < 0)
        return;
    const QString line = QString::fromLocal8Bit(buffer).trimmed();
    if (line.isEmpty())
        return;
    if (VncClientWorker *worker = tActiveWorker)
        worker->handleLibraryLog(line, isError);
}

void clientLogCallback(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    noThrow([&] { relayClientLog(false, format, arguments); });
    va_end(arguments);
}

void clientErrCallback(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    noThrow([&] { relayClientLog(true, format, arguments); });
    va_end(arguments);
}

// The two hooks are process-wide. Swapping them per session races when several sessions run at
// once, so the relay is installed once for good; tActiveWorker routes each line to the worker of
// the thread that produced it.
void installLogRelay()
{
    static std::once_flag once;
    std::call_once(once, [] {
        rfbClientLog = clientLogCallback;
        rfbClientErr = clientErrCallback;
    });
}

VncClientWorker *workerOf(rfbClient *client)
{
    if (!client)
        return nullptr;
    return static_cast<VncClientWorker *>(
        rfbClientGetClientData(client, const_cast<char *>(kClientDataTag)));
}

vnc::PixelLayout layoutOf(const rfbPixelFormat &format)
{
    vnc::PixelLayout layout;
    layout.redMax = format.redMax;
    layout.greenMax = format.greenMax;
    layout.blueMax = format.blueMax;
    layout.redShift = format.redShift;
    layout.greenShift = format.greenShift;
    layout.blueShift = format.blueShift;
    return layout;
}

} // namespace

// The descriptor that wakes the session loop, and whether a handed-out frame is still on its
// way. A delivery still queued when the worker is gone keeps it alive.
struct VncClientWorker::WakeChannel {
    WakeChannel() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WakeChannel()
    {
        if (fd >= 0)
            ::close(fd);
    }
    WakeChannel(const WakeChannel &) = delete;
    WakeChannel &operator=(const WakeChannel &) = delete;

    void signal() const
    {
        const eventfd_t one = 1;
        if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
            // Full counter (EAGAIN): a wake-up is pending anyway.
        }
    }
    void drain() const
    {
        eventfd_t count = 0;
        if (fd >= 0 && ::read(fd, &count, sizeof count) < 0) {
            // Nothing pending (EAGAIN).
        }
    }

    // Wakes the worker only if it waits for this: with nothing newer to send, the next message
    // from the server wakes it anyway (with small updates, half its wake-ups were these).
    // A late word about an older frame changes nothing.
    void frameDelivered(quint64 id)
    {
        quint64 expected = id;
        if (inFlight.compare_exchange_strong(expected, 0) && wakeOnDelivery.exchange(false))
            signal();
    }

    const int fd;
    // The id of the frame on its way, 0 when there is none.
    std::atomic<quint64> inFlight{0};
    // Set by the worker before it sleeps with a frame waiting for the one in flight; both flags
    // are sequentially consistent, so either it sees the delivery or the delivery sees the flag.
    std::atomic<bool> wakeOnDelivery{false};
};

VncClientWorker::VncClientWorker(QObject *parent)
    : QObject(parent), wake(std::make_shared<WakeChannel>()), frameDelivery(new QObject)
{
    qRegisterMetaType<domain::VncSettings>();
    qRegisterMetaType<std::optional<QString>>();
    qRegisterMetaType<vnc::ConnectionFailure>();
}

VncClientWorker::~VncClientWorker()
{
    stop();
    // Deliveries may still be queued for it on its own thread.
    if (frameDelivery->thread() == QThread::currentThread())
        delete frameDelivery;
    else
        frameDelivery->deleteLater();
}

void VncClientWorker::start(const QString &host, int port, const domain::VncSettings &settings,
                            const QString &username, const std::optional<QString> &password)
{
    stopRequested.store(false);
    refreshRequested.store(false);
    wake->drain();
    wake->inFlight.store(0);
    wake->wakeOnDelivery.store(false);
    releaseFrames();
    // Nothing is measured until the new connection is up: an earlier session's socket is gone.
    linkMeter.reset(-1);
    undecodableTold = false;
    decodeFailureSeen = false;
    // Connected after the callers' own connections, so a frame counts as delivered once they
    // have all had it; the loop is then woken to send a newer picture that waited meanwhile.
    if (!pacedDelivery)
        delivery = connect(this, &VncClientWorker::frameReady, frameDelivery,
                           [channel = wake](const QImage &, const QRegion &, quint64 id) {
                               channel->frameDelivered(id);
                           });
    interrupter.reset();
    desktopResizeRefusedTold = false;
    keepAliveSent.invalidate();
    serverSilent = false;
    viewOnly.store(settings.viewOnly);
    sessionLines.clear();
    tActiveWorker = this;
    installLogRelay();

    emit status(QStringLiteral("Connecting VNC to %1:%2").arg(host).arg(port));

    vnc::VncConnector::Hooks hooks;
    hooks.status = [this](const QString &line) {
        emit status(line);
    };
    hooks.authenticating = [this] {
        emit authenticating();
    };
    hooks.prepareClient = [this](rfbClient *record, const domain::VncSettings &attempt) {
        prepareClient(record, attempt);
    };
    hooks.frameSize = [this] {
        return QSize(frameWidth, frameHeight);
    };
    hooks.frameReady = [this] {
        return pool.hasTarget();
    };
    connector = std::make_unique<vnc::VncConnector>(std::move(hooks), interrupter, stopRequested);
    settingUp = true;
    const vnc::ConnectResult connection =
        connector->connect(host, port, settings, username, password);
    settingUp = false;
    client = connection.client;
    if (!client) {
        finish({connection.failure, std::nullopt, false});
        return;
    }

    interrupter.publish(client->sock);
    autoQuality.reset();
    linkMeter.reset(client->sock);
    rectSeenInMessage = false;
    libraryRequestHeld = false;
    fullRequestHeld = false;
    if (automaticQualityWanted) {
        // The handshake asked for the start setting; a wide-area round trip may lower it before
        // the first picture is measured.
        sessionClock.start();
        autoQuality.emplace();
        autoQuality->connected(linkMeter.roundTripMs());
        sendQualityChoice(std::nullopt);
    }
    emit connectedChanged(true);
    emit status(QStringLiteral("VNC connection established"));
    if (frameWidth > 0 && frameHeight > 0) {
        SendFramebufferUpdateRequest(client, 0, 0, frameWidth, frameHeight, FALSE);
        emit status(QStringLiteral("Requested full framebuffer refresh"));
    }
    const std::optional<QString> endLine = runSessionLoop();
    // Asked to stop: what the tab queued on its way out (key releases) still goes, if the
    // connection can take it without waiting for a server that does not read.
    if (stopRequested.load() && client && client->sock > 0 && socketTakesDataNow(client->sock))
        processPendingClientEvents();
    // The last picture, when it did not have to wait for one on its way.
    publishFrame();
    finish({std::nullopt, endLine, true});
}

// The one place a session's end is told: a failed set-up, or a session that ended by itself,
// then the end of the connection, then finished. A stop is no news.
void VncClientWorker::finish(const SessionEnd &end)
{
    if (end.failure)
        emit failed(*end.failure);
    if (end.endLine && !stopRequested.load()) {
        emit status(*end.endLine);
        emit sessionEnded(vnc::sessionEndSentence(sessionLines));
    }
    if (end.wasConnected)
        emit connectedChanged(false);

    releaseClient();
    releaseFrames();
    interrupter.withdraw();
    connector.reset();
    disconnect(delivery);
    tActiveWorker = nullptr;
    emit finished();
}

void VncClientWorker::releaseClient()
{
    vnc::VncConnector::releaseClient(client, interrupter);
    client = nullptr;
}

// The receivers keep what they were given; the worker needs no frame between sessions.
void VncClientWorker::releaseFrames()
{
    pool.clear();
    rawFrame = std::vector<std::uint8_t>();
    areaOfUpdate = 0;
    lastLargeUpdate.invalidate();
    largeUpdatesInRow = 0;
    // A session that ended inside a rectangle must not let its fill count for the next one.
    lastFill = QRect();
    fillsSinceDecoded = 0;
    rectUndecodable = false;
    updateUndecodable = false;
    undecodedRegion = QRegion();
    repairRequests = 0;
    undecodableStream = false;
    frameWidth = 0;
    frameHeight = 0;
}

void VncClientWorker::setPacedDelivery(bool paced)
{
    pacedDelivery = paced;
}

void VncClientWorker::frameShown(quint64 id)
{
    wake->frameDelivered(id);
}

void VncClientWorker::setKeepAlive(int intervalMs, int answerMs)
{
    keepAliveIntervalMs = intervalMs;
    keepAliveAnswerMs = answerMs;
}

void VncClientWorker::setFrameLock(std::shared_ptr<QMutex> lock)
{
    frameLock = std::move(lock);
}

void VncClientWorker::stop()
{
    stopRequested.store(true);
    wake->signal();
    // Inside the library the thread may be stuck in a read that a server drips into: cut the
    // socket. Asleep in its own wait it sees the request before it calls the library again (both
    // flags are sequentially consistent), so the socket stays usable for its last input.
    if (!asleepInOwnWait.load())
        interrupter.interrupt();
}

void VncClientWorker::setViewOnly(bool enabled)
{
    viewOnly.store(enabled);
}

void VncClientWorker::requestRefresh()
{
    refreshRequested.store(true);
    wake->signal();
}

void VncClientWorker::sendPointerEvent(int x, int y, int buttonMask)
{
    if (viewOnly.load())
        return;
    input.push(vnc::PointerEvent{x, y, buttonMask});
    wake->signal();
}

void VncClientWorker::sendKeyEvent(quint32 keySym, bool pressed)
{
    if (viewOnly.load())
        return;
    input.push(vnc::KeyEvent{keySym, pressed});
    wake->signal();
}

void VncClientWorker::sendClipboardText(const QString &text)
{
    input.push(vnc::ClipboardEvent{text});
    wake->signal();
}

void VncClientWorker::requestDesktopSize(const QSize &size)
{
    if (size.isEmpty())
        return;
    input.push(vnc::DesktopSizeEvent{size.width(), size.height()});
    wake->signal();
}

void VncClientWorker::handleLibraryLog(const QString &line, bool isError)
{
    // The library's only word on a rectangle it could not decode: it goes on with the next one,
    // the stream still in step, and leaves the pixels it got so far.
    if (line.startsWith(QLatin1String("ZRLE decoding failed")) ||
        line.startsWith(QLatin1String("Warning: possible ZRLE corruption")))
        rectUndecodable = true;
    if (settingUp && connector) {
        connector->noteLibraryLine(line, isError);
    } else {
        const int kKeptLines = 8;
        sessionLines << line;
        if (sessionLines.size() > kKeptLines)
            sessionLines.removeFirst();
    }
    // What the library says about the connection that stop() has cut is no news to anyone.
    if (stopRequested.load())
        return;
    emit status(QStringLiteral("libvncclient: %1").arg(line));
}

std::optional<QString> VncClientWorker::runSessionLoop()
{
    QElapsedTimer heldBack;
    QElapsedTimer heldForShown;
    QElapsedTimer sinceMessage;
    sinceMessage.start();
    // The server has sent a message that waits for a frame to be decoded into.
    bool messageWaits = false;
    while (!stopRequested.load()) {
        processPendingClientEvents();
        publishFrame();
        if (!client || client->sock <= 0) {
            return QStringLiteral("VNC socket is no longer valid");
        }
        // A message needs a frame nobody else holds. Just after a hand-out the receiver may not
        // have let go of the frame before yet: a short wait for that spares a frame. Only once a
        // message has come: until then the receiver has the time.
        const bool inFlight = wake->inFlight.load(std::memory_order_acquire) != 0;
        const auto lacksFrame = [&] {
            return !pool.hasTarget() && !pool.hasFreeFrame() && !mayDecodeInPlace() &&
                   wake->inFlight.load() != 0;
        };
        const bool waitsForFrame = messageWaits && lacksFrame() &&
                                   (!heldBack.isValid() || heldBack.elapsed() < kFrameHoldBackMs);
        if (!waitsForFrame)
            heldBack.invalidate();
        else if (!heldBack.isValid())
            heldBack.start();
        // While large updates come (moving pictures, video), the next message is read, and the
        // next update asked for, once the frame on its way has been shown: the server then merges
        // what changes meanwhile into one update, so less is sent and decoded than in many
        // pieces decoded ahead. Small updates (typing, a refresh in strips) keep flowing.
        const bool waitsForShown =
            inFlight && lastLargeUpdate.isValid() && lastLargeUpdate.elapsed() < kBusyScreenMs &&
            (!heldForShown.isValid() || heldForShown.elapsed() < kShownWaitMs);
        if (!waitsForShown)
            heldForShown.invalidate();
        else if (!heldForShown.isValid())
            heldForShown.start();
        const bool holdBack = waitsForFrame || waitsForShown;
        // A message the library has already read is handled before waiting: the socket may
        // stay silent, the server waiting for the client.
        int waitResult = 1;
        if (holdBack || (client->buffered <= 0 && !messageWaits)) {
            // Waiting for the frame in flight to be shown: ask for the wake-up, then look
            // whether the delivery came meanwhile.
            const bool awaitsDelivery = holdBack || (pool.isDirty() && inFlight);
            if (awaitsDelivery)
                wake->wakeOnDelivery.store(true);
            const bool deliveredMeanwhile = awaitsDelivery && wake->inFlight.load() == 0;
            asleepInOwnWait.store(true);
            // Letting go of a frame wakes nobody: look again every millisecond. Showing a frame
            // wakes the worker.
            int timeoutMs = -1;
            if (waitsForFrame)
                timeoutMs = int(std::clamp<qint64>(kFrameHoldBackMs - heldBack.elapsed(), 0, 1));
            else if (waitsForShown)
                timeoutMs = int(std::max<qint64>(0, kShownWaitMs - heldForShown.elapsed()));
            else if (pool.hasSpareFrames())
                timeoutMs = int(std::max<qint64>(0, kSpareFramesIdleMs - sinceMessage.elapsed()));
            // The next look at a server that has been silent.
            if (const std::optional<int> due =
                    holdBack ? std::nullopt : keepAliveDueInMs(sinceMessage))
                timeoutMs = timeoutMs < 0 ? *due : std::min(timeoutMs, *due);
            if (deliveredMeanwhile)
                timeoutMs = 0;
            waitResult = stopRequested.load() ? 0 : waitForServerOrWakeUp(!holdBack, timeoutMs);
            asleepInOwnWait.store(false);
        }
        if (stopRequested.load())
            return std::nullopt;
        if (!holdBack && waitResult == 0 && sinceMessage.elapsed() >= kSpareFramesIdleMs)
            pool.releaseSpareFrames();
        if (!holdBack && waitResult == 0)
            keepAlive(sinceMessage);
        if (waitResult < 0) {
            return QStringLiteral("VNC connection closed by server");
        }
        if (holdBack)
            continue;
        if (waitResult > 0 && !messageWaits && lacksFrame()) {
            messageWaits = true;
            continue;
        }
        messageWaits = false;
        if (waitResult == 0)
            continue;
        if (!ensureDecodeTarget())
            return QStringLiteral("VNC message loop ended");
        sinceMessage.start();
        keepAliveSent.invalidate();
        if (std::exchange(serverSilent, false))
            emit serverAnsweringChanged(true);
        // Decoding into the frame the receiver shows: its reads wait until the message is done.
        const bool intoFrameShown = pool.targetIsHeld();
        QMutexLocker inPlace(intoFrameShown ? frameLock.get() : nullptr);
        rectUndecodable = false;
        if (autoQuality)
            linkMeter.messageStarts();
        rectSeenInMessage = false;
        const bool handled = HandleRFBServerMessage(client);
        endAskingAhead();
        if (!handled) {
            // The message may have ended half-way through its rectangles; the stream is out of
            // step, so only a new connection can bring the picture back.
            undecodedRegion = QRegion(0, 0, frameWidth, frameHeight);
            return QStringLiteral("VNC message loop ended");
        }
        if (undecodableStream)
            return QStringLiteral("VNC updates cannot be decoded");
        if (autoQuality)
            followLink();
    }
    return std::nullopt;
}

// A throughput measured over the messages read so far may change the automatic quality.
void VncClientWorker::followLink()
{
    const std::optional<double> bitsPerSecond = linkMeter.messageEnded();
    if (bitsPerSecond && autoQuality->measured(*bitsPerSecond, sessionClock.elapsed()))
        sendQualityChoice(bitsPerSecond);
}

// Tells the server the automatic choice, unless it is what the session already asked for.
void VncClientWorker::sendQualityChoice(std::optional<double> bitsPerSecond)
{
    const vnc::QualityChoice choice = autoQuality->choice();
    if (client->appData.qualityLevel == choice.qualityLevel &&
        client->appData.compressLevel == choice.compressLevel)
        return;
    client->appData.qualityLevel = choice.qualityLevel;
    client->appData.compressLevel = choice.compressLevel;
    if (!SetFormatAndEncodings(client))
        return;
    const QString measured =
        bitsPerSecond ? QStringLiteral("%1 Mbit/s").arg(*bitsPerSecond / 1e6, 0, 'f', 1)
                      : QStringLiteral("round trip %1 ms").arg(linkMeter.roundTripMs().value_or(0));
    emit status(QStringLiteral("Automatic quality: JPEG quality %1, compression %2 (%3)")
                    .arg(choice.qualityLevel)
                    .arg(choice.compressLevel)
                    .arg(measured));
}

// Whether the link is slow enough that the next update is asked for before this one is read.
bool VncClientWorker::asksAhead() const
{
    if (autoQuality && autoQuality->band() != vnc::AutoQuality::Band::Fast)
        return true;
    const std::optional<int> roundTrip = linkMeter.shortestRoundTripMs();
    return roundTrip && *roundTrip >= kAskAheadRoundTripMs;
}

// The first rectangle of an update is about to be read: on a slow link the next update is asked
// for now, so that the server encodes it while this one is on the wire, and the library's own
// request at the end of this one is held back. The server is then never asked for more updates
// than the library would ask for; they are only asked for earlier.
void VncClientWorker::updateBegins()
{
    if (std::exchange(rectSeenInMessage, true) || libraryRequestHeld || !asksAhead())
        return;
    std::uint8_t &requests = client->supportedMessages.client2server[kUpdateRequestByte];
    if (!(requests & kUpdateRequestBit) || !SendIncrementalFramebufferUpdateRequest(client))
        return;
    requests &= std::uint8_t(~kUpdateRequestBit);
    libraryRequestHeld = true;
}

// The library's requests go out again. A new frame buffer that came while they were held back is
// asked for whole, as the library would have done.
void VncClientWorker::endAskingAhead()
{
    if (!std::exchange(libraryRequestHeld, false))
        return;
    client->supportedMessages.client2server[kUpdateRequestByte] |= kUpdateRequestBit;
    if (std::exchange(fullRequestHeld, false) && frameWidth > 0 && frameHeight > 0)
        SendFramebufferUpdateRequest(client, 0, 0, frameWidth, frameHeight, FALSE);
}

// How long until keepAlive() has something to do: the next request, or the end of the wait for
// its answer; nothing while it is not wanted.
std::optional<int> VncClientWorker::keepAliveDueInMs(const QElapsedTimer &sinceMessage) const
{
    if (keepAliveIntervalMs <= 0 || frameWidth <= 0 || frameHeight <= 0 || serverSilent)
        return std::nullopt;
    const qint64 due = keepAliveSent.isValid() ? keepAliveAnswerMs - keepAliveSent.elapsed()
                                               : keepAliveIntervalMs - sinceMessage.elapsed();
    return int(std::clamp<qint64>(due, 0, std::numeric_limits<int>::max()));
}

// While nothing comes from the server, a request it must answer (one pixel, not incremental) now
// and then; one not answered within the bound means the server has stopped answering (stopped,
// hung, or the network gone without a word). Any message is an answer.
void VncClientWorker::keepAlive(const QElapsedTimer &sinceMessage)
{
    if (keepAliveIntervalMs <= 0 || frameWidth <= 0 || frameHeight <= 0)
        return;
    if (!keepAliveSent.isValid()) {
        if (sinceMessage.elapsed() >= keepAliveIntervalMs) {
            SendFramebufferUpdateRequest(client, 0, 0, 1, 1, FALSE);
            keepAliveSent.start();
        }
        return;
    }
    if (!serverSilent && keepAliveSent.elapsed() >= keepAliveAnswerMs) {
        serverSilent = true;
        emit status(
            QStringLiteral("No answer from the server for %1 ms").arg(sinceMessage.elapsed()));
        emit serverAnsweringChanged(false);
    }
}

// Sleeps until the server sends data (1), or the worker is woken or timeoutMs (-1: no limit) has
// passed (0); -1 when waiting fails. Without watchServer only a wake-up ends the sleep.
int VncClientWorker::waitForServerOrWakeUp(bool watchServer, int timeoutMs)
{
    // A negative descriptor is left out of the poll.
    pollfd descriptors[2] = {{watchServer ? client->sock : -1, POLLIN, 0}, {wake->fd, POLLIN, 0}};
    // Without a wake-up descriptor, queued input would wait for server data: look every ms.
    const int descriptorCount = wake->fd >= 0 ? 2 : 1;
    if (wake->fd < 0)
        timeoutMs = timeoutMs < 0 ? 1 : std::min(timeoutMs, 1);
    const int ready = ::poll(descriptors, nfds_t(descriptorCount), timeoutMs);
    if (ready < 0 && errno == EINTR)
        return 0;
    int error = ready < 0 ? errno : 0;
    if (ready > 0 && (descriptors[0].revents & POLLNVAL))
        error = EBADF;
    if (error != 0) {
        // The line libvncclient writes when its own wait fails.
        handleLibraryLog(QStringLiteral("Waiting for message failed: %1 (%2)")
                             .arg(error)
                             .arg(QString::fromLocal8Bit(std::strerror(error))),
                         false);
        return -1;
    }
    if (descriptorCount > 1 && descriptors[1].revents != 0)
        wake->drain();
    // A hang-up or an error reads as data: handling the message then reports the end.
    return descriptors[0].revents != 0 ? 1 : 0;
}

void VncClientWorker::processPendingClientEvents()
{
    if (!client)
        return;

    // View-only refuses input as it is queued; what was queued before it was switched on (the
    // releases of keys still held, say) still goes, or those keys would stay down on the server.
    // In the order given: a Shift+click is Shift down, the click, Shift up, never a plain click.
    for (const vnc::ClientEvent &event : input.takeAll()) {
        if (const auto *pointer = std::get_if<vnc::PointerEvent>(&event)) {
            SendPointerEvent(client, pointer->x, pointer->y, pointer->buttonMask);
        } else if (const auto *key = std::get_if<vnc::KeyEvent>(&event)) {
            SendKeyEvent(client, key->keySym, key->pressed ? TRUE : FALSE);
        } else if (const auto *clipboard = std::get_if<vnc::ClipboardEvent>(&event)) {
            sendClipboard(clipboard->text);
        } else if (const auto *size = std::get_if<vnc::DesktopSizeEvent>(&event)) {
            sendDesktopSize(size->width, size->height);
        }
    }

    if (refreshRequested.exchange(false) && frameWidth > 0 && frameHeight > 0)
        SendFramebufferUpdateRequest(client, 0, 0, frameWidth, frameHeight, FALSE);
}

void VncClientWorker::sendClipboard(const QString &text)
{
    if (!clipboardEnabled)
        return;
    if (const std::optional<QByteArray> cutText = vnc::cutTextFromClipboard(text))
        SendClientCutText(client, const_cast<char *>(cutText->constData()), int(cutText->size()));
    else
        emit status(QStringLiteral("Local clipboard text too long for the server (over %1 "
                                   "bytes); not sent")
                        .arg(vnc::kMaxCutTextBytes));
}

void VncClientWorker::sendDesktopSize(int width, int height)
{
    if (desktopResizeRefusedTold || frameWidth <= 0 || frameHeight <= 0)
        return;
    // Only a server that has told its screen layout (ExtendedDesktopSize) takes a new one.
    if (client->screen.width == 0 && client->screen.height == 0) {
        refuseDesktopSize(QStringLiteral(
            "The server cannot resize its desktop to the window; the picture is scaled."));
        return;
    }
    width = std::clamp(width, 1, kMaxFrameSide);
    height = std::clamp(height, 1, kMaxFrameSide);
    const std::uint16_t screenWidth = rfbClientSwap16IfLE(std::uint16_t(width));
    const std::uint16_t screenHeight = rfbClientSwap16IfLE(std::uint16_t(height));
    if (client->screen.width == screenWidth && client->screen.height == screenHeight)
        return;
    // The one screen the server told, at the new size. Written here rather than with the
    // library's SendExtDesktopSize, which leaves the padding undefined and asks for an update of
    // the new size before the server has it: Xvnc ignored such requests, or closed the
    // connection over them.
    rfbSetDesktopSizeMsg message{};
    message.type = rfbSetDesktopSize;
    message.width = screenWidth;
    message.height = screenHeight;
    message.numberOfScreens = 1;
    rfbExtDesktopScreen screen = client->screen;
    screen.x = 0;
    screen.y = 0;
    screen.width = screenWidth;
    screen.height = screenHeight;
    char bytes[sz_rfbSetDesktopSizeMsg + sz_rfbExtDesktopScreen];
    std::memcpy(bytes, &message, sz_rfbSetDesktopSizeMsg);
    std::memcpy(bytes + sz_rfbSetDesktopSizeMsg, &screen, sz_rfbExtDesktopScreen);
    emit status(QStringLiteral("Asking the server for a desktop of %1x%2").arg(width).arg(height));
    if (!WriteToRFBServer(client, bytes, sizeof bytes))
        return;
    // Not asked again for this size. Whether the server takes it shows in the frames: the
    // library does not pass its answer on, nor tell it from the layout sent with full updates.
    client->screen.width = screenWidth;
    client->screen.height = screenHeight;
}

void VncClientWorker::refuseDesktopSize(const QString &reason)
{
    if (std::exchange(desktopResizeRefusedTold, true))
        return;
    emit status(reason);
    emit desktopResizeRefused(reason);
}

// --- Connection set-up ---------------------------------------------------------------------

// The session's own callbacks on a record the connector made.
void VncClientWorker::prepareClient(rfbClient *record, const domain::VncSettings &settings)
{
    client = record;
    rfbClientSetClientData(record, const_cast<char *>(kClientDataTag), this);
    record->MallocFrameBuffer = onMallocFrameBuffer;
    record->GotFrameBufferUpdate = onFrameBufferUpdate;
    record->FinishedFrameBufferUpdate = onFinishedFrameBufferUpdate;
    libraryRectBegins = record->SoftCursorLockArea;
    record->SoftCursorLockArea = onRectBegins;
    libraryCopyRect = record->GotCopyRect;
    record->GotCopyRect = onCopyRect;
    libraryFillRect = record->GotFillRect;
    record->GotFillRect = onFillRect;
    record->GotCursorShape = onCursorShape;
    clipboardEnabled = !settings.disableClipboard;
    record->GotXCutText = clipboardEnabled ? onGotCutText : nullptr;
    remoteCursorEnabled = settings.useRemoteCursor;
    automaticQualityWanted = settings.useQualityPreset && settings.automaticQuality;
}

void VncClientWorker::onGotCutText(rfbClient *client, const char *text, int length)
{
    noThrow([client, text, length] {
        VncClientWorker *worker = workerOf(client);
        if (!worker || !worker->clipboardEnabled)
            return;
        if (const std::optional<QString> clipboard = vnc::clipboardFromCutText(text, length))
            emit worker->clipboardTextReceived(*clipboard);
        else
            emit worker->status(
                QStringLiteral("Server clipboard text too long (%1 bytes); not taken").arg(length));
    });
}

// --- Frame buffer and cursor ----------------------------------------------------------------

rfbBool VncClientWorker::onMallocFrameBuffer(rfbClient *client)
{
    return noThrow<rfbBool>(FALSE, [client]() -> rfbBool {
        VncClientWorker *worker = workerOf(client);
        if (!worker) {
            if (tActiveWorker)
                tActiveWorker->handleLibraryLog(
                    QStringLiteral("MallocFrameBuffer callback missing worker context"), true);
            return FALSE;
        }
        if (worker->libraryRequestHeld)
            worker->fullRequestHeld = true;
        return worker->allocateFrameBuffer() ? TRUE : FALSE;
    });
}

bool VncClientWorker::allocateFrameBuffer()
{
    const int width = client->width;
    const int height = client->height;
    const int pixelBytes = std::max(1, client->format.bitsPerPixel / 8);
    if (width <= 0 || height <= 0)
        return false;
    if (width > kMaxFrameSide || height > kMaxFrameSide ||
        qint64(width) * qint64(height) > kMaxFramePixels) {
        handleLibraryLog(QStringLiteral("Remote desktop size %1x%2 exceeds the supported maximum "
                                        "of %3 pixels a side and %4 pixels in all")
                             .arg(width)
                             .arg(height)
                             .arg(kMaxFrameSide)
                             .arg(kMaxFramePixels),
                         true);
        return false;
    }

    const bool intoFrames = vnc::conversionKeepsColourBytes(pixelBytes, layoutOf(client->format));
    // Servers announce the desktop size again with their first update: the frame stays.
    if (width == frameWidth && height == frameHeight && pixelBytes == bytesPerPixel &&
        intoFrames == decodesIntoFrames && pool.hasTarget())
        return true;

    // The old frames go first (their holders keep them): two desktops' worth is never held. A
    // failure ends the session, so nothing needs them any more.
    releaseFrames();
    client->frameBuffer = nullptr;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    // The usual 32-bit format is decoded straight into the frames: no copy of the picture is
    // held, and no pass over it is made, besides the library's own.
    std::vector<std::uint8_t> raw;
    bool allocated = false;
    try {
        if (!intoFrames)
            raw.assign(pixels * std::size_t(pixelBytes), 0);
        allocated = pool.reset(QSize(width, height));
    } catch (const std::bad_alloc &) {
        pool.clear();
    }
    if (!allocated) {
        handleLibraryLog(
            QStringLiteral("Not enough memory for a %1x%2 framebuffer").arg(width).arg(height),
            true);
        return false;
    }

    rawFrame.swap(raw);
    decodesIntoFrames = intoFrames;
    frameWidth = width;
    frameHeight = height;
    bytesPerPixel = pixelBytes;
    client->frameBuffer =
        decodesIntoFrames ? reinterpret_cast<std::uint8_t *>(pool.targetPixels()) : rawFrame.data();
    emit status(QStringLiteral("Framebuffer allocated: %1x%2").arg(frameWidth).arg(frameHeight));
    return true;
}

// The frame handed out last, shown by a receiver that reads it under the frame lock, can take the
// next message while the screen does not move, also before it has been shown: like updates that
// wait for a frame on its way, the message then renews the picture that goes next. Moving pictures
// keep two frames: each is shown as it came, and the receiver never waits for the worker.
bool VncClientWorker::mayDecodeInPlace() const
{
    const bool moving = largeUpdatesInRow >= kMovingLargeUpdates && lastLargeUpdate.isValid() &&
                        lastLargeUpdate.elapsed() < kBusyScreenMs;
    return frameLock && !moving && !decodeFailureSeen && pool.canWriteInPlace();
}

// Called before every message: the library may write pixels while it handles one, and never into
// a frame that has been handed out (but for the last one, under the frame lock).
bool VncClientWorker::ensureDecodeTarget()
{
    if (pool.hasTarget() || frameWidth <= 0 || frameHeight <= 0)
        return true;
    if (!pool.chooseTarget(mayDecodeInPlace())) {
        handleLibraryLog(QStringLiteral("Not enough memory for a %1x%2 framebuffer")
                             .arg(frameWidth)
                             .arg(frameHeight),
                         true);
        return false;
    }
    if (decodesIntoFrames)
        client->frameBuffer = reinterpret_cast<std::uint8_t *>(pool.targetPixels());
    return true;
}

void VncClientWorker::onFrameBufferUpdate(rfbClient *client, int x, int y, int w, int h)
{
    noThrow([=] {
        VncClientWorker *worker = workerOf(client);
        if (!worker)
            return;
        // An empty rectangle (Xvnc sends one with its first update) changes no pixel: it must
        // not hand out the still black frame before the picture has come.
        if (w <= 0 || h <= 0)
            return;
        worker->noteDecoded(QRect(x, y, w, h));
    });
}

void VncClientWorker::noteDecoded(const QRect &rect)
{
    // A rectangle the library wrote as one solid fill (Tight's fills, a background without
    // subrectangles) is opaque already.
    const bool filledOpaque = fillsSinceDecoded == 1 && lastFill == rect;
    fillsSinceDecoded = 0;
    lastFill = QRect();
    const bool undecodable = std::exchange(rectUndecodable, false);
    const QRect changed = rect & QRect(0, 0, frameWidth, frameHeight);
    if (changed.isEmpty() || !pool.hasTarget())
        return;
    if (undecodable) {
        // Whatever the library left there is not the server's picture.
        updateUndecodable = true;
        undecodedRegion += changed;
        pool.noteWritten(changed);
        return;
    }
    undecodedRegion -= changed;
    QRgb *pixels = pool.targetPixels();
    if (decodesIntoFrames) {
        // Decoded in place: the pixels only need their alpha byte.
        if (!filledOpaque) {
            for (int y = changed.top(); y <= changed.bottom(); ++y)
                vnc::makeOpaque(pixels + std::size_t(y) * std::size_t(frameWidth) + changed.left(),
                                std::size_t(changed.width()));
        }
    } else if (!vnc::convertRectToRgb32(rawFrame.data(), rawFrame.size(), pixels,
                                        std::size_t(frameWidth) * std::size_t(frameHeight),
                                        frameWidth, frameHeight, bytesPerPixel,
                                        layoutOf(client->format), changed.x(), changed.y(),
                                        changed.width(), changed.height())) {
        handleLibraryLog(QStringLiteral("Failed to convert VNC framebuffer update"), true);
        return;
    }
    pool.noteWritten(changed);
    areaOfUpdate += qint64(changed.width()) * changed.height();
}

// Called before each rectangle's pixels are read (the library's hook for a cursor it draws
// itself), also for one that copies.
void VncClientWorker::onRectBegins(rfbClient *client, int x, int y, int w, int h)
{
    noThrow([=] {
        VncClientWorker *worker = workerOf(client);
        if (!worker)
            return;
        if (worker->libraryRectBegins)
            worker->libraryRectBegins(client, x, y, w, h);
        worker->updateBegins();
    });
}

// A copy within the frame reads pixels the update may not have brought into the target yet.
void VncClientWorker::onCopyRect(rfbClient *client, int sourceX, int sourceY, int w, int h, int x,
                                 int y)
{
    noThrow([=] {
        VncClientWorker *worker = workerOf(client);
        if (!worker || !worker->libraryCopyRect)
            return;
        if (worker->decodesIntoFrames)
            worker->pool.takePending(QRegion(sourceX, sourceY, w, h));
        // A copy of a broken part is broken too.
        if (worker->undecodedRegion.intersects(QRect(sourceX, sourceY, w, h)))
            worker->rectUndecodable = true;
        worker->libraryCopyRect(client, sourceX, sourceY, w, h, x, y);
    });
}

// Solid areas (Tight's fills, hextile and RRE backgrounds) are common enough that the library's
// one pixel at a time shows in the profile.
void VncClientWorker::onFillRect(rfbClient *client, int x, int y, int w, int h,
                                 std::uint32_t colour)
{
    noThrow([=] {
        VncClientWorker *worker = workerOf(client);
        if (!worker)
            return;
        const QRect area(x, y, w, h);
        ++worker->fillsSinceDecoded;
        // Anything else, and a rectangle outside the frame (which the library refuses and
        // logs), stays with the library.
        if (!worker->decodesIntoFrames || !worker->pool.hasTarget() || area.isEmpty() ||
            !QRect(0, 0, worker->frameWidth, worker->frameHeight).contains(area)) {
            worker->lastFill = QRect();
            if (worker->libraryFillRect)
                worker->libraryFillRect(client, x, y, w, h, colour);
            return;
        }
        worker->lastFill = area;
        QRgb *pixels = worker->pool.targetPixels();
        for (int row = area.top(); row <= area.bottom(); ++row)
            vnc::fillOpaque(pixels + std::size_t(row) * std::size_t(worker->frameWidth) + x,
                            std::size_t(w), colour);
    });
}

void VncClientWorker::onFinishedFrameBufferUpdate(rfbClient *client)
{
    noThrow([=] {
        if (VncClientWorker *worker = workerOf(client)) {
            // The library has passed its request by; a repair below asks for itself.
            worker->endAskingAhead();
            if (worker->areaOfUpdate * kLargeUpdateShare >=
                qint64(worker->frameWidth) * worker->frameHeight) {
                const bool soonAfterLast = worker->lastLargeUpdate.isValid() &&
                                           worker->lastLargeUpdate.elapsed() < kBusyScreenMs;
                worker->largeUpdatesInRow = soonAfterLast ? worker->largeUpdatesInRow + 1 : 1;
                worker->lastLargeUpdate.start();
            }
            worker->areaOfUpdate = 0;
            worker->repairUndecoded();
            worker->publishFrame();
        }
    });
}

// After an update with a rectangle that could not be decoded: the whole screen is asked for
// again (said once a session), and the target waits for it. A server whose answers cannot be
// decoded either ends the session after a few tries.
void VncClientWorker::repairUndecoded()
{
    if (!std::exchange(updateUndecodable, false)) {
        if (undecodedRegion.isEmpty() && std::exchange(repairRequests, 0) > 0) {
            // Repaired: a later end is not the decoder's fault.
            sessionLines.erase(std::remove_if(sessionLines.begin(), sessionLines.end(),
                                              [](const QString &line) {
                                                  return line.startsWith(
                                                      QLatin1String("ZRLE decoding failed"));
                                              }),
                               sessionLines.end());
        }
        return;
    }
    decodeFailureSeen = true;
    if (++repairRequests > kMostRepairRequests) {
        undecodableStream = true;
        return;
    }
    if (!std::exchange(undecodableTold, true))
        emit status(QStringLiteral("Part of a screen update could not be decoded; asking the "
                                   "server for the whole screen again"));
    SendFramebufferUpdateRequest(client, 0, 0, frameWidth, frameHeight, FALSE);
}

// Hands the target out as the new frame, unless the previous one is still on its way; then the
// loop sends it once that has been delivered, and the target takes further updates meanwhile.
void VncClientWorker::publishFrame()
{
    if (!pool.isDirty() || !pool.hasTarget() || frameWidth <= 0 || frameHeight <= 0)
        return;
    if (!undecodedRegion.isEmpty())
        return;
    if (wake->inFlight.load(std::memory_order_acquire) != 0)
        return;
    vnc::FramePool::HandOut frame = pool.handOut();
    wake->inFlight.store(frame.id, std::memory_order_release);
    emit frameReady(frame.image, frame.changed, frame.id);
}

void VncClientWorker::onCursorShape(rfbClient *client, int hotX, int hotY, int width, int height,
                                    int bytesPerPixel)
{
    noThrow([=] {
        VncClientWorker *worker = workerOf(client);
        if (!worker || !worker->remoteCursorEnabled)
            return;
        const QImage image = vnc::cursorImage(client->rcSource, client->rcMask, width, height,
                                              bytesPerPixel, layoutOf(client->format));
        if (image.isNull())
            emit worker->remoteCursorChanged(QImage(), 0, 0);
        else
            emit worker->remoteCursorChanged(image, hotX, hotY);
    });
}
