#include "LoopbackSockets.h"
#include "RfbTestServer.h"
#include "ScriptedRfbServer.h"
#include "WorkerRun.h"

#include <QTest>

#include <atomic>
#include <functional>
#include <mutex>

using namespace testnet;

Q_DECLARE_METATYPE(ScriptedRfbServer::Script)

// How a session ends when it does not go well: the class of a failed set-up, the reason of a
// session that ends by itself, and a stop that ends it whatever the server does.
namespace {

const QString kHost = QStringLiteral("127.0.0.1");

// A port on which nothing listens (it was just in use, so nobody else has taken it yet).
std::uint16_t closedPort()
{
    std::uint16_t port = 0;
    int listener = listenOnLoopback(1, &port);
    closeSocket(listener);
    return port;
}

// Version 3.8, then the given security-type list (count and types, or 0 and a reason).
ScriptedRfbServer::Script offerSecurity(const QByteArray &offer)
{
    return [offer](int socket, int) {
        if (ScriptedRfbServer::exchangeVersion(socket) && writeAll(socket, offer))
            drainUntilClosed(socket, 3000);
    };
}

QByteArray reason(const QByteArray &text)
{
    return u32(std::uint32_t(text.size())) + text;
}

// Brings a client through a set-up without security to the running session.
bool handshake(int socket)
{
    bool ok = ScriptedRfbServer::exchangeVersion(socket) && writeAll(socket, u8(1) + u8(1));
    if (ok)
        readExactly(socket, 1, 3000, &ok);
    if (!ok || !writeAll(socket, u32(0)))
        return false;
    readExactly(socket, 1, 3000, &ok); // ClientInit
    return ok && writeAll(socket, ScriptedRfbServer::serverInit(4, 4));
}

// Writes the bytes one at a time with a pause after each, as a slow or hostile server might;
// ends when the client has gone or the bytes are out.
void drip(int socket, const QByteArray &bytes, int pauseMs)
{
    for (int i = 0; i < bytes.size(); ++i) {
        if (!writeAll(socket, bytes.mid(i, 1)))
            return;
        QThread::msleep(std::uint32_t(pauseMs));
    }
}

} // namespace

class TestVncWorkerEndings : public QObject
{
    Q_OBJECT

private slots:
    void setUpFailureClass_data();
    void setUpFailureClass();
    void connectionRefused();
    void plainWithoutTls_data();
    void plainWithoutTls();
    void stopEndsAtOnce_data();
    void stopEndsAtOnce();
    void stopWhileConnecting();
    void sessionEndsBySelf_data();
    void sessionEndsBySelf();
    void viewOnlySendsNoInput();
};

void TestVncWorkerEndings::setUpFailureClass_data()
{
    QTest::addColumn<ScriptedRfbServer::Script>("script");
    QTest::addColumn<vnc::FailureKind>("kind");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("connections");

    const auto closeAfter = [](const QByteArray &bytes) -> ScriptedRfbServer::Script {
        return [bytes](int socket, int) {
            writeAll(socket, bytes);
        };
    };
    QTest::newRow("server closes during set-up")
        << closeAfter("RFB 003.008\n") << vnc::FailureKind::ServerClosed << QString() << 2;
    QTest::newRow("not an RFB server")
        << closeAfter("HTTP/1.1 400\n") << vnc::FailureKind::ProtocolError
        << QStringLiteral("Not a valid VNC server (HTTP/1.1 400)") << 2;
    QTest::newRow("server locks logins out")
        << offerSecurity(u8(0) + reason("Too many security failures"))
        << vnc::FailureKind::TooManyAuthenticationFailures << QString() << 1;
    QTest::newRow("server refuses with a reason")
        << offerSecurity(u8(0) + reason("Server is shutting down"))
        << vnc::FailureKind::ServerRefused << QStringLiteral("Server is shutting down") << 1;
    QTest::newRow("no security type in common")
        << offerSecurity(u8(1) + u8(99)) << vnc::FailureKind::SecurityTypeNotSupported << QString()
        << 1;
}

void TestVncWorkerEndings::setUpFailureClass()
{
    QFETCH(ScriptedRfbServer::Script, script);
    QFETCH(vnc::FailureKind, kind);
    QFETCH(QString, detail);
    QFETCH(int, connections);

    ScriptedRfbServer server(script, 2);
    QVERIFY(server.start());
    WorkerRun run;
    run.start(kHost, server.port(), domain::VncSettings());
    QVERIFY(run.waitForFinished());

    QCOMPARE(run.failureDetails.size(), 1);
    const vnc::ConnectionFailure &failure = run.failureDetails.first();
    QVERIFY2(failure.kind == kind, qPrintable(run.statuses().join(QLatin1Char('\n'))));
    QCOMPARE(failure.message, vnc::failureSentence(kind, detail));
    // The compatibility attempt only where it can help.
    QCOMPARE(server.connectionsAccepted(), connections);
    // The library's own words stay in the log.
    QVERIFY(!run.statuses().filter(QStringLiteral("libvncclient: ")).isEmpty());
}

void TestVncWorkerEndings::connectionRefused()
{
    WorkerRun run;
    run.start(kHost, closedPort(), domain::VncSettings());
    QVERIFY(run.waitForFinished());
    QCOMPARE(run.failureDetails.size(), 1);
    QCOMPARE(run.failureDetails.first().kind, vnc::FailureKind::ConnectionRefused);
    QVERIFY(!run.ownStatuses().contains(QStringLiteral("Starting fallback VNC init handshake...")));
}

void TestVncWorkerEndings::plainWithoutTls_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::newRow("refused by default") << false;
    QTest::newRow("allowed by the profile") << true;
}

// A server that offers only VeNCrypt's Plain, without TLS: the user name and password would
// travel as they are. Unless the profile allows it, nothing of them leaves the client and the
// failure says why.
void TestVncWorkerEndings::plainWithoutTls()
{
    QFETCH(bool, allowed);

    std::mutex lock;
    QByteArray afterChoice;
    ScriptedRfbServer server(
        [&](int socket, int) {
            bool ok = ScriptedRfbServer::exchangeVersion(socket) &&
                      writeAll(socket, u8(1) + u8(19)); // VeNCrypt only
            if (ok)
                readExactly(socket, 1, 3000, &ok);
            if (ok && writeAll(socket, u8(0) + u8(2))) // version 0.2
                readExactly(socket, 2, 3000, &ok);
            if (!ok || !writeAll(socket, u8(0) + u8(1) + u32(256))) // accepted; Plain only
                return;
            const QByteArray choice = readExactly(socket, 4, 3000, &ok);
            if (!ok || choice != u32(256) || !writeAll(socket, u8(1)))
                return;
            // Whatever comes now is the login, in the clear: lengths, user name, password.
            QByteArray received;
            for (int i = 0; i < 256; ++i) {
                const QByteArray byte = readExactly(socket, 1, i < 8 ? 3000 : 300, &ok);
                if (!ok)
                    break;
                received += byte;
            }
            {
                const std::lock_guard<std::mutex> guard(lock);
                afterChoice = received;
            }
            writeAll(socket, u32(1) + reason("Authentication failed"));
        },
        1);
    QVERIFY(server.start());
    domain::VncSettings settings;
    settings.allowPlainWithoutTls = allowed;
    WorkerRun run;
    run.start(kHost, server.port(), settings, QStringLiteral("alice"),
              QStringLiteral("open sesame"));
    QVERIFY(run.waitForFinished());

    QCOMPARE(run.failureDetails.size(), 1);
    const std::lock_guard<std::mutex> guard(lock);
    if (!allowed) {
        QCOMPARE(afterChoice, QByteArray());
        QCOMPARE(run.failureDetails.first().kind, vnc::FailureKind::PlainWithoutTlsRefused);
        QVERIFY(run.failureDetails.first().message.contains(QLatin1String("without encryption")));
        return;
    }
    // Allowed: the login goes out as the protocol has it (what the server answers is beside
    // the point here).
    QCOMPARE(afterChoice, u32(5) + u32(11) + "alice" + "open sesame");
}

void TestVncWorkerEndings::stopEndsAtOnce_data()
{
    QTest::addColumn<ScriptedRfbServer::Script>("script");
    QTest::addColumn<bool>("inSession");

    // A frame update of one raw 4 x 4 rectangle, one byte every half second: 40 s in all.
    const QByteArray update = u8(0) + u8(0) + u16(1) + u16(0) + u16(0) + u16(4) + u16(4) + u32(0) +
                              QByteArray(64, '\x7f');
    QTest::newRow("frame update dripping in the session")
        << ScriptedRfbServer::Script([update](int socket, int) {
               if (handshake(socket))
                   drip(socket, update, 500);
           })
        << true;
    QTest::newRow("greeting dripping in the set-up")
        << ScriptedRfbServer::Script([](int socket, int) { drip(socket, "RFB 003.008\n", 1000); })
        << false;
    QTest::newRow("security answer dripping in the set-up")
        << ScriptedRfbServer::Script([](int socket, int) {
               if (ScriptedRfbServer::exchangeVersion(socket))
                   drip(socket, u8(1) + u8(1) + QByteArray(8, '\0'), 1000);
           })
        << false;
}

void TestVncWorkerEndings::stopEndsAtOnce()
{
    QFETCH(ScriptedRfbServer::Script, script);
    QFETCH(bool, inSession);

    ScriptedRfbServer server(script, 1);
    QVERIFY(server.start());
    WorkerRun run;
    run.start(kHost, server.port(), domain::VncSettings());
    if (inSession)
        QVERIFY(run.waitForConnected());
    else
        QVERIFY(run.waitFor([&] { return server.connectionsAccepted() == 1; }));
    // Well inside what the server takes to send its bytes.
    QThread::msleep(1200);

    run.worker()->stop();
    QVERIFY(run.waitForFinished(5000));
    QCOMPARE(run.count(WorkerRun::Event::Failed), 0);
    QCOMPARE(run.count(WorkerRun::Event::Ended), 0);
    QCOMPARE(run.count(WorkerRun::Event::Connected), inSession ? 2 : 0);
}

void TestVncWorkerEndings::stopWhileConnecting()
{
    // Nobody accepts: the connect waits for its time-out of 15 s unless the stop ends it.
    StalledListener listener;
    QVERIFY(listener.start());
    WorkerRun run;
    run.start(kHost, listener.port(), domain::VncSettings());
    QVERIFY(run.waitFor([&] {
        return run.ownStatuses().contains(QStringLiteral("Starting primary VNC init handshake..."));
    }));
    QThread::msleep(300);

    run.worker()->stop();
    QVERIFY(run.waitForFinished(5000));
    QCOMPARE(run.count(WorkerRun::Event::Failed), 0);
    QCOMPARE(run.count(WorkerRun::Event::Connected), 0);
}

void TestVncWorkerEndings::sessionEndsBySelf_data()
{
    QTest::addColumn<QByteArray>("afterHandshake");
    QTest::addColumn<QString>("reason");

    QTest::newRow("server closes")
        << QByteArray() << QStringLiteral("The server closed the connection.");
    QTest::newRow("unknown message")
        << QByteArray(1, '\x63')
        << QStringLiteral("Protocol error: Unknown message type 99 from VNC server");
}

void TestVncWorkerEndings::sessionEndsBySelf()
{
    QFETCH(QByteArray, afterHandshake);
    QFETCH(QString, reason);

    std::atomic<bool> ended{false};
    ScriptedRfbServer server(
        [&](int socket, int) {
            if (!handshake(socket))
                return;
            QThread::msleep(200);
            if (!afterHandshake.isEmpty() && writeAll(socket, afterHandshake))
                drainUntilClosed(socket, 3000);
            ended.store(true);
        },
        1);
    QVERIFY(server.start());
    WorkerRun run;
    run.start(kHost, server.port(), domain::VncSettings());
    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitForFinished());

    QCOMPARE(run.count(WorkerRun::Event::Ended), 1);
    for (const WorkerRun::Event &event : run.events)
        if (event.kind == WorkerRun::Event::Ended)
            QVERIFY2(
                event.text == reason,
                qPrintable(run.statuses().mid(run.statuses().size() - 6).join(QLatin1Char('\n'))));
    QCOMPARE(run.count(WorkerRun::Event::Failed), 0);
}

void TestVncWorkerEndings::viewOnlySendsNoInput()
{
    RfbTestServer server(32, 16);
    QVERIFY(server.start());
    WorkerRun run;
    domain::VncSettings settings;
    settings.viewOnly = true;
    run.start(kHost, server.port(), settings);
    QVERIFY(run.waitForConnected());

    run.worker()->sendPointerEvent(3, 4, 1);
    run.worker()->sendKeyEvent(0x61, true);
    run.worker()->sendKeyEvent(0x61, false);
    // A marker that passes once view-only is off shows the earlier events had their chance.
    run.worker()->setViewOnly(false);
    run.worker()->sendPointerEvent(7, 8, 0);
    QVERIFY(run.waitFor([&] { return !server.inputEvents().empty(); }));
    const std::vector<RfbTestServer::InputEvent> events = server.inputEvents();
    QCOMPARE(int(events.size()), 1);
    QCOMPARE(events.front().x, 7);
    QCOMPARE(events.front().y, 8);
}

QTEST_GUILESS_MAIN(TestVncWorkerEndings)
#include "tst_vncworker_endings.moc"
