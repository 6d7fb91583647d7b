/*
 * Tests the parsing of port lists and the checking of ports, using loopback sockets only. Parsing
 * is driven by tables of accepted and refused texts. For the checker, real listeners supply open
 * ports, a port just released supplies a closed one, and a listener with a full accept queue
 * supplies one that never answers. Results arrive as portChecked signals followed by finished, so
 * the spies are set up before start and the tests wait for finished before reading them.
 */
#include "ssh/PortChecker.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using ssh::PortChecker;

namespace {

// A loopback listener that never accepts, with its accept queue full: a new connection gets
// no answer at all, as from a host that drops it, without leaving loopback.
class SilentListener
{
public:
    // On an early return full stays false, so callers have to ask isFull() before they rely on the
    // silence.
    SilentListener()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Port 0 lets the kernel choose a free port, which getsockname then reads back; a backlog
        // of 0 keeps the queue as short as the system allows.
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(listener, 0) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        // Connections until one is left waiting; bounded in count and time.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Non-blocking, so that connect returns at once and the wait can be limited by poll.
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            // Kept open until the destructor, because these connections are what fills the queue.
            clients.push_back(client);
            if (::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                continue;
            // EINPROGRESS means the attempt is still under way; another error says nothing about
            // the queue, so filling stops.
            if (errno != EINPROGRESS)
                return;
            pollfd wait{client, POLLOUT, 0};
            // A result of 0 means that 300 ms passed without an answer, so the queue is full.
            // Otherwise the attempt has ended and the next one is made.
            if (::poll(&wait, 1, 300) == 0) {
                full = true;
                return;
            }
        }
    }
    ~SilentListener()
    {
        for (const int client : clients)
            ::close(client);
        if (listener >= 0)
            ::close(listener);
    }
    bool isFull() const { return full; }
    quint16 listenPort() const { return port; }

private:
    int listener = -1;
    std::vector<int> clients;
    quint16 port = 0;
    bool full = false;
};

// A loopback port where nothing listens (it was free a moment ago).
quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    // The port number is read before probe is destroyed; its destructor then closes the listener
    // and frees the port.
    return probe.serverPort();
}

} // namespace

class PortCheckerTest : public QObject
{
    Q_OBJECT

private slots:
    void parsesPortLists_data();
    void parsesPortLists();
    void refusesPortLists_data();
    void refusesPortLists();
    void tellsOpenClosedAndSilentPortsApart();
    void refusesWhatItCannotCheck();
    void keepsToItsConcurrencyAndTimeout();
};

void PortCheckerTest::parsesPortLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<quint16>>("ports");
    QTest::newRow("one") << "22" << QList<quint16>{22};
    QTest::newRow("list with a range")
        << "22, 80, 8000-8003" << QList<quint16>{22, 80, 8000, 8001, 8002, 8003};
    QTest::newRow("blanks only") << " 22  443 " << QList<quint16>{22, 443};
    // 22 is taken first, its repeat is dropped, and the range then adds 20, 21 and 23 but not 22
    // again.
    QTest::newRow("each once, first place kept") << "22,22,20-23" << QList<quint16>{22, 20, 21, 23};
    QTest::newRow("one-port range") << "80-80" << QList<quint16>{80};
    QTest::newRow("edges") << "1,65535" << QList<quint16>{1, 65535};
    QList<quint16> all;
    // Built from the constant while the row's text says 1024, so the row also fails if the limit
    // changes.
    for (int port = 1; port <= ssh::kMaxCheckedPorts; ++port)
        all << quint16(port);
    QTest::newRow("exactly the most") << "1-1024" << all;
}

void PortCheckerTest::parsesPortLists()
{
    QFETCH(QString, text);
    QFETCH(QList<quint16>, ports);
    QString error;
    const auto parsed = ssh::parsePortList(text, &error);
    // A failed parse ends the test here, before the result is dereferenced below.
    QVERIFY2(parsed, qPrintable(error));
    QCOMPARE(*parsed, ports);
}

void PortCheckerTest::refusesPortLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("only separators") << " , ,";
    QTest::newRow("word") << "ssh";
    QTest::newRow("zero") << "0";
    // One above the highest port; cut to 16 bits it would become 0.
    QTest::newRow("too high") << "65536";
    // Too large for a 32-bit integer, so the conversion itself has to fail cleanly.
    QTest::newRow("huge number") << "99999999999";
    QTest::newRow("backwards") << "8010-8000";
    QTest::newRow("open start") << "-22";
    QTest::newRow("open end") << "22-";
    QTest::newRow("option-like") << "--help";
    QTest::newRow("one too many in a range") << "1-1025";
    QTest::newRow("whole host") << "1-65535";
    // Each range is within the limit, but 600 and 500 ports make 1100, over the 1024 allowed in
    // all.
    QTest::newRow("too many in all") << "1-600, 1001-1500";
    QTest::newRow("negative") << "22,-1";
}

void PortCheckerTest::refusesPortLists()
{
    QFETCH(QString, text);
    QString error;
    QVERIFY(!ssh::parsePortList(text, &error));
    QVERIFY(!error.isEmpty());
}

void PortCheckerTest::tellsOpenClosedAndSilentPortsApart()
{
    QTcpServer first;
    QTcpServer second;
    QVERIFY(first.listen(QHostAddress(QHostAddress::LocalHost), 0));
    QVERIFY(second.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 closed = closedPort();
    QVERIFY(closed != 0);
    SilentListener silent;
    if (!silent.isFull())
        QSKIP("the accept queue of a loopback listener could not be filled here");

    PortChecker checker;
    // Short enough for the silent port to time out well within the 10 seconds waited for finished.
    checker.setPortTimeout(1000);
    QSignalSpy checked(&checker, &PortChecker::portChecked);
    QSignalSpy finished(&checker, &PortChecker::finished);
    QString error;
    QVERIFY2(checker.start(QStringLiteral("127.0.0.1"),
                           {first.serverPort(), closed, silent.listenPort(), second.serverPort()},
                           &error),
             qPrintable(error));
    QVERIFY(finished.wait(10000));
    // An empty text in finished marks a run that ended without an error.
    QCOMPARE(finished.first().first().toString(), QString());
    QHash<quint16, PortChecker::PortState> states;
    // Keyed by port, so the order in which the answers arrive does not matter.
    for (const QList<QVariant> &signal : std::as_const(checked))
        states.insert(signal.at(0).value<quint16>(), signal.at(1).value<PortChecker::PortState>());
    QCOMPARE(states.size(), 4);
    QCOMPARE(states.value(first.serverPort()), PortChecker::PortState::Open);
    QCOMPARE(states.value(second.serverPort()), PortChecker::PortState::Open);
    QCOMPARE(states.value(closed), PortChecker::PortState::Closed);
    QCOMPARE(states.value(silent.listenPort()), PortChecker::PortState::NoAnswer);
    QVERIFY(!checker.isRunning());
}

void PortCheckerTest::refusesWhatItCannotCheck()
{
    PortChecker checker;
    QSignalSpy finished(&checker, &PortChecker::finished);
    QList<quint16> tooMany;
    // One port more than allowed, 1 to 1025.
    for (int port = 1; port <= ssh::kMaxCheckedPorts + 1; ++port)
        tooMany << quint16(port);
    QString error;
    QVERIFY(!checker.start(QStringLiteral("127.0.0.1"), tooMany, &error));
    QVERIFY(error.contains(QLatin1String("1024")));
    QVERIFY(!checker.start(QStringLiteral("127.0.0.1"), {}, &error));
    QVERIFY(!checker.start(QStringLiteral("  "), {22}, &error));

    // One at a time.
    QVERIFY(checker.start(QStringLiteral("127.0.0.1"), {closedPort()}, &error));
    // No event loop runs between the two calls, so the first check is still under way and this one
    // must be refused.
    QVERIFY(!checker.start(QStringLiteral("127.0.0.1"), {closedPort()}, &error));
    // The refused call must not disturb the running check, which still has to finish.
    QVERIFY(finished.wait(5000));

    // The time-out has an upper bound.
    checker.setPortTimeout(60000);
    QCOMPARE(checker.portTimeout(), ssh::kMaxPortTimeoutMs);
}

void PortCheckerTest::keepsToItsConcurrencyAndTimeout()
{
    SilentListener silent;
    if (!silent.isFull())
        QSKIP("the accept queue of a loopback listener could not be filled here");
    // More attempts than run at once, none of which is ever answered.
    const int count = ssh::kMaxConcurrentChecks + 36;
    // The same silent port is repeated on purpose: start takes the list as given, while
    // parsePortList would drop the repeats.
    QList<quint16> ports;
    for (int i = 0; i < count; ++i)
        ports << silent.listenPort();
    PortChecker checker;
    // The 36 attempts beyond the limit have to wait for a place, which gives at least two rounds
    // of 300 ms, or 600 ms in all.
    const int timeout = 300;
    checker.setPortTimeout(timeout);
    QSignalSpy checked(&checker, &PortChecker::portChecked);
    QSignalSpy finished(&checker, &PortChecker::finished);
    int mostAtOnce = 0;
    QTimer sample;
    connect(&sample, &QTimer::timeout, this, [&] {
        // Counts the sockets that are children of the checker, so this measure depends on every
        // check's socket having the checker as its parent.
        mostAtOnce = qMax(mostAtOnce, int(checker.findChildren<QTcpSocket *>().size()));
    });
    // Every 10 ms gives about 30 samples in each 300 ms round, enough to catch the peak.
    sample.start(10);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(checker.start(QStringLiteral("127.0.0.1"), ports));
    QVERIFY(finished.wait(10000));
    QCOMPARE(checked.size(), count);
    for (const QList<QVariant> &signal : std::as_const(checked))
        QCOMPARE(signal.at(1).value<PortChecker::PortState>(), PortChecker::PortState::NoAnswer);
    QVERIFY2(mostAtOnce <= ssh::kMaxConcurrentChecks, qPrintable(QString::number(mostAtOnce)));
    // Shows that checks do overlap and that the sampling saw sockets; a peak of 0 would pass the
    // upper bound too.
    QVERIFY(mostAtOnce > 1);
    // Two rounds of time-outs, since not all fit into one.
    QVERIFY(elapsed.elapsed() >= 2 * timeout);
}

QTEST_GUILESS_MAIN(PortCheckerTest)
#include "tst_portchecker.moc"
