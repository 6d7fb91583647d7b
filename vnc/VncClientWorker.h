#pragma once

#include "domain/SessionProfile.h"
#include "vnc/AutoQuality.h"
#include "vnc/ClientEventQueue.h"
#include "vnc/ConnectionFailure.h"
#include "vnc/FramePool.h"
#include "vnc/LinkMeter.h"
#include "vnc/SocketInterrupter.h"
#include "vnc/VncConnector.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// libvncclient's client record; its definition stays in the .cpp.
struct _rfbClient;

// Runs one RFB session with libvncclient on the thread it lives on. start() blocks that thread
// for the whole session and never returns to its event loop in between; everything the session
// has to tell leaves through the signals (emitted on the worker's thread, meant for queued
// connections). Between messages the thread sleeps until the server sends data or one of
// stop(), requestRefresh(), sendPointerEvent() and sendKeyEvent() wakes it; these may be called
// directly from any thread while start() runs: they only touch atomic flags, the locked input
// queue and a wake-up descriptor. Input reaches the server in the order it was given. A worker runs
// one session; make a new one for the next connection. The thread that creates the worker needs an
// event loop: it paces the frames (see frameReady).
class VncClientWorker : public QObject
{
    Q_OBJECT

public:
    explicit VncClientWorker(QObject *parent = nullptr);
    ~VncClientWorker() override;

    // For a receiver that shows frames at its own pace: a delivered frame stays on its way until
    // the receiver calls frameShown() with its id, so it is never replaced by a newer one before
    // it was seen (with a frame lock, small updates may renew its pixels meanwhile). Set before
    // start().
    void setPacedDelivery(bool paced);
    // The frame with this id has been shown (or deliberately put aside); any thread.
    void frameShown(quint64 id);
    // For a receiver that reads the pixels of the frames it is given only while it holds lock:
    // while the screen is not moving, a message may then be decoded into the frame handed out
    // last, under the lock, rather than into a second frame. A still or typing screen then costs
    // one frame, not two. Set before start().
    void setFrameLock(std::shared_ptr<QMutex> lock);
    // While the server sends nothing for intervalMs, it is asked for one pixel; an answer that
    // has not come within answerMs more is told by serverAnsweringChanged. 0 turns it off. Set
    // before start().
    void setKeepAlive(int intervalMs, int answerMs);
    static constexpr int kKeepAliveIntervalMs = 3000;
    static constexpr int kKeepAliveAnswerMs = 10000;
    // Holds local input back (any thread); start() takes the first value from the settings.
    void setViewOnly(bool enabled);

signals:
    // The whole remote screen (RGB32) once per complete framebuffer update, the part of it that
    // differs from the frame handed out before (the whole frame for the first one and after a
    // desktop resize), and the frame's id for frameShown(). The frame is a read-only image over
    // the worker's pixels; the worker writes into it again only once the receiver has dropped
    // every copy of it, but for the one handed out last, under the frame lock (see
    // setFrameLock()). At most one frame is on its
    // way: until the thread that created the worker has delivered it (with paced delivery: until
    // frameShown()), later updates only renew the picture that goes next. While updates that
    // change much of the screen come, the next one is read only once the frame on its way is
    // delivered, so that the server merges what changes meanwhile. A receiver that lets go of a
    // frame soon after the next one reaches it spares the worker a third frame.
    void frameReady(const QImage &frame, const QRegion &changed, quint64 frameId);
    // ARGB32 cursor shape and hot spot; a null image with 0, 0 means there is no usable shape.
    void remoteCursorChanged(const QImage &cursor, int hotX, int hotY);
    // Progress and library log lines for the session log.
    void status(const QString &message);
    // The server asks for a password or user credentials during the set-up.
    void authenticating();
    // True once the session is set up, false when its loop has ended.
    void connectedChanged(bool connected);
    // Setting the session up failed; not emitted when a stop ended the set-up.
    void failed(const vnc::ConnectionFailure &failure);
    // The running session ended by itself (not through stop()), with the reason for the user.
    void sessionEnded(const QString &reason);
    // start() is about to return; once for every call of start().
    void finished();
    // Text the server put on its clipboard; never emitted when the settings turn clipboard
    // sharing off.
    void clipboardTextReceived(const QString &text);
    // The server cannot take a desktop size (requestDesktopSize()): it has told no screen
    // layout. A sentence for the user, once per session.
    void desktopResizeRefused(const QString &reason);
    // The connected server has stopped answering (false), or answers again (true).
    void serverAnsweringChanged(bool answering);

public slots:
    // Runs one whole session on the calling (the worker's) thread and returns when it has ended.
    // host, port, username and password are already resolved (tunnel endpoint, user fallback).
    void start(const QString &host, int port, const domain::VncSettings &settings,
               const QString &username, const std::optional<QString> &password);
    // Ends the session soon whatever the server does: it also cuts the connection, so a read
    // that waits for a slow server returns at once. Only the connect itself and the server's
    // first greeting are bounded by the connect time-out instead.
    void stop();
    // Asks the server for a full, non-incremental update of the whole screen.
    void requestRefresh();
    void sendPointerEvent(int x, int y, int buttonMask);
    void sendKeyEvent(quint32 keySym, bool pressed);
    // Puts text on the server's clipboard (only the newest text waits); nothing when the
    // settings turn clipboard sharing off.
    void sendClipboardText(const QString &text);
    // Asks the server to resize its desktop (only the newest size waits). A server that cannot
    // (no ExtendedDesktopSize) is reported by desktopResizeRefused; one that refuses keeps
    // sending frames of its old size.
    void requestDesktopSize(const QSize &size);
    // Takes one library log line; error lines are quoted by the failure message. Worker thread.
    void handleLibraryLog(const QString &line, bool isError);

private:
    // How a call of start() ends: a failed set-up, or the line and reason of a session that
    // ended by itself (none after a stop), and whether it was connected.
    struct SessionEnd {
        std::optional<vnc::ConnectionFailure> failure;
        std::optional<QString> endLine;
        bool wasConnected = false;
    };

    void prepareClient(_rfbClient *record, const domain::VncSettings &settings);
    void finish(const SessionEnd &end);
    void releaseClient();
    void releaseFrames();
    // The status line of a session that ended by itself; nothing after a stop.
    std::optional<QString> runSessionLoop();
    int waitForServerOrWakeUp(bool watchServer, int timeoutMs);
    std::optional<int> keepAliveDueInMs(const QElapsedTimer &sinceMessage) const;
    void keepAlive(const QElapsedTimer &sinceMessage);
    void processPendingClientEvents();
    void sendClipboard(const QString &text);
    void sendDesktopSize(int width, int height);
    void refuseDesktopSize(const QString &reason);
    bool allocateFrameBuffer();
    bool mayDecodeInPlace() const;
    bool ensureDecodeTarget();
    void noteDecoded(const QRect &rect);
    void repairUndecoded();
    void publishFrame();
    void followLink();
    void sendQualityChoice(std::optional<double> bitsPerSecond);
    bool asksAhead() const;
    void updateBegins();
    void endAskingAhead();

    // libvncclient callbacks; each finds its worker through the record's client data.
    static std::int8_t onMallocFrameBuffer(_rfbClient *client);
    static void onFrameBufferUpdate(_rfbClient *client, int x, int y, int w, int h);
    static void onFinishedFrameBufferUpdate(_rfbClient *client);
    static void onRectBegins(_rfbClient *client, int x, int y, int w, int h);
    static void onCopyRect(_rfbClient *client, int sourceX, int sourceY, int w, int h, int x,
                           int y);
    static void onFillRect(_rfbClient *client, int x, int y, int w, int h, std::uint32_t colour);
    static void onCursorShape(_rfbClient *client, int hotX, int hotY, int width, int height,
                              int bytesPerPixel);
    static void onGotCutText(_rfbClient *client, const char *text, int length);

    struct WakeChannel;

    _rfbClient *client = nullptr;
    // libvncclient decodes straight into the pool's target, which is handed out once the update
    // is complete; before the next message the pool chooses the next target.
    vnc::FramePool pool;
    // The library's own copy of a rectangle, used once the target has what it copies from.
    void (*libraryCopyRect)(_rfbClient *, int, int, int, int, int, int) = nullptr;
    // The library's hook before each rectangle is read (a no-op unless it draws the cursor).
    void (*libraryRectBegins)(_rfbClient *, int, int, int, int) = nullptr;
    // The library's fill, one pixel at a time; the worker's own fills the frames it decodes into.
    void (*libraryFillRect)(_rfbClient *, int, int, int, int, std::uint32_t) = nullptr;
    // With a receiver that locks its reads: taken while a message is decoded into the frame
    // handed out last.
    std::shared_ptr<QMutex> frameLock;
    // The fills since the last decoded rectangle: one that covered all of it left it opaque.
    QRect lastFill;
    int fillsSinceDecoded = 0;
    // Only for pixel formats other than RGB32 with its colour bytes in place: the library decodes
    // into this, and each decoded rectangle is converted into the target.
    std::vector<std::uint8_t> rawFrame;
    bool decodesIntoFrames = true;
    // Pixels the update being decoded has changed (each rectangle counted once), and when the
    // last large one came.
    qint64 areaOfUpdate = 0;
    QElapsedTimer lastLargeUpdate;
    // Large updates that each came soon after the one before.
    int largeUpdatesInRow = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    int bytesPerPixel = 4;
    bool remoteCursorEnabled = false;
    // On a slow link the next update is asked for as soon as one begins to arrive, and the
    // library's own request after it is held back: the server encodes the next update while
    // this one is on the wire. Worker's thread only.
    // The message being read has had a rectangle.
    bool rectSeenInMessage = false;
    // The library's request at the end of the update being read is held back, and whether a
    // new frame buffer meanwhile owes the server a request for the whole screen.
    bool libraryRequestHeld = false;
    bool fullRequestHeld = false;
    // The automatic quality of the running session, none with a fixed one, and what it measures.
    bool automaticQualityWanted = false;
    std::optional<vnc::AutoQuality> autoQuality;
    vnc::LinkMeter linkMeter;
    QElapsedTimer sessionClock;
    // Sets the session up; kept until the session's record is released.
    std::unique_ptr<vnc::VncConnector> connector;
    bool settingUp = false;
    // The library's last lines of the running session: why it ended.
    QStringList sessionLines;
    // The library reports a rectangle it could not decode (ZRLE) only in its log, and goes on
    // with the next one: the rectangle being decoded is broken.
    bool rectUndecodable = false;
    // The message being handled has a rectangle that could not be decoded.
    bool updateUndecodable = false;
    // Parts of the target written by a rectangle that could not be decoded, or the whole target
    // after a message that ended half-way. The target is not handed out while there are any.
    QRegion undecodedRegion;
    // Full refreshes asked for since the last update that was decoded in full.
    int repairRequests = 0;
    bool undecodableTold = false;
    // Once an update could not be decoded, the frame shown is not decoded into any more.
    bool decodeFailureSeen = false;
    // The server sends nothing that can be decoded any more, however often it is asked.
    bool undecodableStream = false;
    std::atomic<bool> viewOnly{false};
    SocketInterrupter interrupter;

    // Shared with deliveries still queued when the worker goes.
    std::shared_ptr<WakeChannel> wake;
    // Lives in the creating thread; frames count as delivered when it sees them.
    QObject *frameDelivery = nullptr;
    bool pacedDelivery = false;
    QMetaObject::Connection delivery;
    std::atomic<bool> stopRequested{false};
    // The session loop sleeps in its own wait, which the wake-up descriptor ends: a stop then
    // needs no cut of the socket, and what is queued (key releases) can still go out.
    std::atomic<bool> asleepInOwnWait{false};
    std::atomic<bool> refreshRequested{false};
    // Pointer, key and clipboard input, one queue so that its order holds.
    vnc::ClientEventQueue input;
    // From the settings of the running session; read on the worker's thread only.
    bool clipboardEnabled = false;
    int keepAliveIntervalMs = kKeepAliveIntervalMs;
    int keepAliveAnswerMs = kKeepAliveAnswerMs;
    // The request now waiting for its answer; worker's thread only.
    QElapsedTimer keepAliveSent;
    // The server has been told not to answer (serverAnsweringChanged(false)).
    bool serverSilent = false;
    // The server cannot resize its desktop, and has been said so; worker's thread only.
    bool desktopResizeRefusedTold = false;
};
