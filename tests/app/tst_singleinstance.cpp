#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// One Velmora per user, with the real program as the second (and, once, the first) process.
namespace {

constexpr int kWaitMs = 30000;
constexpr uid_t kNobody = 65534;

QString velmoraBinary()
{
    return QStringLiteral(VELMORA_BINARY);
}

// Starts the real program; the test's own environment (HOME, XDG_RUNTIME_DIR) is inherited.
void startVelmora(QProcess &process)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(velmoraBinary(), QStringList());
}

// Runs as nobody in a child process: connects to the socket and asks to be let in. The child's
// exit code: 0 connected and not answered, 1 answered, 2 could not connect, 3 not started.
int askAsNobody(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        ::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(2);
        const char request[] = "activate\n";
        if (::write(fd, request, sizeof request - 1) < 0)
            ::_exit(0);
        char reply[8];
        ::_exit(::read(fd, reply, sizeof reply) > 0 ? 1 : 0);
    }
    // The server answers from the event loop, which runs while the child is waited for.
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
        QTest::qWait(10);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return 3;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondStartHandsOverToTheFirst_data();
    void secondStartHandsOverToTheFirst();
    void onlyTheExactRequestIsAnswered_data();
    void onlyTheExactRequestIsAnswered();
    void crashedInstanceIsTakenOver();
    void unsafeDirectory_data();
    void unsafeDirectory();
    void anotherUserIsNotAnswered();
};

void TestSingleInstance::secondStartHandsOverToTheFirst_data()
{
    QTest::addColumn<int>("lockAgeSeconds");
    QTest::newRow("lock file just made") << 0;
    // A primary that has run for a day: the age of its lock file makes it no less alive.
    QTest::newRow("lock file a day old") << 24 * 3600;
}

void TestSingleInstance::secondStartHandsOverToTheFirst()
{
    QFETCH(int, lockAgeSeconds);
    SingleInstance first;
    QCOMPARE(first.start(), SingleInstance::Role::Primary);
    if (lockAgeSeconds > 0) {
        const QString lockFile = QFileInfo(first.socketPath()).path() + "/instance.lock";
        const timespec old[2] = {{::time(nullptr) - lockAgeSeconds, 0},
                                 {::time(nullptr) - lockAgeSeconds, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(lockFile).constData(), old, 0) == 0);
    }
    QCOMPARE(QFileInfo(first.socketPath()).path(),
             qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/velmora"));
    QCOMPARE(QFileInfo(QFileInfo(first.socketPath()).path()).permissions() & 0x0077, 0);

    QWidget window;
    window.showMinimized();
    QObject::connect(&first, &SingleInstance::activationRequested, &window,
                     [&window] { SingleInstance::bringToFront(&window); });
    QSignalSpy asked(&first, &SingleInstance::activationRequested);

    QProcess second;
    startVelmora(second);
    QVERIFY(second.waitForStarted(kWaitMs));
    // The event loop runs while waiting, so that the first answers. A second start that took
    // the lock over would run on as a window of its own.
    const bool ended =
        QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, kWaitMs);
    if (!ended) {
        second.kill();
        second.waitForFinished(kWaitMs);
    }
    QVERIFY(ended);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(asked.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isMinimized(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), kWaitMs);
    // The second process ended before it opened the store.
    QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.velmora")));
}

void TestSingleInstance::onlyTheExactRequestIsAnswered_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("answered");
    QTest::newRow("the request") << QByteArray("activate\n") << true;
    QTest::newRow("junk on its line") << QByteArray("activate now\n") << false;
    QTest::newRow("junk after its line") << QByteArray("activate\nactivate\n") << false;
    QTest::newRow("no line end") << QByteArray("activate") << false;
    QTest::newRow("another word") << QByteArray("activatE\n") << false;
    QTest::newRow("longer than any request") << QByteArray(200, 'a') + '\n' << false;
}

// One line, exactly the request, is answered; anything else does not come from a Velmora.
void TestSingleInstance::onlyTheExactRequestIsAnswered()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, answered);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    SingleInstance instance(scratch.path() + QStringLiteral("/instance-dir"));
    QCOMPARE(instance.start(), SingleInstance::Role::Primary);
    QSignalSpy asked(&instance, &SingleInstance::activationRequested);

    QLocalSocket client;
    client.connectToServer(instance.socketPath());
    QVERIFY(client.waitForConnected(kWaitMs));
    client.write(request);
    QVERIFY(client.waitForBytesWritten(kWaitMs));
    // Either answer closes the connection: "ok" and the end, or the end alone (a request
    // without its line end after the time a peer is given).
    QByteArray reply;
    QVERIFY(QTest::qWaitFor(
        [&] {
            reply += client.readAll();
            return client.state() == QLocalSocket::UnconnectedState;
        },
        kWaitMs));
    reply += client.readAll();
    QCOMPARE(reply, answered ? QByteArray("ok\n") : QByteArray());
    QCOMPARE(asked.count(), answered ? 1 : 0);
}

void TestSingleInstance::crashedInstanceIsTakenOver()
{
    QProcess crashed;
    startVelmora(crashed);
    QVERIFY(crashed.waitForStarted(kWaitMs));
    const QString socket = SingleInstance::defaultDirectory() + QStringLiteral("/instance");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), kWaitMs);
    crashed.kill();
    QVERIFY(crashed.waitForFinished(kWaitMs));
    // What the crash left: the socket and the lock of a process that is gone.
    QVERIFY(QFileInfo::exists(socket));

    SingleInstance next;
    QCOMPARE(next.start(), SingleInstance::Role::Primary);
    QSignalSpy asked(&next, &SingleInstance::activationRequested);
    QProcess second;
    startVelmora(second);
    QVERIFY(second.waitForStarted(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, kWaitMs);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(asked.count(), 1);
}

void TestSingleInstance::unsafeDirectory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("used");
    QTest::newRow("open to others, ours") << QStringLiteral("open") << true;
    QTest::newRow("a link to a private directory") << QStringLiteral("link") << false;
    QTest::newRow("another user's") << QStringLiteral("foreign") << false;
}

void TestSingleInstance::unsafeDirectory()
{
    QFETCH(QString, kind);
    QFETCH(bool, used);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString directory = scratch.path() + QStringLiteral("/instance-dir");
    const QByteArray name = QFile::encodeName(directory);
    if (kind == QLatin1String("open")) {
        QVERIFY(::mkdir(name.constData(), 0777) == 0 && ::chmod(name.constData(), 0777) == 0);
    } else if (kind == QLatin1String("link")) {
        QVERIFY(::mkdir(QFile::encodeName(scratch.path() + "/private").constData(), 0700) == 0);
        QVERIFY(QFile::link(scratch.path() + "/private", directory));
    } else {
        QVERIFY(::mkdir(name.constData(), 0700) == 0);
        QVERIFY(::chown(name.constData(), kNobody, kNobody) == 0);
    }

    SingleInstance instance(directory);
    QCOMPARE(instance.start() == SingleInstance::Role::Primary, used);
    if (used) {
        struct stat info = {};
        QVERIFY(::stat(name.constData(), &info) == 0);
        QCOMPARE(info.st_mode & 077, 0u);
    } else {
        QVERIFY(!QFileInfo::exists(directory + QStringLiteral("/instance")));
    }
}

void TestSingleInstance::anotherUserIsNotAnswered()
{
    if (::geteuid() != 0)
        QSKIP("needs root to play another user");
    // The directory is opened up after the start, as if the user had done it by mistake: the
    // socket then refuses the other user itself.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 0711) == 0);
    SingleInstance instance(scratch.path() + QStringLiteral("/instance-dir"));
    QCOMPARE(instance.start(), SingleInstance::Role::Primary);
    QSignalSpy asked(&instance, &SingleInstance::activationRequested);
    QVERIFY(::chmod(QFile::encodeName(scratch.path() + "/instance-dir").constData(), 0711) == 0);
    QVERIFY(::chmod(QFile::encodeName(instance.socketPath()).constData(), 0777) == 0);

    QCOMPARE(askAsNobody(instance.socketPath()), 0);
    QCOMPARE(asked.count(), 0);
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
