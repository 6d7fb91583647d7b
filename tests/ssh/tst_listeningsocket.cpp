#include "ssh/ForwardSocketWatcher.h"
#include "ssh/ListeningSocket.h"

#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket bound to path on which listen() has not been called yet; -1 on failure.
int boundSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    qstrncpy(address.sun_path, encoded.constData(), sizeof address.sun_path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

// /proc/net/unix is handed out in pieces, and sockets that other processes open and close between
// two pieces can make one reading miss an entry (the watcher looks again 50 ms later). A socket
// that listens is seen within a few readings; one that does not is never seen.
bool seenListening(const QString &path, qint64 pid)
{
    for (int reading = 0; reading < 20; ++reading)
        if (ssh::isListeningSocketOf(path, pid))
            return true;
    return false;
}

// A second process of this user that listens on path until it is ended.
class Listener
{
public:
    bool start(const QString &path)
    {
        process.start(QStringLiteral(SOCKET_LISTENER), {path});
        return process.waitForStarted(10000) && process.waitForReadyRead(10000) &&
               process.readLine() == "listening\n";
    }
    qint64 pid() const { return process.processId(); }
    ~Listener()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

private:
    QProcess process;
};

} // namespace

class TestListeningSocket : public QObject
{
    Q_OBJECT

private slots:
    void states_data();
    void states();
    void watcherSeesListenLater();
    void watcherTimesOutAndCancels();
    void watcherIgnoresAnotherProcessOfTheUser();
    void heldDeadlineStartsAfreshWhenReleased();
};

void TestListeningSocket::states_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("ready");

    QTest::newRow("nothing there") << "none" << false;
    QTest::newRow("a plain file") << "file" << false;
    QTest::newRow("bound, not listening yet") << "bound" << false;
    QTest::newRow("listening in the process") << "listening" << true;
    QTest::newRow("listening, but in another process") << "other-process" << false;
    QTest::newRow("listening, socket file of another user") << "foreign-file" << false;
}

void TestListeningSocket::states()
{
    QFETCH(QString, state);
    QFETCH(bool, ready);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("s.sock"));
    qint64 pid = ::getpid();
    QLocalServer server;
    int bound = -1;
    QProcess other;

    if (state == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (state == QLatin1String("bound")) {
        bound = boundSocket(path);
        QVERIFY(bound >= 0);
    } else if (state != QLatin1String("none")) {
        QVERIFY(server.listen(path));
    }
    if (state == QLatin1String("other-process")) {
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        pid = other.processId();
    }
    if (state == QLatin1String("foreign-file")) {
        if (::geteuid() != 0)
            QSKIP("needs root to hand a file to another user");
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    }

    QCOMPARE(seenListening(path, pid), ready);

    if (bound >= 0)
        ::close(bound);
    if (other.state() != QProcess::NotRunning) {
        other.kill();
        other.waitForFinished();
    }
}

void TestListeningSocket::watcherSeesListenLater()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("s.sock"));
    ssh::ForwardSocketWatcher watcher;
    QSignalSpy ready(&watcher, &ssh::ForwardSocketWatcher::ready);
    QSignalSpy timedOut(&watcher, &ssh::ForwardSocketWatcher::timedOut);
    QLocalServer server;
    // First only bound, as between ssh's bind() and listen(): not ready.
    const int bound = boundSocket(path);
    QVERIFY(bound >= 0);
    // The limit of 20 seconds is longer than the waits below together, so a timeout cannot get in
    // before ready.
    watcher.start(path, ::getpid(), 20000);
    // qWait() runs the event loop, which gives the watcher the chance to look at the path.
    QTest::qWait(200);
    QCOMPARE(ready.count(), 0);
    QVERIFY(watcher.isWaiting());
    ::close(bound);
    // bind() fails on a name that exists, so the old file has to go before the server can listen
    // there.
    QFile::remove(path);
    QVERIFY(server.listen(path));

    QVERIFY(ready.wait(10000));
    QCOMPARE(ready.count(), 1);
    QCOMPARE(timedOut.count(), 0);
    QVERIFY(!watcher.isWaiting());
}

void TestListeningSocket::watcherTimesOutAndCancels()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("never.sock"));
    ssh::ForwardSocketWatcher watcher;
    QSignalSpy ready(&watcher, &ssh::ForwardSocketWatcher::ready);
    QSignalSpy timedOut(&watcher, &ssh::ForwardSocketWatcher::timedOut);

    watcher.start(path, ::getpid(), 300);
    QVERIFY(timedOut.wait(10000));
    QCOMPARE(ready.count(), 0);
    QVERIFY(!watcher.isWaiting());

    // Cancelled: no signal, although the socket then listens.
    watcher.start(path, ::getpid(), 300);
    watcher.cancel();
    QLocalServer server;
    QVERIFY(server.listen(path));
    // Twice the limit of 300 ms, so a late ready or the cancelled timeout would have shown up by
    // now. The one timedOut counted is from the first run.
    QTest::qWait(600);
    QCOMPARE(ready.count(), 0);
    QCOMPARE(timedOut.count(), 1);
}

// A process of the same user that listens on the socket first (it saw the name on ssh's command
// line) is not taken for ssh: only the process waited for counts.
void TestListeningSocket::watcherIgnoresAnotherProcessOfTheUser()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("s.sock"));
    Listener squatter;
    QVERIFY(squatter.start(path));
    // The process waited for: alive, with a socket of its own elsewhere.
    Listener ssh;
    QVERIFY(ssh.start(dir.filePath(QStringLiteral("other.sock"))));
    QVERIFY(!seenListening(path, ssh.pid()));
    QVERIFY(seenListening(path, squatter.pid()));

    ssh::ForwardSocketWatcher watcher;
    QSignalSpy ready(&watcher, &ssh::ForwardSocketWatcher::ready);
    QSignalSpy timedOut(&watcher, &ssh::ForwardSocketWatcher::timedOut);
    watcher.start(path, ssh.pid(), 500);
    QVERIFY(timedOut.wait(10000));
    QCOMPARE(ready.count(), 0);

    // The one waited for is seen.
    watcher.start(path, squatter.pid(), 10000);
    QVERIFY(ready.wait(10000));
}

// While the user answers a question of ssh the time-out does not run; once answered, it runs
// again from the start.
void TestListeningSocket::heldDeadlineStartsAfreshWhenReleased()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("never.sock"));
    ssh::ForwardSocketWatcher watcher;
    QSignalSpy timedOut(&watcher, &ssh::ForwardSocketWatcher::timedOut);
    const int timeoutMs = 400;

    watcher.start(path, ::getpid(), timeoutMs);
    watcher.setDeadlineHeld(true);
    // Longer than the time-out: nothing ends while held.
    QVERIFY(!timedOut.wait(3 * timeoutMs));
    QVERIFY(watcher.isWaiting());

    watcher.setDeadlineHeld(false);
    QVERIFY(timedOut.wait(10000));
    QVERIFY(!watcher.isWaiting());
}

QTEST_GUILESS_MAIN(TestListeningSocket)
#include "tst_listeningsocket.moc"
