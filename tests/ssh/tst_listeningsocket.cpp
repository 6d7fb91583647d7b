/*
 * Checks when a Unix socket path counts as ready: a given process must be listening on it, and the
 * file must not belong to another user. The first test asks isListeningSocketOf() once for each
 * state of the path. The others start a ForwardSocketWatcher with a path, a process id and a time
 * limit, and count its signals: ready after listening begins, timedOut when nothing comes, and
 * neither after cancel(). The same watcher can be started again after a timeout.
 */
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

} // namespace

class TestListeningSocket : public QObject
{
    Q_OBJECT

private slots:
    void states_data();
    void states();
    void watcherSeesListenLater();
    void watcherTimesOutAndCancels();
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
    // The test process is the expected owner, except in the state other-process.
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
        // The remaining states all begin with a server that really listens in this process, so
        // that only the process id or the owner of the file differs afterwards.
        QVERIFY(server.listen(path));
    }
    if (state == QLatin1String("other-process")) {
        // A live process without this socket: somebody does listen on the path, but not the
        // process asked about.
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        pid = other.processId();
    }
    if (state == QLatin1String("foreign-file")) {
        if (::geteuid() != 0)
            QSKIP("needs root to hand a file to another user");
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    }

    QCOMPARE(ssh::isListeningSocketOf(path, pid), ready);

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

QTEST_GUILESS_MAIN(TestListeningSocket)
#include "tst_listeningsocket.moc"
