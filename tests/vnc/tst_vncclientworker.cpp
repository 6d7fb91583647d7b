#include "LoopbackSockets.h"
#include "RfbTestServer.h"
#include "ScriptedRfbServer.h"
#include "TestProfiles.h"
#include "TestRepeater.h"
#include "WorkerRun.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QTest>

#include <rfb/rfbclient.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <vector>

// libvncclient's MS-Logon encryption; exported by the library but not declared in its header.
extern "C" void rfbClientEncryptBytes2(unsigned char *where, const int length, unsigned char *key);

using namespace testnet;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
// Eight characters, the most that VNC authentication takes into account.
const QByteArray kPassword = "secret12";

// Compares prefixes because many lines end in text that varies, such as a socket number or a
// reason. Returns the first match, or -1.
int indexOf(const QStringList &lines, const QString &prefix)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).startsWith(prefix))
            return i;
    return -1;
}

// Finds the first event of a kind; an empty text matches any event of that kind. For Connected
// this is the report of the connection being made, since the one for its end comes later.
// Comparing two indexes shows which event came first.
int eventIndex(const WorkerRun &run, WorkerRun::Event::Kind kind, const QString &text = QString())
{
    for (int i = 0; i < run.events.size(); ++i)
        if (run.events.at(i).kind == kind && (text.isEmpty() || run.events.at(i).text == text))
            return i;
    return -1;
}

// Answers the client's ClientInit with a small desktop and keeps the connection open.
void finishHandshake(int socket)
{
    // ClientInit is a single byte. If it does not come within three seconds, ok stays false and
    // nothing is sent. Draining afterwards matters: returning at once would end the script while
    // the client still expects a session.
    bool ok = false;
    readExactly(socket, 1, 3000, &ok);
    if (ok && writeAll(socket, ScriptedRfbServer::serverInit(4, 4)))
        drainUntilClosed(socket, 5000);
}

} // namespace

class TestVncClientWorker : public QObject
{
    Q_OBJECT

private slots:
    void normalSessionAndStop();
    void framePixels_data();
    void framePixels();
    void vncPassword_data();
    void vncPassword();
    void userCredentials_data();
    void userCredentials();
    void stopDuringSetUp();
    void queuedInputKeepsItsOrder();
    void modifiedClicksKeepTheirModifierWhileBusy();
    void refreshRequestsFullUpdate();
    void desktopResize();
    void bufferedMessagesOneFrameEach();
    void pacedDeliveryWaitsUntilShown_data();
    void pacedDeliveryWaitsUntilShown();
    void nextUpdateAskedForAsOneArrives_data();
    void nextUpdateAskedForAsOneArrives();
    void stillScreenUsesTheFrameShown_data();
    void stillScreenUsesTheFrameShown();
    void frameShownIsWrittenOnlyUnderTheLock();
    void inputWakesSilentSession();
    void signalDuringTheWaitKeepsTheSession();
    void remoteCursor_data();
    void remoteCursor();
    void serverGoesAway();
    void impossibleDesktopSize_data();
    void impossibleDesktopSize();
    void throughRepeater_data();
    void throughRepeater();
    void badRepeaterText_data();
    void badRepeaterText();
    void highestRepeaterPort();
    void disableEncryption_data();
    void disableEncryption();
    void portOutsideRange_data();
    void portOutsideRange();
    void setUpTimesOut_data();
    void setUpTimesOut();
    void startThroughQueuedMetaCall();
    void libraryLinesReachOnlyTheirWorker();
};

void TestVncClientWorker::normalSessionAndStop()
{
    WorkerRun run;
    RfbTestServer server(64, 48);
    QVERIFY(server.start());

    // A stop request made before start() is discarded by start().
    run.worker()->stop();
    run.start(kHost, server.port(), domain::VncSettings());
    QVERIFY(run.waitForConnected());
    // The connected report comes before the last two of these lines, so waiting for it alone would
    // read the list too early.
    QVERIFY(run.waitFor([&] { return run.ownStatuses().size() >= 8; }));

    const QStringList own = run.ownStatuses();
    QCOMPARE(own.mid(0, 4),
             QStringList({QStringLiteral("Connecting VNC to 127.0.0.1:%1").arg(server.port()),
                          QStringLiteral("VNC connect timeout configured: 15s"),
                          QStringLiteral("Starting primary VNC init handshake..."),
                          QStringLiteral("Framebuffer allocated: 64x48")}));
    // The result -1 does not mean failure here: with a socket, a size and a framebuffer the worker
    // goes on, as the next status line says. The pattern leaves open just the socket number.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^Primary init result=-1, sock=[1-9][0-9]*, width=64, "
                                          "height=48, framebuffer=yes$"))
            .match(own.at(4))
            .hasMatch(),
        qPrintable(own.at(4)));
    QCOMPARE(own.mid(5, 3),
             QStringList({QStringLiteral("Primary init returned -1 but session state is usable; "
                                         "continuing."),
                          QStringLiteral("VNC connection established"),
                          QStringLiteral("Requested full framebuffer refresh")}));

    // The library's own lines come between the start of the handshake and the allocation.
    const QStringList all = run.statuses();
    const int handshake = all.indexOf(QStringLiteral("Starting primary VNC init handshake..."));
    const int allocated = all.indexOf(QStringLiteral("Framebuffer allocated: 64x48"));
    // At least one line must lie between the two; the next check shows that the first of them came
    // from the library.
    QVERIFY(allocated > handshake + 1);
    QVERIFY(all.at(handshake + 1).startsWith(QLatin1String("libvncclient: ")));

    // The connected report belongs exactly between the "continuing" line and the "established"
    // line.
    const int connected = eventIndex(run, WorkerRun::Event::Connected);
    QVERIFY(connected > eventIndex(run, WorkerRun::Event::Status, own.at(5)));
    QVERIFY(connected < eventIndex(run, WorkerRun::Event::Status, own.at(6)));
    QVERIFY(run.waitForFrame(RfbTestServer::patternImage(64, 48)));

    // Counted before the stop, to show that ending a session on request adds no status line.
    const int linesBeforeStop = run.statuses().size();
    run.worker()->stop();
    QVERIFY(run.waitForFinished());
    QCOMPARE(run.statuses().size(), linesBeforeStop);
    // One report for the connection made and one for its end. The order at the end is fixed:
    // disconnected, then finished, so a receiver can treat finished as the last event.
    QCOMPARE(run.count(WorkerRun::Event::Connected), 2);
    QCOMPARE(run.events.at(run.events.size() - 2).kind, WorkerRun::Event::Connected);
    QCOMPARE(run.events.at(run.events.size() - 2).connected, false);
    QCOMPARE(run.events.last().kind, WorkerRun::Event::Finished);
    QCOMPARE(run.count(WorkerRun::Event::Failed), 0);
}

void TestVncClientWorker::framePixels_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("encodings");

    // Four depths with two encoding lists each give eight rows. Raw carries the pixels as they
    // are; the profile's default list lets the server choose among its encodings.
    for (int depth : {32, 24, 16, 8}) {
        QTest::addRow("depth %d, raw", depth) << depth << QStringLiteral("raw");
        QTest::addRow("depth %d, profile encodings", depth)
            << depth << domain::VncSettings().encodings;
    }
}

void TestVncClientWorker::framePixels()
{
    QFETCH(int, depth);
    QFETCH(QString, encodings);

    WorkerRun run;
    RfbTestServer server(40, 24);
    QVERIFY(server.start());
    domain::VncSettings settings = exactColourSettings();
    settings.requestedDepth = depth;
    settings.encodings = encodings;
    run.start(kHost, server.port(), settings);

    QVERIFY(run.waitForConnected());
    // The same image is expected at every depth, and in the same format, so the requested depth
    // must not show in the delivered frame.
    QVERIFY2(run.waitForFrame(RfbTestServer::patternImage(40, 24)),
             qPrintable(run.statuses().join(QLatin1Char('\n'))));
    QCOMPARE(run.lastFrame.format(), QImage::Format_RGB32);
}

void TestVncClientWorker::vncPassword_data()
{
    // The optional separates no password (nullopt) from an empty one, which is a value.
    QTest::addColumn<std::optional<QString>>("password");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<vnc::FailureKind>("failure");
    QTest::addColumn<int>("attempts");

    // The failure kind in this row is a filler: the test returns on success before it looks at it.
    QTest::newRow("right password") << std::optional<QString>(QString::fromLatin1(kPassword))
                                    << true << vnc::FailureKind::Other << 1;
    QTest::newRow("wrong password") << std::optional<QString>(QStringLiteral("nope")) << false
                                    << vnc::FailureKind::AuthenticationFailed << 1;
    // The library never sends an empty password.
    QTest::newRow("empty password")
        << std::optional<QString>(QString()) << false << vnc::FailureKind::PasswordRequired << 0;
    // Nothing is sent: the tab asks the user instead.
    QTest::newRow("no stored password")
        << std::optional<QString>() << false << vnc::FailureKind::PasswordRequired << 0;
}

void TestVncClientWorker::vncPassword()
{
    QFETCH(std::optional<QString>, password);
    QFETCH(bool, connects);
    QFETCH(vnc::FailureKind, failure);
    QFETCH(int, attempts);

    WorkerRun run;
    RfbTestServer server(32, 16, kPassword);
    QVERIFY(server.start());
    // The user name is empty, since this kind of login asks for a password only.
    run.start(kHost, server.port(), exactColourSettings(), QString(), password);

    if (connects) {
        QVERIFY(run.waitForConnected());
        QVERIFY(run.waitForFrame(RfbTestServer::patternImage(32, 16)));
        // A login that works must do so on the first attempt, without a retry that the user would
        // not notice.
        QCOMPARE(indexOf(run.statuses(), QStringLiteral("Primary init failed")), -1);
        QCOMPARE(server.authenticationAttempts(), attempts);
        return;
    }
    QVERIFY(run.waitForFinished());
    const QStringList own = run.ownStatuses();
    // Unlike the -1 of a usable session, the result 0 comes with no socket, so there is nothing to
    // continue with.
    QVERIFY(indexOf(own, QStringLiteral("Primary init result=0, sock=-1")) >= 0);
    // No compatibility attempt after a login: it would be one more failed login.
    QCOMPARE(indexOf(own, QStringLiteral("Primary init failed, retrying")), -1);
    QVERIFY(!own.contains(QStringLiteral("Starting fallback VNC init handshake...")));
    // The server's own count confirms it: one attempt for a wrong password, none when nothing was
    // sent.
    QCOMPARE(server.authenticationAttempts(), attempts);
    QCOMPARE(run.failureDetails.size(), 1);
    // The kind is what a caller can act on; the message must be the sentence that belongs to that
    // kind.
    QCOMPARE(run.failureDetails.first().kind, failure);
    QCOMPARE(run.failureDetails.first().message, vnc::failureSentence(failure));
    // Tells the caller that asking for a password is enough.
    QVERIFY(!run.failureDetails.first().needsUsername);
    QVERIFY(indexOf(own, QStringLiteral("Unable to initialize VNC client connection (")) >= 0);
    QCOMPARE(run.count(WorkerRun::Event::Connected), 0);
    QCOMPARE(run.events.last().kind, WorkerRun::Event::Finished);
    // Goes through all lines, the library's as well as the worker's own.
    for (const QString &line : run.statuses())
        QVERIFY2(!line.contains(kPassword), "the password must never reach the log");
}

void TestVncClientWorker::userCredentials_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<std::optional<QString>>("password");
    QTest::addColumn<QByteArray>("expectedPassword");

    QTest::newRow("user and password")
        << QStringLiteral("alice") << std::optional<QString>(QStringLiteral("s3cret"))
        << QByteArray("s3cret");
    // Asked for instead of sent empty.
    QTest::newRow("no stored password")
        << QStringLiteral("bob") << std::optional<QString>() << QByteArray();
}

void TestVncClientWorker::userCredentials()
{
    QFETCH(QString, username);
    QFETCH(std::optional<QString>, password);
    QFETCH(QByteArray, expectedPassword);

    // An MS-Logon server (RFB 3.3 style, the security type as a 32-bit number). Its Diffie-Hellman
    // answer 1 makes the shared key 1, so the credentials can be checked by encrypting the
    // expected ones the same way.
    std::mutex mutex;
    // Declared before the server, so they outlive the script that holds references to them.
    QByteArray receivedUser;
    QByteArray receivedPassword;
    WorkerRun run;
    ScriptedRfbServer server(
        [&](int socket, int) {
            if (!ScriptedRfbServer::exchangeVersion(socket, "RFB 003.003\n"))
                return;
            // The security type, then three 64-bit numbers with the high half first: the generator
            // 2, the modulus and the server's answer 1. The client raises that answer to its own
            // secret power, and 1 to any power is 1, so the key is known without knowing the
            // secret.
            const QByteArray challenge = u32(0xFFFFFFFAu) + u32(0) + u32(2) + u32(0xFFFFFFFFu) +
                                         u32(0xFFFFFFC5u) + u32(0) + u32(1);
            bool ok = writeAll(socket, challenge);
            // The client's public number. It is read to reach the credentials behind it and then
            // dropped, because the key does not depend on it.
            if (ok)
                readExactly(socket, 8, 3000, &ok);
            // User name and password come as blocks of fixed size, 256 and 64 bytes. A failed read
            // clears ok, which skips the later reads and leaves their results empty.
            const QByteArray user = ok ? readExactly(socket, 256, 3000, &ok) : QByteArray();
            const QByteArray pass = ok ? readExactly(socket, 64, 3000, &ok) : QByteArray();
            {
                // The lock covers just the two assignments. Holding it through finishHandshake()
                // would block the test for as long as the connection stays open.
                std::lock_guard<std::mutex> lock(mutex);
                receivedUser = user;
                receivedPassword = pass;
            }
            // Four zero bytes are the security result "OK"; the client goes on to ClientInit only
            // after them.
            if (ok && writeAll(socket, u32(0)))
                finishHandshake(socket);
        },
        2);
    QVERIFY(server.start());
    run.start(kHost, server.port(), domain::VncSettings(), username, password);

    if (!password) {
        QVERIFY(run.waitForFinished());
        // One failure and one connection: the worker asks for the credentials and does not try
        // again without them.
        QCOMPARE(run.failureDetails.size(), 1);
        QCOMPARE(run.failureDetails.first().kind, vnc::FailureKind::PasswordRequired);
        // This login needs both parts, so the caller has to ask for a user name too, even though
        // one was given.
        QVERIFY(run.failureDetails.first().needsUsername);
        QCOMPARE(server.connectionsAccepted(), 1);
        std::lock_guard<std::mutex> lock(mutex);
        QVERIFY(receivedUser.isEmpty());
        return;
    }
    QVERIFY2(run.waitForConnected(), qPrintable(run.statuses().join(QLatin1Char('\n'))));
    // Repeats the client's side: the text at the start of a block filled up with zeros, encrypted
    // in place under the key 1, written as eight bytes with the lowest last. The text must fit the
    // block, as memcpy does not check it.
    const auto encrypted = [](const QByteArray &text, int size) {
        QByteArray block(size, '\0');
        std::memcpy(block.data(), text.constData(), std::size_t(text.size()));
        unsigned char key[8] = {0, 0, 0, 0, 0, 0, 0, 1};
        rfbClientEncryptBytes2(reinterpret_cast<unsigned char *>(block.data()), size, key);
        return block;
    };
    // Both values are there by now: the script stores them before it sends the result that lets
    // the client connect.
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(receivedUser, encrypted(username.toLatin1(), 256));
    QCOMPARE(receivedPassword, encrypted(expectedPassword, 64));
}

void TestVncClientWorker::stopDuringSetUp()
{
    // Holds the script back before its security result, which keeps the client in the middle of
    // its set-up.
    std::atomic<bool> proceed{false};
    WorkerRun run;
    ScriptedRfbServer server(
        [&](int socket, int) {
            bool ok = ScriptedRfbServer::exchangeVersion(socket) &&
                      writeAll(socket, u8(1) + u8(1)); // one security type: None
            // The client answers with the security type it chose; with one on offer the value does
            // not matter.
            if (ok)
                readExactly(socket, 1, 3000, &ok);
            // The deadline ends the loop after three seconds even if the test has failed and never
            // sets the flag.
            QDeadlineTimer deadline(3000);
            while (ok && !proceed.load() && !deadline.hasExpired())
                QThread::msleep(5);
            if (ok && writeAll(socket, u32(0)))
                finishHandshake(socket);
        },
        1);
    QVERIFY(server.start());
    run.start(kHost, server.port(), domain::VncSettings());
    // Waits for the connection, so that the stop meets a worker that is already talking to the
    // server and not one that has yet to begin.
    QVERIFY(run.waitFor([&] { return server.connectionsAccepted() == 1; }));

    // The stop cuts the set-up: no session, no failure to report, no second attempt.
    run.worker()->stop();
    QVERIFY(run.waitForFinished());
    // Set only after the worker has finished; it lets the script leave its loop without waiting
    // out the deadline.
    proceed.store(true);
    // A set-up cut short on request counts as neither failed nor connected.
    QCOMPARE(run.count(WorkerRun::Event::Failed), 0);
    QCOMPARE(run.count(WorkerRun::Event::Connected), 0);
    QCOMPARE(server.connectionsAccepted(), 1);
    QVERIFY(!run.ownStatuses().contains(QStringLiteral("VNC connection established")));
}

void TestVncClientWorker::queuedInputKeepsItsOrder()
{
    WorkerRun run;
    RfbTestServer server(32, 16);
    QVERIFY(server.start());

    // Queued before the session is set up: sent in the first pass, in the order given.
    run.worker()->sendKeyEvent(0x61, true);
    run.worker()->sendPointerEvent(5, 6, 1);
    run.worker()->sendKeyEvent(0x61, false);
    run.worker()->sendPointerEvent(7, 8, 0);
    run.start(kHost, server.port(), domain::VncSettings());
    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitFor([&] { return server.inputEvents().size() >= 4; }));

    run.worker()->sendPointerEvent(9, 10, 4);
    run.worker()->sendKeyEvent(0xFF0D, true);
    QVERIFY(run.waitFor([&] { return server.inputEvents().size() >= 6; }));

    using Input = RfbTestServer::InputEvent;
    const std::vector<Input> events = server.inputEvents();
    QCOMPARE(events.size(), std::size_t(6));
    const auto isPointer = [](const Input &e, int x, int y, int mask) {
        return e.type == Input::Pointer && e.x == x && e.y == y && e.buttonMask == mask;
    };
    const auto isKey = [](const Input &e, quint32 keySym, bool down) {
        return e.type == Input::Key && e.keySym == keySym && e.down == down;
    };
    QVERIFY(isKey(events[0], 0x61, true));
    QVERIFY(isPointer(events[1], 5, 6, 1));
    QVERIFY(isKey(events[2], 0x61, false));
    QVERIFY(isPointer(events[3], 7, 8, 0));
    QVERIFY(isPointer(events[4], 9, 10, 4));
    QVERIFY(isKey(events[5], 0xFF0D, true));
}

// Shift+clicks given in quick succession while the worker decodes a screen that changes all the
// time: every click reaches the server between its Shift press and release, or a click that
// extends a selection arrives as a plain click.
void TestVncClientWorker::modifiedClicksKeepTheirModifierWhileBusy()
{
    const int width = 1024;
    const int height = 768;
    RfbTestServer server(width, height);
    QVERIFY(server.start());
    WorkerRun run;
    run.start(kHost, server.port(), exactColourSettings());
    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitFor([&] { return run.frameCount > 0; }));

    // Whole-screen changes, one after the other, until the clicks are in (bounded).
    std::atomic<bool> painting{true};
    std::thread painter([&] {
        for (int round = 0; round < 2000 && painting.load(); ++round)
            server.fillRect(QRect(0, 0, width, height), qRgb(round % 256, 90, 255 - round % 256));
    });
    QVERIFY(run.waitFor([&] { return run.frameCount > 3; }));

    using Input = RfbTestServer::InputEvent;
    constexpr quint32 kShift = 0xFFE1;
    constexpr int kClicks = 40;
    std::vector<Input> given;
    const auto key = [&](quint32 keySym, bool down) {
        run.worker()->sendKeyEvent(keySym, down);
        given.push_back({Input::Key, 0, 0, 0, keySym, down});
    };
    const auto pointer = [&](int x, int y, int mask) {
        run.worker()->sendPointerEvent(x, y, mask);
        given.push_back({Input::Pointer, x, y, mask, 0, false});
    };
    for (int click = 0; click < kClicks; ++click) {
        key(kShift, true);
        pointer(10 + click, 20 + click, 1);
        pointer(10 + click, 20 + click, 0);
        key(kShift, false);
    }
    const bool allArrived =
        run.waitFor([&] { return server.inputEvents().size() >= given.size(); }, 10000);
    painting.store(false);
    painter.join();
    QVERIFY(allArrived);

    const std::vector<Input> received = server.inputEvents();
    QCOMPARE(received.size(), given.size());
    int clicksOutsideShift = 0;
    bool shiftDown = false;
    for (const Input &event : received) {
        if (event.type == Input::Key && event.keySym == kShift)
            shiftDown = event.down;
        else if (event.type == Input::Pointer && event.buttonMask == 1 && !shiftDown)
            ++clicksOutsideShift;
    }
    QCOMPARE(clicksOutsideShift, 0);
    for (std::size_t i = 0; i < given.size(); ++i) {
        const Input &sent = given[i];
        const Input &got = received[i];
        QCOMPARE(got.type, sent.type);
        QCOMPARE(got.keySym, sent.keySym);
        QCOMPARE(got.down, sent.down);
        QCOMPARE(got.x, sent.x);
        QCOMPARE(got.y, sent.y);
        QCOMPARE(got.buttonMask, sent.buttonMask);
    }
    QVERIFY(run.isConnected());
}

void TestVncClientWorker::refreshRequestsFullUpdate()
{
    WorkerRun run;
    RfbTestServer server(32, 16);
    QVERIFY(server.start());
    // Consumed without effect: there is no frame size yet.
    run.worker()->requestRefresh();
    run.start(kHost, server.port(), exactColourSettings());
    QVERIFY(run.waitForConnected());
    QImage expected = RfbTestServer::patternImage(32, 16);
    QVERIFY(run.waitForFrame(expected));

    // Pixels changed without notice reach the client only through a full update request.
    QVERIFY(server.setPixelSilently(0, 0, qRgb(10, 20, 30)));
    QVERIFY(server.setPixelSilently(31, 15, qRgb(40, 50, 60)));
    expected.setPixel(0, 0, qRgb(10, 20, 30));
    expected.setPixel(31, 15, qRgb(40, 50, 60));
    // Gives an ordinary update time to arrive. The picture must still be the old one, or the
    // refresh below would prove nothing.
    QTest::qWait(100);
    QVERIFY(run.lastFrame != expected);

    // Two requests in a row must end in the same picture as one.
    run.worker()->requestRefresh();
    run.worker()->requestRefresh();
    QVERIFY(run.waitForFrame(expected));
}

void TestVncClientWorker::desktopResize()
{
    WorkerRun run;
    RfbTestServer server(32, 16);
    QVERIFY(server.start());
    run.start(kHost, server.port(), exactColourSettings());
    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitForFrame(RfbTestServer::patternImage(32, 16)));

    // The frame that follows must have the new size and the new pattern, not the old pixels in a
    // larger image.
    QVERIFY(server.resize(48, 40));
    QVERIFY(run.waitForFrame(RfbTestServer::patternImage(48, 40)));
    const QStringList own = run.ownStatuses();
    // The list must match exactly: one allocation per size, and none repeated for the same size.
    QCOMPARE(own.filter(QStringLiteral("Framebuffer allocated:")),
             QStringList({QStringLiteral("Framebuffer allocated: 32x16"),
                          QStringLiteral("Framebuffer allocated: 48x40")}));
    // The size changes within the session; the worker does not reconnect for it.
    QVERIFY(run.isConnected());
}

void TestVncClientWorker::bufferedMessagesOneFrameEach()
{
    // Two updates in one packet: after the first, the second is already in the library's
    // buffer and no further data comes. The first has four rectangles and still makes one frame.
    const QRgb red = qRgb(200, 0, 0);
    const QRgb green = qRgb(0, 200, 0);
    const QRgb blue = qRgb(0, 0, 200);
    const QRgb white = qRgb(255, 255, 255);
    // The first update fills the four quarters of the 4 x 4 desktop; the second paints the middle
    // 2 x 2 pixels, which touch all four quarters.
    const QByteArray updates = ScriptedRfbServer::rawUpdate({{QRect(0, 0, 2, 2), red},
                                                             {QRect(2, 0, 2, 2), green},
                                                             {QRect(0, 2, 2, 2), blue},
                                                             {QRect(2, 2, 2, 2), white}}) +
                               ScriptedRfbServer::rawUpdate({{QRect(1, 1, 2, 2), blue}});
    ScriptedRfbServer server(ScriptedRfbServer::sendAtOnce(updates), 1);
    QVERIFY(server.start());

    WorkerRun run;
    run.start(kHost, server.port(), exactColourSettings());
    QVERIFY(run.waitForConnected());

    QImage expected(4, 4, QImage::Format_RGB32);
    expected.fill(red);
    // Builds the quarters first and the blue middle after them, in the order in which the updates
    // apply.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            expected.setPixel(x, y, y < 2 ? (x < 2 ? red : green) : (x < 2 ? blue : white));
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x)
            expected.setPixel(x, y, blue);
    // The complete picture appears only if the second update is read as well. A worker that went
    // back to waiting for the socket after the first would stall here.
    QVERIFY2(run.waitForFrame(expected), qPrintable(run.statuses().join(QLatin1Char('\n'))));
    // Leaves time for surplus frames. Five rectangles came in two updates, so two frames are
    // right: not five, and not one.
    QTest::qWait(200);
    QCOMPARE(run.frameCount, 2);
    QVERIFY(run.isConnected());
}

void TestVncClientWorker::pacedDeliveryWaitsUntilShown_data()
{
    // The same three updates of a 4 x 4 corner are sent in both rows. On the 64 x 64 desktop they
    // cover 16 of 4096 pixels, on the 4 x 4 desktop all of them, and this share alone decides how
    // they are delivered.
    QTest::addColumn<QSize>("desktop");
    // Frames expected after each acknowledgement: the colour of the pixel at (3, 3).
    QTest::addColumn<QList<QRgb>>("frames");
    // Small updates behind the frame on its way are merged: the newest comes next.
    QTest::newRow("small updates")
        << QSize(64, 64) << QList<QRgb>{qRgb(200, 0, 0), qRgb(0, 0, 200)};
    // While large ones come, the next is read once the frame on its way is shown, so that a
    // server merges what changes meanwhile: each comes in turn, none is lost.
    QTest::newRow("large updates")
        << QSize(4, 4) << QList<QRgb>{qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200)};
}

void TestVncClientWorker::pacedDeliveryWaitsUntilShown()
{
    QFETCH(QSize, desktop);
    QFETCH(QList<QRgb>, frames);
    // Three updates of the top-left corner in one packet. The first frame goes out at once; the
    // two behind it must neither follow before it was shown nor be lost.
    const QRect corner(0, 0, 4, 4);
    const QByteArray updates = ScriptedRfbServer::rawUpdate({{corner, qRgb(200, 0, 0)}}) +
                               ScriptedRfbServer::rawUpdate({{corner, qRgb(0, 200, 0)}}) +
                               ScriptedRfbServer::rawUpdate({{corner, qRgb(0, 0, 200)}});
    ScriptedRfbServer server(ScriptedRfbServer::sendAtOnce(updates, desktop), 1);
    QVERIFY(server.start());

    WorkerRun run;
    run.worker()->setPacedDelivery(true);
    run.start(kHost, server.port(), exactColourSettings());
    QVERIFY(run.waitForConnected());
    for (int frame = 1; frame <= frames.size(); ++frame) {
        QVERIFY(run.waitFor([&] { return run.frameCount == frame; }));
        QCOMPARE(run.lastFrame.pixel(3, 3), frames.at(frame - 1));
        QTest::qWait(200);
        QCOMPARE(run.frameCount, frame);
        run.worker()->frameShown(run.lastFrameId);
    }

    // Nothing new behind the last: a further acknowledgement sends nothing.
    QTest::qWait(200);
    QCOMPARE(run.frameCount, frames.size());
    run.worker()->frameShown(run.lastFrameId);
    QTest::qWait(200);
    QCOMPARE(run.frameCount, frames.size());
    QVERIFY(run.isConnected());
}

void TestVncClientWorker::nextUpdateAskedForAsOneArrives_data()
{
    QTest::addColumn<bool>("slowLink");
    QTest::addColumn<bool>("automaticQuality");
    QTest::addColumn<bool>("asksAhead");
    // The automatic quality measures the trickle as a slow link: the server is to encode the next
    // update while this one is on the wire.
    QTest::newRow("slow link, automatic quality") << true << true << true;
    // Loopback: the library's request after each update, as ever.
    QTest::newRow("fast link, automatic quality") << false << true << false;
    // A fixed quality measures nothing; loopback has no round trip to go by.
    QTest::newRow("slow link, fixed quality") << true << false << false;
}

// A server that answers each update request with a whole-screen update, written at once or
// trickled in pieces as over a slow link. Then one more update stops half-way through its pixels:
// the request for the next one comes before the worker has read it whole only where the link was
// measured slow, and either way the update brings exactly one request (the library's own at its
// end is held back once one went out early).
void TestVncClientWorker::nextUpdateAskedForAsOneArrives()
{
    QFETCH(bool, slowLink);
    QFETCH(bool, automaticQuality);
    QFETCH(bool, asksAhead);
    const QSize desktop(128, 64); // 32 KiB of raw pixels an update
    const int kWarmUpUpdates = 8;
    const QRgb probeColour = qRgb(10, 200, 30);
    std::atomic<int> requests{0};
    std::atomic<int> requestsBeforeProbe{-1};
    std::atomic<int> requestsDuringProbe{-1};
    std::atomic<int> requestsAfterProbe{-1};
    std::atomic<bool> done{false};
    const auto waitUntil = [&](const auto &condition, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && !done.load() && clock.elapsed() < timeoutMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return condition();
    };
    const auto script = [&](int socket, int) {
        bool ok = ScriptedRfbServer::exchangeVersion(socket) && writeAll(socket, u8(1) + u8(1));
        if (ok)
            readExactly(socket, 1, 3000, &ok);
        if (!ok || !writeAll(socket, u32(0)))
            return;
        readExactly(socket, 1, 3000, &ok); // ClientInit
        if (!ok ||
            !writeAll(socket, ScriptedRfbServer::serverInit(std::uint16_t(desktop.width()),
                                                            std::uint16_t(desktop.height()))))
            return;
        // The client's messages, read beside the updates written.
        std::thread reader([&] {
            QElapsedTimer clock;
            clock.start();
            bool readOk = true;
            while (readOk && !done.load() && clock.elapsed() < 20000) {
                pollfd readable{socket, POLLIN, 0};
                if (::poll(&readable, 1, 20) != 1)
                    continue;
                const QByteArray type = readExactly(socket, 1, 3000, &readOk);
                if (!readOk)
                    break;
                switch (type.at(0)) {
                case 0: // SetPixelFormat
                    readExactly(socket, 19, 3000, &readOk);
                    break;
                case 2: { // SetEncodings
                    const QByteArray head = readExactly(socket, 3, 3000, &readOk);
                    const int count = (quint8(head.at(1)) << 8) | quint8(head.at(2));
                    if (readOk)
                        readExactly(socket, std::size_t(count) * 4, 3000, &readOk);
                    break;
                }
                case 3: // FramebufferUpdateRequest
                    readExactly(socket, 9, 3000, &readOk);
                    ++requests;
                    break;
                case 4: // KeyEvent
                    readExactly(socket, 7, 3000, &readOk);
                    break;
                case 5: // PointerEvent
                    readExactly(socket, 5, 3000, &readOk);
                    break;
                default:
                    readOk = false;
                }
            }
            // The client has gone (or the test is over): the script ends too.
            done.store(true);
        });
        // Only what was asked for is sent, as a server does.
        int sent = 0;
        const auto answer = [&](const QByteArray &update) {
            if (!waitUntil([&] { return requests.load() > sent; }, 3000))
                return false;
            ++sent;
            if (!slowLink)
                return writeAll(socket, update);
            // About 1.5 Mbit/s.
            const int pieces = 8;
            const int piece = (update.size() + pieces - 1) / pieces;
            for (int offset = 0; offset < update.size(); offset += piece) {
                if (!writeAll(socket, update.mid(offset, piece)))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return true;
        };
        bool written = true;
        for (int update = 0; written && update < kWarmUpUpdates; ++update)
            written = answer(ScriptedRfbServer::rawUpdate(
                {{QRect(QPoint(0, 0), desktop), qRgb(update * 20, 0, 100)}}));
        // Once the client is quiet (the last warm-up update's request has come), the probe: its
        // header, rectangle header and half the pixels, then a pause, then the rest.
        int quietSince = requests.load();
        for (int look = 0; written && look < 20; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (requests.load() == quietSince && requests.load() > sent)
                break;
            quietSince = requests.load();
        }
        if (written && requests.load() > sent) {
            ++sent;
            const QByteArray probe =
                ScriptedRfbServer::rawUpdate({{QRect(QPoint(0, 0), desktop), probeColour}});
            const int half = 4 + 12 + desktop.width() * desktop.height() * 2;
            requestsBeforeProbe.store(requests.load());
            if (writeAll(socket, probe.left(half))) {
                waitUntil([&] { return requests.load() > requestsBeforeProbe.load(); }, 1000);
                requestsDuringProbe.store(requests.load());
                if (writeAll(socket, probe.mid(half))) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    requestsAfterProbe.store(requests.load());
                }
            }
        }
        waitUntil([] { return false; }, 5000);
        done.store(true);
        reader.join();
    };
    ScriptedRfbServer server(script, 1);
    QVERIFY(server.start());

    domain::VncSettings settings = exactColourSettings();
    settings.automaticQuality = automaticQuality;
    WorkerRun run;
    run.start(kHost, server.port(), settings);
    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitFor([&] { return requestsAfterProbe.load() >= 0; }, 15000));
    const int before = requestsBeforeProbe.load();
    QCOMPARE(requestsDuringProbe.load(), asksAhead ? before + 1 : before);
    QCOMPARE(requestsAfterProbe.load(), before + 1);
    QVERIFY(run.waitFor([&] { return run.lastFrame.pixel(5, 5) == probeColour; }));
    done.store(true);
    QVERIFY(run.isConnected());
}

void TestVncClientWorker::stillScreenUsesTheFrameShown_data()
{
    QTest::addColumn<bool>("frameLock");
    // With 0 the small change directly follows the first picture; with 3 the frames come fast
    // enough to count as moving pictures.
    QTest::addColumn<int>("largeUpdates"); // whole-screen changes before the small one
    QTest::addColumn<bool>("sameFrame");   // the small change comes in the frame shown before
    QTest::newRow("small change, frame lock") << true << 0 << true;
    QTest::newRow("small change after a large one, frame lock") << true << 1 << true;
    QTest::newRow("small change, no frame lock") << false << 0 << false;
    // The first picture and three whole-screen changes soon after each other: moving pictures,
    // which keep a second frame so the receiver never waits.
    QTest::newRow("small change amid moving pictures, frame lock") << true << 3 << false;
}

// With a receiver that reads under the frame lock, a still screen costs one frame: a small
// update is written into the frame handed out before. Otherwise a handed-out frame keeps its
// pixels, and the update comes in another frame.
void TestVncClientWorker::stillScreenUsesTheFrameShown()
{
    QFETCH(bool, frameLock);
    QFETCH(int, largeUpdates);
    QFETCH(bool, sameFrame);

    RfbTestServer server(64, 48);
    QVERIFY(server.start());
    WorkerRun run;
    // The lock exists in every row, but the worker gets it only where the row says so. Without it
    // the worker cannot know when the receiver reads, and has to leave handed-out frames alone.
    const auto lock = std::make_shared<QMutex>();
    if (frameLock)
        run.worker()->setFrameLock(lock);
    run.start(kHost, server.port(), exactColourSettings());
    QVERIFY(run.waitForConnected());
    // Compares under the lock: the worker may be writing the frame meanwhile.
    const auto lastFrameIs = [&](const QImage &expected) {
        return run.waitFor([&] {
            const std::lock_guard<QMutex> reading(*lock);
            return run.lastFrame == expected;
        });
    };
    QImage desktop = RfbTestServer::patternImage(64, 48);
    QVERIFY(lastFrameIs(desktop));

    for (int round = 0; round < largeUpdates; ++round) {
        // Red takes the values 0, 60 and 120, so each fill is a real change and brings a frame of
        // its own.
        const QRgb colour = qRgb(60 * round, 100, 200);
        QVERIFY(server.fillRect(desktop.rect(), colour));
        desktop.fill(colour);
        // Waiting in every round keeps the fills apart; otherwise the server could merge them into
        // one update.
        QVERIFY(lastFrameIs(desktop));
    }
    // This copy shares its pixels with the last frame, as QImage copies do until one is changed.
    // It therefore shows whether the worker writes into that memory later.
    const QImage before = run.lastFrame;
    // Keeps the old contents for comparison: the setPixel calls below detach the desktop image and
    // leave this one as it was.
    const QImage pixelsBefore = desktop;
    const QRect small(10, 20, 3, 2);
    QVERIFY(server.fillRect(small, qRgb(250, 10, 10)));
    // QRect's bottom() and right() are the last row and column inside: 20 + 2 - 1 = 21 and 10 + 3
    // - 1 = 12, hence the <=.
    for (int y = small.top(); y <= small.bottom(); ++y)
        for (int x = small.left(); x <= small.right(); ++x)
            desktop.setPixel(x, y, qRgb(250, 10, 10));
    QVERIFY(lastFrameIs(desktop));

    // Equal addresses mean that both images use the same memory. constBits() is needed for this,
    // since bits() would detach a shared image and change the address.
    QCOMPARE(run.lastFrame.constBits() == before.constBits(), sameFrame);
    // Only a separate frame promises this; a reused one changes under every copy that shares it.
    if (!sameFrame)
        QCOMPARE(before, pixelsBefore);
    QVERIFY(run.isConnected());
}

// The receiver reads the frame it was handed while it holds the frame lock: an update that goes
// into that frame in place waits until the receiver lets go of the lock.
void TestVncClientWorker::frameShownIsWrittenOnlyUnderTheLock()
{
    RfbTestServer server(64, 48);
    QVERIFY(server.start());
    WorkerRun run;
    const auto lock = std::make_shared<QMutex>();
    run.worker()->setFrameLock(lock);
    run.start(kHost, server.port(), exactColourSettings());
    QVERIFY(run.waitForConnected());
    const QImage desktop = RfbTestServer::patternImage(64, 48);
    QVERIFY(run.waitFor([&] {
        const std::lock_guard<QMutex> reading(*lock);
        return run.lastFrame == desktop;
    }));

    // Shares its pixels with the worker's frame, as the label's picture does.
    const QImage shown = run.lastFrame;
    const int framesBefore = run.frameCount;
    const QRect small(10, 20, 3, 2);
    const QRgb red = qRgb(250, 10, 10);
    {
        const std::lock_guard<QMutex> reading(*lock);
        QVERIFY(server.fillRect(small, red));
        // Nothing may touch the pixels while the lock is held, however long that is.
        const bool written =
            run.waitFor([&] { return shown != desktop || run.frameCount != framesBefore; }, 500);
        QVERIFY2(!written, "the frame on screen changed while its lock was held");
    }
    // Let go, the update comes, into the same frame.
    QVERIFY(run.waitFor([&] {
        const std::lock_guard<QMutex> reading(*lock);
        return shown.pixel(small.topLeft()) == red && shown.pixel(small.bottomRight()) == red;
    }));
    QVERIFY(run.waitFor([&] { return run.frameCount > framesBefore; }));
    QCOMPARE(run.lastFrame.constBits(), shown.constBits());
    QVERIFY(run.isConnected());
}

void TestVncClientWorker::inputWakesSilentSession()
{
    WorkerRun run;
    RfbTestServer server(32, 16);
    QVERIFY(server.start());
    run.start(kHost, server.port(), exactColourSettings());
    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitForFrame(RfbTestServer::patternImage(32, 16)));

    // Nothing changes on the server, so it sends nothing: only the input itself can wake the
    // worker. Each event must arrive on its own, not with the next one.
    for (int i = 0; i < 3; ++i) {
        // Gives the worker time to go back to waiting, so that each event has to wake it anew.
        QTest::qWait(50);
        // The exact count after each event catches one that is held back until the next.
        run.worker()->sendPointerEvent(i, i, 0);
        QVERIFY(
            run.waitFor([&] { return server.inputEvents().size() == std::size_t(i + 1); }, 3000));
    }
    // A key event goes through its own queue, so its wake-up is tested too; it is the fourth event
    // after the three pointer events.
    run.worker()->sendKeyEvent(0x62, true);
    QVERIFY(run.waitFor([&] { return server.inputEvents().size() == 4; }, 3000));
    QCOMPARE(server.inputEvents().back().keySym, quint32(0x62));

    // A stop wakes it as well.
    QTest::qWait(50);
    // With nothing coming from the server, a stop that only set a flag would not be noticed within
    // the three seconds.
    run.worker()->stop();
    QVERIFY(run.waitForFinished(3000));
}

// A signal handled on the worker's thread (a debugger, a profiler, a library's own handler)
// interrupts its wait with EINTR: the session goes on.
void TestVncClientWorker::signalDuringTheWaitKeepsTheSession()
{
    // Installed without SA_RESTART, so that the wait really returns with EINTR.
    struct sigaction quiet = {};
    quiet.sa_handler = [](int) {
    };
    sigemptyset(&quiet.sa_mask);
    struct sigaction before = {};
    QVERIFY(::sigaction(SIGUSR1, &quiet, &before) == 0);

    WorkerRun run;
    RfbTestServer server(32, 16);
    QVERIFY(server.start());
    std::atomic<pthread_t> workerThread{};
    std::atomic<bool> known{false};
    connect(
        run.worker(), &VncClientWorker::status, run.worker(),
        [&] {
            workerThread.store(::pthread_self());
            known.store(true);
        },
        Qt::DirectConnection);
    run.start(kHost, server.port(), exactColourSettings());
    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitForFrame(RfbTestServer::patternImage(32, 16)));
    QVERIFY(known.load());

    // The screen is still, so the worker sleeps in its wait nearly all the time.
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(20);
        QCOMPARE(::pthread_kill(workerThread.load(), SIGUSR1), 0);
    }
    QTest::qWait(50);
    QVERIFY2(run.isConnected(), qPrintable(run.statuses().join(QLatin1Char('\n'))));
    QCOMPARE(run.failures(), QStringList());
    // And it still answers.
    run.worker()->sendPointerEvent(3, 4, 0);
    QVERIFY(run.waitFor([&] { return !server.inputEvents().empty(); }, 5000));
    run.worker()->stop();
    QVERIFY(run.waitForFinished());
    ::sigaction(SIGUSR1, &before, nullptr);
}

void TestVncClientWorker::remoteCursor_data()
{
    QTest::addColumn<bool>("useRemoteCursor");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestVncClientWorker::remoteCursor()
{
    QFETCH(bool, useRemoteCursor);

    WorkerRun run;
    RfbTestServer server(32, 16);
    QVERIFY(server.start());
    domain::VncSettings settings = exactColourSettings();
    settings.useRemoteCursor = useRemoteCursor;
    run.start(kHost, server.port(), settings);
    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitForFrame(RfbTestServer::patternImage(32, 16)));

    // Ten columns do not fit into one byte of a mask with one bit per pixel, and the last row
    // marks the tenth. An error in the bytes per row would move or lose that pixel.
    const std::vector<QByteArray> mask = {"xx........", "x.x.......", ".........x"};
    QVERIFY(server.setCursor(mask, QPoint(2, 1), qRgb(0, 0, 255)));

    if (!useRemoteCursor) {
        // The refresh round trip guarantees the server has sent whatever it meant to.
        run.worker()->requestRefresh();
        // The count is captured once, when the lambda is made, so the wait ends with a frame that
        // arrives after that point.
        QVERIFY(run.waitFor([&, frames = run.frameCount] { return run.frameCount > frames; }));
        // Gives a cursor that is still on its way time to be reported before the count is checked.
        QTest::qWait(100);
        QCOMPARE(run.cursors.size(), 0);
        return;
    }

    // Reports without an image are skipped; the wait ends once the latest one has a shape.
    QVERIFY(
        run.waitFor([&] { return !run.cursors.isEmpty() && !run.cursors.last().image.isNull(); }));
    const WorkerRun::CursorShape shape = run.cursors.last();
    QCOMPARE(shape.hotSpot, QPoint(2, 1));
    QCOMPARE(shape.image.format(), QImage::Format_ARGB32);
    QCOMPARE(shape.image.size(), QSize(10, 3));
    // Marked pixels must be opaque in the cursor's colour, and the others fully transparent, not
    // black.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            QCOMPARE(shape.image.pixel(x, y),
                     mask[y][x] == 'x' ? qRgba(0, 0, 255, 255) : qRgba(0, 0, 0, 0));
}

void TestVncClientWorker::serverGoesAway()
{
    WorkerRun run;
    // Held by pointer so that the server can be destroyed while the worker is still connected.
    auto server = std::make_unique<RfbTestServer>(32, 16);
    QVERIFY(server->start());
    run.start(kHost, server->port(), domain::VncSettings());
    QVERIFY(run.waitForConnected());

    server.reset();
    QVERIFY(run.waitForFinished());
    const QStringList own = run.ownStatuses();
    // Which line appears depends on where the worker notices the loss, so either is accepted.
    QVERIFY2(own.contains(QStringLiteral("VNC message loop ended")) ||
                 own.contains(QStringLiteral("VNC connection closed by server")),
             qPrintable(own.join(QLatin1Char('\n'))));
    // Losing a connection that was established is an ordinary end: disconnected, then finished,
    // without a failure.
    QCOMPARE(run.count(WorkerRun::Event::Failed), 0);
    QCOMPARE(run.events.at(run.events.size() - 2).connected, false);
    QCOMPARE(run.events.last().kind, WorkerRun::Event::Finished);
}

void TestVncClientWorker::impossibleDesktopSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The largest size the protocol's 16-bit fields can carry. At four bytes per pixel it would
    // need about 17 GB, and the byte count does not fit into 32 bits.
    QTest::newRow("65535 x 65535") << 65535 << 65535;
    // This framebuffer would take just 20000 * 16 * 4 = 1,280,000 bytes, so it is the length of
    // the side that must be refused, not the memory.
    QTest::newRow("one side too long") << 20000 << 16;
    QTest::newRow("zero size") << 0 << 16;
}

void TestVncClientWorker::impossibleDesktopSize()
{
    QFETCH(int, width);
    QFETCH(int, height);

    WorkerRun run;
    ScriptedRfbServer server(
        [=](int socket, int) {
            bool ok = ScriptedRfbServer::exchangeVersion(socket) &&
                      writeAll(socket, u8(1) + u8(1)); // one security type: None
            if (ok)
                readExactly(socket, 1, 3000, &ok);
            if (ok && writeAll(socket, u32(0))) {
                readExactly(socket, 1, 3000, &ok); // ClientInit
                // The casts keep the values, as every row lies within 0 to 65535.
                if (ok && writeAll(socket, ScriptedRfbServer::serverInit(std::uint16_t(width),
                                                                         std::uint16_t(height))))
                    drainUntilClosed(socket, 3000);
            }
        },
        2);
    QVERIFY(server.start());
    run.start(kHost, server.port(), domain::VncSettings());

    QVERIFY(run.waitForFinished());
    // Both the primary and the fallback attempt reach the server and meet the same size, yet the
    // user gets one failure.
    QCOMPARE(server.connectionsAccepted(), 2);
    QCOMPARE(run.count(WorkerRun::Event::Connected), 0);
    QCOMPARE(run.failures().size(), 1);
    // For the zero size, the test asks only for a failure and not for particular words.
    if (width > 0) {
        QVERIFY2(run.failures().first().contains(QLatin1String("exceeds the supported maximum")),
                 qPrintable(run.failures().first()));
        QVERIFY(!run.statuses().filter(QStringLiteral("exceeds the supported maximum")).isEmpty());
    }
    // The size must be refused before memory is set aside for it.
    QVERIFY(run.ownStatuses().filter(QStringLiteral("Framebuffer allocated")).isEmpty());
}

void TestVncClientWorker::throughRepeater_data()
{
    QTest::addColumn<QString>("repeaterFormat");
    // The %1 is replaced by the repeater's port, which is known only once it runs.
    QTest::newRow("host:port") << QStringLiteral("127.0.0.1:%1");
    QTest::newRow("blanks and an empty part") << QStringLiteral("  127.0.0.1::%1 ");
}

void TestVncClientWorker::throughRepeater()
{
    QFETCH(QString, repeaterFormat);

    WorkerRun run;
    RfbTestServer server(32, 16);
    TestRepeater repeater;
    QVERIFY(server.start());
    QVERIFY(repeater.start());
    domain::VncSettings settings = exactColourSettings();
    settings.repeater = repeaterFormat.arg(repeater.port());
    run.start(kHost, server.port(), settings);

    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitForFrame(RfbTestServer::patternImage(32, 16)));
    // The frame alone would not prove the route, as the worker could have connected directly. The
    // repeater's record shows that it was used, and which target it was asked for.
    QCOMPARE(repeater.destination(), QStringLiteral("127.0.0.1:%1").arg(server.port()).toLatin1());
    QVERIFY(run.ownStatuses().contains(
        QStringLiteral("VNC repeater enabled via 127.0.0.1:%1").arg(repeater.port())));
}

void TestVncClientWorker::badRepeaterText_data()
{
    QTest::addColumn<QString>("repeater");
    QTest::addColumn<QString>("message");

    const QString format = QStringLiteral("Invalid repeater format. Use host:port.");
    const QString port =
        QStringLiteral("Invalid repeater port, falling back to direct VNC target.");
    QTest::newRow("three parts") << QStringLiteral("a:b:c") << format;
    QTest::newRow("no colon") << QStringLiteral("repeater") << format;
    QTest::newRow("port 0") << QStringLiteral("host:0") << port;
    QTest::newRow("port 70000") << QStringLiteral("host:70000") << port;
    QTest::newRow("port 65536") << QStringLiteral("host:65536") << port;
    QTest::newRow("port not a number") << QStringLiteral("host:x") << port;
}

void TestVncClientWorker::badRepeaterText()
{
    QFETCH(QString, repeater);
    QFETCH(QString, message);

    WorkerRun run;
    RfbTestServer server(32, 16);
    QVERIFY(server.start());
    domain::VncSettings settings;
    settings.repeater = repeater;
    run.start(kHost, server.port(), settings);

    // Falls back to the direct target.
    QVERIFY(run.waitForConnected());
    const QStringList own = run.ownStatuses();
    // The line that announces a repeater in use contains the same word, so a list of just this
    // message shows that none was used.
    QCOMPARE(own.filter(QStringLiteral("repeater")), QStringList({message}));
    // The repeater text is judged before the connection is prepared, so the target is settled by
    // then.
    QVERIFY(own.indexOf(message) <
            own.indexOf(QStringLiteral("VNC connect timeout configured: 15s")));
}

// The highest port is a repeater's like any other (nothing listens there on loopback, so the
// attempt then fails, but not for the text).
void TestVncClientWorker::highestRepeaterPort()
{
    WorkerRun run;
    domain::VncSettings settings;
    settings.repeater = QStringLiteral("127.0.0.1:65535");
    run.start(kHost, 5900, settings);
    QVERIFY(run.waitFor(
        [&] { return !run.ownStatuses().filter(QStringLiteral("repeater")).isEmpty(); }));
    QCOMPARE(run.ownStatuses().filter(QStringLiteral("repeater")),
             QStringList({QStringLiteral("VNC repeater enabled via 127.0.0.1:65535")}));
}

void TestVncClientWorker::disableEncryption_data()
{
    QTest::addColumn<bool>("disableEncryption");
    QTest::addColumn<int>("chosenType");
    // The server prefers VeNCrypt (19, encrypted) over VNC authentication (2).
    QTest::newRow("encryption allowed") << false << 19;
    QTest::newRow("encryption turned off") << true << 2;
}

void TestVncClientWorker::disableEncryption()
{
    QFETCH(bool, disableEncryption);
    QFETCH(int, chosenType);

    std::mutex mutex;
    QList<int> chosen;
    WorkerRun run;
    ScriptedRfbServer server(
        [&](int socket, int) {
            // The number of types, then the types in the server's order of preference.
            bool ok = ScriptedRfbServer::exchangeVersion(socket) &&
                      writeAll(socket, u8(2) + u8(19) + u8(2));
            const QByteArray choice = ok ? readExactly(socket, 1, 3000, &ok) : QByteArray();
            std::lock_guard<std::mutex> lock(mutex);
            // A connection that ends without a choice is recorded as -1, so it shows up in the
            // comparison and is not left out.
            chosen << (ok ? int(std::uint8_t(choice.at(0))) : -1);
        },
        2);
    QVERIFY(server.start());
    domain::VncSettings settings;
    settings.disableEncryption = disableEncryption;
    run.start(kHost, server.port(), settings, QString(), QString::fromLatin1(kPassword));

    QVERIFY(run.waitForFinished());
    std::lock_guard<std::mutex> lock(mutex);
    // One entry for the primary and one for the fallback attempt. The retry must keep to the
    // setting: it may neither give up encryption that was allowed nor take up encryption that was
    // turned off.
    QCOMPARE(chosen, QList<int>({chosenType, chosenType}));
}

void TestVncClientWorker::portOutsideRange_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("-1 (the library's replay-from-file port)") << -1;
    QTest::newRow("0") << 0;
    QTest::newRow("65536") << 65536;
}

void TestVncClientWorker::portOutsideRange()
{
    QFETCH(int, port);

    // A file at the host's name must stay unread.
    WorkerRun run;
    // The host is the path of a file, which the library would open and replay for the port -1.
    run.start(QStringLiteral("/etc/hostname"), port, domain::VncSettings());
    QVERIFY(run.waitForFinished());
    // One failure, with the port as it was given, so the user can see what to correct.
    QCOMPARE(run.failures(),
             QStringList({QStringLiteral("The connection could not be set up: Invalid VNC port "
                                         "%1: use a port from 1 to 65535")
                              .arg(port)}));
    // The port is refused before the library's handshake begins, so the library does not get to
    // see the value.
    QVERIFY(!run.statuses().contains(QStringLiteral("Starting primary VNC init handshake...")));
    QCOMPARE(run.count(WorkerRun::Event::Connected), 0);
}

void TestVncClientWorker::setUpTimesOut_data()
{
    QTest::addColumn<bool>("silentServer");
    QTest::addColumn<int>("limitMs");
    // Both attempts together stay within the one configured second (plus scheduling slack).
    QTest::newRow("unreachable endpoint") << false << 2500;
    // Each attempt's reads wait at most the configured second (rounded up to a whole one).
    QTest::newRow("server that accepts and never speaks") << true << 4500;
}

void TestVncClientWorker::setUpTimesOut()
{
    QFETCH(bool, silentServer);
    QFETCH(int, limitMs);

    WorkerRun run;
    StalledListener listener;
    // Reads what comes and sends nothing. It holds on for ten seconds, longer than the limit of
    // 4.5, so that the worker's own timeout has to end the attempt.
    ScriptedRfbServer silent([](int socket, int) { drainUntilClosed(socket, 10000); }, 2);
    // Only the server that the row needs is started.
    QVERIFY(silentServer ? silent.start() : listener.start());
    domain::VncSettings settings;
    settings.connectTimeoutSeconds = 1;

    QElapsedTimer clock;
    // Started before the worker, so the time includes everything from the request to the finished
    // event.
    clock.start();
    run.start(kHost, silentServer ? silent.port() : listener.port(), settings);
    // Waits well beyond both limits, so that a run that is too slow still finishes and the check
    // below can print its time.
    QVERIFY(run.waitForFinished(15000));
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(elapsed < limitMs, qPrintable(QString::number(elapsed)));
    QVERIFY(run.ownStatuses().contains(QStringLiteral("VNC connect timeout configured: 1s")));
    QCOMPARE(run.count(WorkerRun::Event::Connected), 0);
    QCOMPARE(run.failureDetails.size(), 1);
    QCOMPARE(run.failureDetails.first().kind,
             silentServer ? vnc::FailureKind::TimedOut : vnc::FailureKind::TimedOut);
}

void TestVncClientWorker::startThroughQueuedMetaCall()
{
    WorkerRun run;
    RfbTestServer server(32, 16, kPassword);
    QVERIFY(server.start());
    domain::VncSettings settings = exactColourSettings();
    settings.requestedDepth = 16;
    // A queued call stores its arguments and delivers them later, which works only for types known
    // to Qt's meta-type system. The server demands a password, so connecting shows that the
    // optional password arrived whole.
    QVERIFY(run.startThroughMetaCall(kHost, server.port(), settings, QString(),
                                     QString::fromLatin1(kPassword)));
    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitForFrame(RfbTestServer::patternImage(32, 16)));
}

void TestVncClientWorker::libraryLinesReachOnlyTheirWorker()
{
    // The library logs through one function pointer for the whole process, so the lines of both
    // sessions pass the same hook and have to be told apart there.
    WorkerRun first;
    WorkerRun second;
    auto server = std::make_unique<RfbTestServer>(32, 16);
    QVERIFY(server->start());
    first.start(kHost, server->port(), domain::VncSettings());
    second.start(kHost, server->port(), domain::VncSettings());
    QVERIFY(first.waitForConnected());
    QVERIFY(second.waitForConnected());
    // Makes sure that library lines are reported at all before their absence is tested.
    QVERIFY(!first.statuses().filter(QStringLiteral("libvncclient: ")).isEmpty());

    // A line from a thread without a session goes nowhere.
    rfbClientLog("line from the test thread\n");

    // One session ending must not take the other's library lines away.
    first.worker()->stop();
    QVERIFY(first.waitForFinished());
    // Counted after the first session has ended, so any growth from here on comes while the second
    // is alone.
    const int linesBefore = second.statuses().filter(QStringLiteral("libvncclient: ")).size();
    QVERIFY(linesBefore > 0);
    // Losing the server makes the library write further lines in the second session. They must
    // still arrive, although the first worker has already ended.
    server.reset();
    QVERIFY(second.waitForFinished());
    QVERIFY2(second.statuses().filter(QStringLiteral("libvncclient: ")).size() > linesBefore,
             qPrintable(second.statuses().join(QLatin1Char('\n'))));

    // The line logged by the test thread belongs to neither session, so it must be missing from
    // both.
    for (const WorkerRun *run : {&first, &second})
        QVERIFY(run->statuses().filter(QStringLiteral("test thread")).isEmpty());
}

QTEST_GUILESS_MAIN(TestVncClientWorker)
#include "tst_vncclientworker.moc"
