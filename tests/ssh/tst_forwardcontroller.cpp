/*
 * Starts and stops port forwards of a running ssh session through ForwardController, against a
 * real sshd from the fixture. A profile is built for that server, a forward is added and started,
 * and the test waits in the event loop until the controller reports the expected state. It then
 * sends a real connection through the forward to a local TCP server. The server's count of
 * accepted connections tells whether a master was reused or a new login took place. The ssh client
 * is found through PATH, which the tests change for the whole process.
 */
#include "SshdFixture.h"

#include "ssh/AskpassChannel.h"
#include "ssh/ForwardController.h"
#include "ssh/RuntimeDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using ssh::ForwardController;

namespace {

// Port 0 lets the system choose. The probe closes when the function returns, so the port is free
// but not reserved, and 0 stands for a failure to listen.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.serverPort();
}

// Whether a connection to 127.0.0.1:port is accepted (bounded).
bool reachable(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // This shows only that something listens on the port. ssh accepts on its side before the
    // target is reached, which is why arrivesThrough() looks at the target as well.
    const bool connected = socket.waitForConnected(3000);
    socket.abort();
    return connected;
}

// Whether a connection through the forward arrives at the target.
bool arrivesThrough(quint16 port, QTcpServer &target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(3000))
        return false;
    // This may block the thread, because the ssh that carries the connection is a process of its
    // own.
    const bool arrived = target.waitForNewConnection(5000);
    // Every waiting connection is taken and deleted, so none stays queued in a target that later
    // calls use again.
    while (QTcpSocket *accepted = target.nextPendingConnection())
        delete accepted;
    socket.abort();
    return arrived;
}

domain::SshPortForward localForward(quint16 bindPort, quint16 targetPort)
{
    domain::SshPortForward forward;
    forward.type = QStringLiteral("local");
    forward.bindAddress = QStringLiteral("127.0.0.1");
    forward.bindPort = bindPort;
    forward.host = QStringLiteral("127.0.0.1");
    forward.port = targetPort;
    return forward;
}

} // namespace

class ForwardControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startsAndStopsOnARunningSession();
    void usesAMasterTheSessionHas();
    void usesTheMasterTheConfigurationNames();
    void saysWhatSshRefused();
    void refusesForwardsSshWouldMisread_data();
    void refusesForwardsSshWouldMisread();
    void masterLeavesWithTheSession();

private:
    // Although const, it also changes PATH for the whole process, so it has to be called before a
    // test starts "ssh" by its name.
    domain::SessionProfile profileOf(const SshdFixture &sshd) const;
    QByteArray savedPath;
};

void ForwardControllerTest::initTestCase()
{
    ssh::AskpassChannel::setHelperProgram(QStringLiteral(VELMORA_ASKPASS_HELPER));
    // Kept before any test changes PATH; both init() and profileOf() build on this value, so the
    // directories of several fixtures do not pile up.
    savedPath = qgetenv("PATH");
}

void ForwardControllerTest::init()
{
    // Runs before each test and each data row, so the PATH of one fixture does not reach the next
    // test.
    qputenv("PATH", savedPath);
}

domain::SessionProfile ForwardControllerTest::profileOf(const SshdFixture &sshd) const
{
    // The fixture's directory comes first, so that "ssh" means the client prepared for this
    // server.
    qputenv("PATH", QFile::encodeName(sshd.clientBinDir()) + ':' + savedPath);
    domain::SessionProfile profile;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = sshd.port();
    profile.auth.username = sshd.userName();
    // Held by the terminal's own ssh; the controller's connection must not ask for them again.
    profile.sshForwards << localForward(freeLoopbackPort(), 9);
    // A remote command would keep a connection busy; masterLeavesWithTheSession checks that the
    // controller's own master does not get it.
    profile.sshRemoteCommand = QStringLiteral("sleep 1000");
    return profile;
}

void ForwardControllerTest::startsAndStopsOnARunningSession()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    QTcpServer target;
    QVERIFY(target.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 first = freeLoopbackPort();
    const quint16 second = freeLoopbackPort();
    // The first probe is closed before the second one opens, so both calls could return the same
    // port, and either could return 0.
    QVERIFY(first && second && first != second);

    ForwardController controller(profileOf(sshd));
    const int one = controller.addForward(localForward(first, target.serverPort()));
    QCOMPARE(one, 0);
    // Adding a forward only records it; nothing listens before startForward().
    QVERIFY(!reachable(first));
    controller.startForward(one);
    // The first start includes the login and gets 20 seconds. The later ones use the connection
    // that is already there and get 10.
    QTRY_COMPARE_WITH_TIMEOUT(controller.state(one), ForwardController::State::Running, 20000);
    QVERIFY(!controller.usesConfiguredMaster());
    QVERIFY(arrivesThrough(first, target));
    // Taken once the first forward works, so that any further login shows as a higher count.
    const int connectionsAfterFirst = sshd.acceptedConnections();

    // A second forward asks the same connection: no new login.
    const int two = controller.addForward(localForward(second, target.serverPort()));
    controller.startForward(two);
    QTRY_COMPARE_WITH_TIMEOUT(controller.state(two), ForwardController::State::Running, 10000);
    QVERIFY(arrivesThrough(second, target));
    QCOMPARE(sshd.acceptedConnections(), connectionsAfterFirst);

    controller.stopForward(one);
    QTRY_COMPARE_WITH_TIMEOUT(controller.state(one), ForwardController::State::Stopped, 10000);
    QVERIFY(!reachable(first));
    // Stopping one forward must not end the connection, as the other one still runs through it.
    QVERIFY(arrivesThrough(second, target));

    // Started again, through the same connection.
    controller.startForward(one);
    QTRY_COMPARE_WITH_TIMEOUT(controller.state(one), ForwardController::State::Running, 10000);
    QVERIFY(arrivesThrough(first, target));
    QCOMPARE(sshd.acceptedConnections(), connectionsAfterFirst);

    // The same forward twice is one entry.
    QString error;
    // It equals the second forward in all fields, so it is refused with -1 and a reason instead of
    // getting an index.
    QCOMPARE(controller.addForward(localForward(second, target.serverPort()), &error), -1);
    QVERIFY(!error.isEmpty());
}

void ForwardControllerTest::usesAMasterTheSessionHas()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    // Needed before the session below starts, as it also puts the fixture's ssh into PATH.
    const domain::SessionProfile profile = profileOf(sshd);
    const QString socket =
        ssh::uniqueSocketPath(ssh::privateRuntimeDirectory(), QStringLiteral("test-"));
    QVERIFY(!socket.isEmpty());
    // The session's own connection, a master of a control socket.
    QProcess session;
    // ssh writes its errors to standard error; merged, they show up in the message of the check
    // below.
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QStringLiteral("ssh"),
                  {QStringLiteral("-N"), QStringLiteral("-o"), QStringLiteral("ControlMaster=yes"),
                   QStringLiteral("-o"), QStringLiteral("ControlPath=") + socket,
                   QStringLiteral("-p"), QString::number(sshd.port()), QStringLiteral("--"),
                   QStringLiteral("127.0.0.1")});
    QVERIFY(session.waitForStarted(5000));
    // Ends either when the socket appears or when ssh gives up, so a failed login does not use the
    // whole time. The next check tells the two apart.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket) || session.state() != QProcess::Running,
                             10000);
    QVERIFY2(session.state() == QProcess::Running, session.readAll().constData());
    const int connections = sshd.acceptedConnections();

    QTcpServer target;
    QVERIFY(target.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = freeLoopbackPort();
    {
        // The inner scope destroys the controller before the session is checked, so its destructor
        // is part of what is tested.
        ForwardController controller(profile);
        // Set before the forward starts, so that the controller finds this master instead of
        // making one of its own.
        controller.setControlPath(socket);
        const int index = controller.addForward(localForward(port, target.serverPort()));
        controller.startForward(index);
        QTRY_COMPARE_WITH_TIMEOUT(controller.state(index), ForwardController::State::Running,
                                  10000);
        QVERIFY(arrivesThrough(port, target));
        // An unchanged count proves that the forward went through the session's connection.
        QCOMPARE(sshd.acceptedConnections(), connections);
        controller.stopForward(index);
        QTRY_COMPARE_WITH_TIMEOUT(controller.state(index), ForwardController::State::Stopped,
                                  10000);
        QVERIFY(!reachable(port));
    }
    // Not the controller's to end.
    QCOMPARE(session.state(), QProcess::Running);
    session.terminate();
    QVERIFY(session.waitForFinished(5000));
}

void ForwardControllerTest::usesTheMasterTheConfigurationNames()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    domain::SessionProfile profile = profileOf(sshd);
    // The user's configuration makes every connection a master of a socket it names.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("config")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // ssh keeps the first value it finds for an option, so ControlPath has to stand before the
    // included file to win over one in there. arg() leaves "%C" alone, and ssh replaces it with a
    // hash of the connection.
    config.write(QStringLiteral("ControlPath %1/cm-%C\nInclude \"%2\"\n")
                     .arg(dir.path(), sshd.clientConfigPath())
                     .toLocal8Bit());
    config.close();
    QFile wrapper(dir.filePath(QStringLiteral("ssh")));
    QVERIFY(wrapper.open(QIODevice::WriteOnly));
    // The full path keeps the wrapper from finding itself in PATH. With exec, ssh takes the place
    // of the shell, so terminate() at the end of the test reaches ssh directly.
    wrapper.write(QStringLiteral("#!/bin/sh\nexec /usr/bin/ssh -F '%1' \"$@\"\n")
                      .arg(config.fileName())
                      .toLocal8Bit());
    wrapper.close();
    QVERIFY(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Replaces the PATH that profileOf() has set; the fixture's own settings still apply through
    // the Include line.
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + savedPath);

    // The session's ssh, a master as the configuration asks.
    QProcess session;
    session.setProcessChannelMode(QProcess::MergedChannels);
    // No ControlPath is given, as the configuration supplies it. The user is named because the
    // hash in "%C" covers user, host and port: the controller arrives at the same socket only if
    // all of them agree.
    session.start(QStringLiteral("ssh"),
                  {QStringLiteral("-N"), QStringLiteral("-o"), QStringLiteral("ControlMaster=yes"),
                   QStringLiteral("-p"), QString::number(sshd.port()), QStringLiteral("--"),
                   profile.auth.username + QStringLiteral("@127.0.0.1")});
    QVERIFY(session.waitForStarted(5000));
    // The hash is not known here, so any "cm-" entry counts. QDir lists sockets only when
    // QDir::System is given.
    QTRY_VERIFY_WITH_TIMEOUT(
        !QDir(dir.path()).entryList({QStringLiteral("cm-*")}, QDir::System).isEmpty() ||
            session.state() != QProcess::Running,
        10000);
    QVERIFY2(session.state() == QProcess::Running, session.readAll().constData());
    const int connections = sshd.acceptedConnections();

    QTcpServer target;
    QVERIFY(target.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = freeLoopbackPort();
    {
        ForwardController controller(profile);
        const int index = controller.addForward(localForward(port, target.serverPort()));
        controller.startForward(index);
        QTRY_COMPARE_WITH_TIMEOUT(controller.state(index), ForwardController::State::Running,
                                  10000);
        // No control path was set on this controller, so it has to find the master through ssh's
        // configuration.
        QVERIFY(controller.usesConfiguredMaster());
        QVERIFY(arrivesThrough(port, target));
        QCOMPARE(sshd.acceptedConnections(), connections);
        controller.stopForward(index);
        QTRY_COMPARE_WITH_TIMEOUT(controller.state(index), ForwardController::State::Stopped,
                                  10000);
        QVERIFY(!reachable(port));
    }
    // The master belongs to the session, so it has to survive both stopForward() and the end of
    // the controller.
    QCOMPARE(session.state(), QProcess::Running);
    session.terminate();
    QVERIFY(session.waitForFinished(5000));
}

void ForwardControllerTest::saysWhatSshRefused()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    // Holds the port for the whole test, so ssh can log in but cannot listen there, and the
    // forward has to fail.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress(QHostAddress::LocalHost), 0));
    ForwardController controller(profileOf(sshd));
    const int index = controller.addForward(localForward(taken.serverPort(), 22));
    controller.startForward(index);
    QTRY_COMPARE_WITH_TIMEOUT(controller.state(index), ForwardController::State::Failed, 20000);
    QVERIFY(!controller.message(index).isEmpty());

    // A session that cannot be reached: the forward fails with ssh's reason.
    domain::SessionProfile gone = profileOf(sshd);
    // Nobody listens on a port that was just released, so the connection is refused at once
    // instead of timing out.
    gone.port = freeLoopbackPort();
    ForwardController unreachable(gone);
    const int other = unreachable.addForward(localForward(freeLoopbackPort(), 22));
    unreachable.startForward(other);
    QTRY_COMPARE_WITH_TIMEOUT(unreachable.state(other), ForwardController::State::Failed, 20000);
    // The reason given by ssh has to reach the caller, not just a general text about a failure.
    QVERIFY2(unreachable.message(other).contains(QLatin1String("refused")),
             qPrintable(unreachable.message(other)));
}

void ForwardControllerTest::refusesForwardsSshWouldMisread_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("bindAddress");
    // The port columns are int so that a row can hold 70000, which is above the highest port,
    // 65535.
    QTest::addColumn<int>("bindPort");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("no bind port") << "local"
                                  << "" << 0 << "db" << 5432;
    QTest::newRow("port too high") << "local"
                                   << "" << 70000 << "db" << 5432;
    // A value that starts with "-" could be taken for an option by ssh, and this one would even
    // name a command to run.
    QTest::newRow("host like an option") << "local"
                                         << "" << 8080 << "-oProxyCommand=x" << 22;
    QTest::newRow("bind address like an option") << "remote"
                                                 << "-x" << 8080 << "db" << 22;
    QTest::newRow("blank in host") << "local"
                                   << "" << 8080 << "a b" << 22;
    // The other fields of this row are valid, so the refusal can only come from the type.
    QTest::newRow("unknown type") << "sideways"
                                  << "" << 8080 << "db" << 22;
}

void ForwardControllerTest::refusesForwardsSshWouldMisread()
{
    QFETCH(QString, type);
    QFETCH(QString, bindAddress);
    QFETCH(int, bindPort);
    QFETCH(QString, host);
    QFETCH(int, port);
    domain::SshPortForward forward;
    forward.type = type;
    forward.bindAddress = bindAddress;
    forward.bindPort = bindPort;
    forward.host = host;
    forward.port = port;
    // An empty profile and no server are enough, because addForward() itself refuses the forward
    // before any ssh is needed.
    ForwardController controller(domain::SessionProfile{});
    QString error;
    QCOMPARE(controller.addForward(forward, &error), -1);
    QVERIFY(!error.isEmpty());
    // A refused forward leaves no entry behind that could be started later.
    QCOMPARE(controller.forwardCount(), 0);
}

void ForwardControllerTest::masterLeavesWithTheSession()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    QTcpServer target;
    QVERIFY(target.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = freeLoopbackPort();
    // Declared outside the inner scope, because the path is still needed after the controller is
    // gone.
    QString socket;
    {
        ForwardController controller(profileOf(sshd));
        const int index = controller.addForward(localForward(port, target.serverPort()));
        controller.startForward(index);
        QTRY_COMPARE_WITH_TIMEOUT(controller.state(index), ForwardController::State::Running,
                                  20000);
        // Read while the forward runs, as the controller has chosen the path itself in this test.
        socket = controller.controlPath();
        QVERIFY(QFileInfo::exists(socket));
        // Nothing the session's terminal holds is asked for again.
        const QStringList args = ForwardController::masterArguments(controller.profile(), socket,
                                                                    ssh::privateRuntimeDirectory());
        // The profile holds a local forward of its own, which would appear as -L and collide with
        // the terminal's ssh on the same port.
        QVERIFY(!args.contains(QStringLiteral("-L")));
        QVERIFY(!args.contains(QStringLiteral("-tt")));
        // The arguments are joined because the option could be part of a longer word, which a
        // search for a whole element would miss.
        QVERIFY(!args.join(QLatin1Char(' ')).contains(QLatin1String("RemoteCommand")));
    }
    // Checked once without waiting: the port has to be closed by the time the destructor returns.
    // The socket file may take a little longer to go.
    QVERIFY(!reachable(port));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(socket), 5000);
}

QTEST_GUILESS_MAIN(ForwardControllerTest)
#include "tst_forwardcontroller.moc"
