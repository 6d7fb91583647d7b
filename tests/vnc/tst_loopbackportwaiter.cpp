/*
 * Checks that LoopbackPortWaiter reports a local port once something listens on it, reports a
 * timeout if nothing does, and stays silent after a cancel. Each test takes a port number that was
 * just free, starts the waiter and watches both of its signals with spies.
 */
#include "vnc/LoopbackPortWaiter.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

class TestLoopbackPortWaiter : public QObject
{
    Q_OBJECT

private slots:
    void portThatOpensLater();
    void portThatNeverOpens();
    void cancelEndsWithoutSignal();
};

namespace {

// A port that was free a moment ago.
quint16 freePort()
{
    // Listening on port 0 lets the system choose a free port. The probe closes when the function
    // returns, so the number can be used again.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

void TestLoopbackPortWaiter::portThatOpensLater()
{
    const quint16 port = freePort();
    QVERIFY(port != 0);
    QTcpServer server;
    LoopbackPortWaiter waiter;
    QSignalSpy opened(&waiter, &LoopbackPortWaiter::opened);
    QSignalSpy timedOut(&waiter, &LoopbackPortWaiter::timedOut);

    waiter.start(port, 5000);
    QVERIFY(waiter.isWaiting());
    // The listener appears 300 ms after the start, so a single attempt made at the start would
    // fail and the waiter has to keep trying.
    QTimer::singleShot(300, &server, [&] { server.listen(QHostAddress::LocalHost, port); });
    QVERIFY(opened.wait(5000));
    QVERIFY(server.isListening());
    QVERIFY(!waiter.isWaiting());
    QCOMPARE(timedOut.count(), 0);
    // The probe connection reached the listener.
    QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(1000));
}

void TestLoopbackPortWaiter::portThatNeverOpens()
{
    const quint16 port = freePort();
    QVERIFY(port != 0);
    LoopbackPortWaiter waiter;
    QSignalSpy opened(&waiter, &LoopbackPortWaiter::opened);
    QSignalSpy timedOut(&waiter, &LoopbackPortWaiter::timedOut);

    QElapsedTimer clock;
    clock.start();
    waiter.start(port, 400);
    QVERIFY(timedOut.wait(5000));
    QVERIFY(clock.elapsed() >= 300); // coarse timers may fire a little early
    QCOMPARE(opened.count(), 0);
    QVERIFY(!waiter.isWaiting());
}

void TestLoopbackPortWaiter::cancelEndsWithoutSignal()
{
    const quint16 port = freePort();
    QVERIFY(port != 0);
    LoopbackPortWaiter waiter;
    QSignalSpy opened(&waiter, &LoopbackPortWaiter::opened);
    QSignalSpy timedOut(&waiter, &LoopbackPortWaiter::timedOut);

    waiter.start(port, 200);
    waiter.cancel();
    QVERIFY(!waiter.isWaiting());
    QTcpServer server;
    // The port is opened after the cancel and the wait is twice the 200 ms timeout, so a waiter
    // still running would have had cause to emit one of the signals.
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    QTest::qWait(400);
    QCOMPARE(opened.count() + timedOut.count(), 0);
}

// The event loop needs a QCoreApplication, which this macro creates without a GUI.
QTEST_GUILESS_MAIN(TestLoopbackPortWaiter)
#include "tst_loopbackportwaiter.moc"
