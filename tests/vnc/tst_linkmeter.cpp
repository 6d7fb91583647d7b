#include "vnc/LinkMeter.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

using vnc::LinkMeter;

class TestLinkMeter : public QObject
{
    Q_OBJECT

private slots:
    void arrivals_data();
    void arrivals();
    void roundTripOfTcpOnly();
    void messageMeasuresWhatArrivedMeanwhile();
};

void TestLinkMeter::arrivals_data()
{
    // Messages read one after another: bytes arrived while each was read and how long it took
    // (µs); the measurement expected after the last, 0 for none.
    QTest::addColumn<QList<qint64>>("bytes");
    QTest::addColumn<QList<qint64>>("microseconds");
    QTest::addColumn<double>("bitsPerSecond");
    const qint64 small = qint64(LinkMeter::kMinBytesPerMessage) - 1;
    QTest::newRow("small messages say nothing about the link")
        << QList<qint64>{small, small, small} << QList<qint64>{200000, 200000, 200000} << 0.0;
    QTest::newRow("one large message, long enough")
        << QList<qint64>{312500} << QList<qint64>{250000} << 10e6;
    QTest::newRow("summed until a quarter second")
        << QList<qint64>{125000, 125000} << QList<qint64>{100000, 100000} << 0.0;
    QTest::newRow("the sum, not the last message")
        << QList<qint64>{125000, 125000, 62500} << QList<qint64>{100000, 100000, 100000}
        << 8.333333e6;
    QTest::newRow("small messages between large ones are left out")
        << QList<qint64>{125000, small, 125000} << QList<qint64>{125000, 500000, 125000} << 8e6;
    QTest::newRow("no time") << QList<qint64>{1000000} << QList<qint64>{0} << 0.0;
}

void TestLinkMeter::arrivals()
{
    QFETCH(QList<qint64>, bytes);
    QFETCH(QList<qint64>, microseconds);
    QFETCH(double, bitsPerSecond);
    LinkMeter meter;
    meter.reset(-1);
    std::optional<double> measured;
    for (int i = 0; i < bytes.size(); ++i) {
        QVERIFY2(!measured, "a measurement before the last message");
        measured = meter.addArrival(quint64(bytes.at(i)), microseconds.at(i));
    }
    if (bitsPerSecond == 0) {
        QVERIFY(!measured);
    } else {
        QVERIFY(measured);
        QVERIFY2(qAbs(*measured - bitsPerSecond) < bitsPerSecond * 1e-4,
                 qPrintable(QString::number(*measured)));
    }
    // A measurement starts the sum over.
    QVERIFY(!meter.addArrival(LinkMeter::kMinBytesPerMessage, 1000));
}

void TestLinkMeter::roundTripOfTcpOnly()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(socket.waitForConnected(5000));
    LinkMeter meter;
    meter.reset(int(socket.socketDescriptor()));
    const std::optional<int> roundTrip = meter.roundTripMs();
    QVERIFY(roundTrip);
    QVERIFY(*roundTrip >= 0 && *roundTrip < 1000);
    // Loopback's shortest round trip is far below a millisecond (none, if the kernel rounds the
    // handshake's sample to nothing).
    const std::optional<int> shortest = meter.shortestRoundTripMs();
    QVERIFY(!shortest || *shortest <= 1);

    int pair[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    meter.reset(pair[0]);
    QVERIFY(!meter.roundTripMs());
    QVERIFY(!meter.shortestRoundTripMs());
    meter.messageStarts();
    QVERIFY(!meter.messageEnded());
    close(pair[0]);
    close(pair[1]);
}

void TestLinkMeter::messageMeasuresWhatArrivedMeanwhile()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket receiver;
    receiver.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(receiver.waitForConnected(5000));
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *sender = server.nextPendingConnection();
    QVERIFY(sender);
    LinkMeter meter;
    meter.reset(int(receiver.socketDescriptor()));

    // What arrived before the message was being read is not counted.
    sender->write(QByteArray(64 * 1024, 'x'));
    QVERIFY(sender->waitForBytesWritten(5000));
    QTest::qWait(50);
    meter.messageStarts();
    QTest::qWait(300);
    QVERIFY(!meter.messageEnded());

    // What arrives while it is read counts, over the whole reading time.
    const QByteArray block(400000, 'x');
    meter.messageStarts();
    for (int i = 0; i < 3; ++i) {
        sender->write(block);
        QVERIFY(sender->waitForBytesWritten(5000));
        receiver.readAll();
        QTest::qWait(100);
        receiver.readAll();
    }
    const std::optional<double> measured = meter.messageEnded();
    QVERIFY(measured);
    // 1.2 MB in 300 ms or a little more: under 32 Mbit/s, not that of the loopback.
    QVERIFY2(*measured > 8e6 && *measured < 33e6, qPrintable(QString::number(*measured)));
}

QTEST_GUILESS_MAIN(TestLinkMeter)
#include "tst_linkmeter.moc"
