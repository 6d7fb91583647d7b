#include "terminal/SshTerminalWidget.h"

#include "SshdFixture.h"
#include "TerminalTestSupport.h"

#include "domain/SessionProfileJson.h"
#include "ssh/ControlConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <qtermwidget.h>

#include <memory>

namespace {

domain::SessionProfile loopbackProfile(const SshdFixture &sshd)
{
    domain::SessionProfile profile;
    profile.name = QStringLiteral("Loop back");
    profile.auth.username = sshd.userName();
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = sshd.port();
    return profile;
}

domain::SshPortForward forward(const char *type, quint16 bindPort, quint16 port = 0)
{
    domain::SshPortForward f;
    f.type = QLatin1String(type);
    f.bindAddress = QStringLiteral("127.0.0.1");
    f.bindPort = bindPort;
    if (port) {
        f.host = QStringLiteral("127.0.0.1");
        f.port = port;
    }
    return f;
}

// A loopback port nobody listens on just now.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

// Connects to a forward's port, retrying while ssh may still be setting it up.
bool connectWithin(QTcpSocket &socket, quint16 port, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 0; attempt < 100 && clock.elapsed() < timeoutMs; ++attempt) {
        socket.abort();
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(1000))
            return true;
        QTest::qWait(100);
    }
    return false;
}

// A listener that collects what its first connection sends.
struct Target {
    QTcpServer server;
    QByteArray received;
    QTcpSocket *peer = nullptr;

    bool listen()
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, &server,
                             [this] { received += peer->readAll(); });
        });
        return true;
    }
};

} // namespace

// An SSH tab's own session options against a real sshd on loopback: its log, its forwards, its
// terminal settings.
class TestSshTerminalSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sessionLogHoldsPlainText();
    void unwritableLogIsSaidOnce();
    void localForwardReachesListener();
    void dynamicForwardAnswersSocks();
    void failingForwardIsReportedWhileTheShellWorks_data();
    void failingForwardIsReportedWhileTheShellWorks();
    void profileTerminalSettingsWin();
    void sharedProfileRunsNoLocalCommand_data();
    void sharedProfileRunsNoLocalCommand();

private:
    // A logged-in tab for profile; null (and the test skipped or failed) when that cannot be had.
    std::unique_ptr<SshTerminalWidget> loggedInTab(const domain::SessionProfile &profile,
                                                   QString &received);
    // Runs a command in the tab's remote shell and waits for the marker it prints.
    bool runRemote(SshTerminalWidget &tab, QString &received, const QString &command,
                   const QString &marker);

    std::unique_ptr<SshdFixture> sshd;
    std::unique_ptr<SearchPathPrefix> path;
    std::unique_ptr<QTemporaryDir> stateDir;
    QString statePath;
};

void TestSshTerminalSession::init()
{
    sshd = std::make_unique<SshdFixture>();
    if (!sshd->start())
        QSKIP(qPrintable(sshd->errorString()));
    path = std::make_unique<SearchPathPrefix>(sshd->clientBinDir());
    stateDir = std::make_unique<QTemporaryDir>();
    statePath = stateDir->path();
    qputenv("XDG_STATE_HOME", QFile::encodeName(statePath));
}

void TestSshTerminalSession::cleanup()
{
    path.reset();
    sshd.reset();
    ssh::stopSharedConnections(ssh::controlDirectory(), 5000);
}

std::unique_ptr<SshTerminalWidget>
TestSshTerminalSession::loggedInTab(const domain::SessionProfile &profile, QString &received)
{
    auto tab = std::make_unique<SshTerminalWidget>(profile);
    connect(tab->terminalWidget(), &QTermWidget::receivedData, tab.get(),
            [&received](const QString &text) { received += text; });
    tab->resize(640, 400);
    tab->show();
    if (!QTest::qWaitForWindowExposed(tab.get()) ||
        !QTest::qWaitFor([&] { return received.contains(QLatin1String("remote$ ")); }, 10000)) {
        qWarning("No prompt; the terminal got: %s", qPrintable(received));
        return nullptr;
    }
    return tab;
}

bool TestSshTerminalSession::runRemote(SshTerminalWidget &tab, QString &received,
                                       const QString &command, const QString &marker)
{
    tab.terminalWidget()->sendText(command + QLatin1Char('\r'));
    return QTest::qWaitFor([&] { return received.contains(marker); }, 10000);
}

// What the session showed, as plain text: the echoed command and its output, none of the
// terminal's control sequences, and no password typed with echo off.
void TestSshTerminalSession::sessionLogHoldsPlainText()
{
    domain::SessionProfile profile = loopbackProfile(*sshd);
    profile.sessionLog.enabled = true;
    QString received;
    auto tab = loggedInTab(profile, received);
    QVERIFY(tab);

    const QString logPath = tab->logFilePath();
    auto *label = tab->findChild<QLabel *>(QStringLiteral("logLabel"));
    QVERIFY(label);
    QVERIFY2(!logPath.isEmpty(), qPrintable(label->text()));
    const QString logDirectory = statePath + QStringLiteral("/velmora/logs");
    QCOMPARE(QFileInfo(logPath).path(), logDirectory);
    QVERIFY2(QFileInfo(logPath).fileName().startsWith(QLatin1String("Loop back-")),
             qPrintable(logPath));
    QVERIFY(logPath.endsWith(QLatin1String(".log")));
    QVERIFY(label->isVisible());
    QVERIFY2(label->text().contains(logPath), qPrintable(label->text()));

    QVERIFY(runRemote(*tab, received, QStringLiteral("echo logged-$((6*7))"),
                      QStringLiteral("logged-42")));
    QVERIFY(runRemote(*tab, received,
                      QStringLiteral("printf '\\033[1;31mbold-%s\\033[0m\\n' red; "
                                     "printf 'first\\rsecond\\n'"),
                      QStringLiteral("second")));
    QVERIFY(runRemote(*tab, received,
                      QStringLiteral("stty -echo; read s; stty echo; echo got-${#s}-chars"),
                      QStringLiteral("stty echo")));
    QTest::qWait(200);
    tab->terminalWidget()->sendText(QStringLiteral("hunter2-secret\r"));
    QVERIFY(
        QTest::qWaitFor([&] { return received.contains(QLatin1String("got-14-chars")); }, 10000));
    QVERIFY(runRemote(*tab, received, QStringLiteral("exit"), QStringLiteral("Connection closed")));
    QVERIFY(QTest::qWaitFor([&] { return !tab->isSessionRunning(); }, 10000));

    QFile file(logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("remote$ echo logged-$((6*7))\nlogged-42\n"), text.constData());
    QVERIFY2(text.contains("\nbold-red\n"), text.constData());
    QVERIFY2(text.contains("\nsecond\n"), text.constData());
    QVERIFY2(!text.contains("firstsecond"), text.constData());
    QVERIFY2(!text.contains('\x1b') && !text.contains('\r'), text.constData());
    QVERIFY2(!text.contains("hunter2"), text.constData());
    QVERIFY(text.contains("got-14-chars\n"));
    QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QFileInfo(logDirectory).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadUser |
                                                        QFile::WriteUser | QFile::ExeUser);

    // A reconnect logs to a new file; the old one stays as it was.
    tab->reconnect();
    QVERIFY(QTest::qWaitFor([&] { return !tab->logFilePath().isEmpty(); }, 5000));
    QVERIFY(tab->logFilePath() != logPath);
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
}

// The log cannot be made: said once in the tab, and the session goes on.
void TestSshTerminalSession::unwritableLogIsSaidOnce()
{
    QFile blocker(statePath + QStringLiteral("/velmora"));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the directory would go
    blocker.close();
    domain::SessionProfile profile = loopbackProfile(*sshd);
    profile.sessionLog.enabled = true;
    QString received;
    auto tab = loggedInTab(profile, received);
    QVERIFY(tab);
    auto *label = tab->findChild<QLabel *>(QStringLiteral("logLabel"));
    QVERIFY(label && label->isVisible());
    QVERIFY2(label->text().contains(QLatin1String("cannot be written")), qPrintable(label->text()));
    QCOMPARE(label->text().count(QLatin1String("cannot be written")), 1);
    QVERIFY(tab->logFilePath().isEmpty());
    QVERIFY(runRemote(*tab, received, QStringLiteral("echo still-$((2+3))"),
                      QStringLiteral("still-5")));
    QVERIFY(tab->isSessionRunning());
}

void TestSshTerminalSession::localForwardReachesListener()
{
    Target target;
    QVERIFY(target.listen());
    const quint16 port = freePort();
    QVERIFY(port);
    domain::SessionProfile profile = loopbackProfile(*sshd);
    profile.sshForwards = {forward("local", port, target.server.serverPort())};
    QString received;
    auto tab = loggedInTab(profile, received);
    QVERIFY(tab);

    QTcpSocket client;
    QVERIFY(connectWithin(client, port, 5000));
    client.write("through the forward");
    QVERIFY(QTest::qWaitFor([&] { return target.received == "through the forward"; }, 5000));
    QVERIFY(!tab->findChild<QLabel *>(QStringLiteral("forwardLabel"))->isVisible());
}

// ssh as a SOCKS 5 proxy: the greeting, a connect to the loopback target, then data through it.
void TestSshTerminalSession::dynamicForwardAnswersSocks()
{
    Target target;
    QVERIFY(target.listen());
    const quint16 port = freePort();
    QVERIFY(port);
    domain::SessionProfile profile = loopbackProfile(*sshd);
    profile.sshForwards = {forward("dynamic", port)};
    QString received;
    auto tab = loggedInTab(profile, received);
    QVERIFY(tab);

    QTcpSocket client;
    QVERIFY(connectWithin(client, port, 5000));
    client.write(QByteArray("\x05\x01\x00", 3)); // version 5, one method: no authentication
    QVERIFY(QTest::qWaitFor([&] { return client.bytesAvailable() >= 2; }, 5000));
    QCOMPARE(client.read(2), QByteArray("\x05\x00", 2));
    const quint16 targetPort = target.server.serverPort();
    QByteArray request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8); // connect to 127.0.0.1
    request += char(targetPort >> 8);
    request += char(targetPort & 0xff);
    client.write(request);
    QVERIFY(QTest::qWaitFor([&] { return client.bytesAvailable() >= 10; }, 5000));
    const QByteArray reply = client.read(10);
    QCOMPARE(reply.left(2), QByteArray("\x05\x00", 2)); // succeeded
    client.write("via socks");
    QVERIFY(QTest::qWaitFor([&] { return target.received == "via socks"; }, 5000));
}

void TestSshTerminalSession::failingForwardIsReportedWhileTheShellWorks_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("said");
    QTest::newRow("local port taken") << "local"
                                      << "local port %1 (Address already in use)";
    // The server is on loopback too: its end of the forward finds the port taken.
    QTest::newRow("remote port taken") << "remote"
                                       << "remote port %1 (refused by the server)";
}

void TestSshTerminalSession::failingForwardIsReportedWhileTheShellWorks()
{
    QFETCH(QString, type);
    QFETCH(QString, said);
    // Taken on both loopback addresses: sshd, which picks the address of a remote forward itself,
    // binds to whichever is free.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    QTcpServer takenToo;
    if (!takenToo.listen(QHostAddress::LocalHostIPv6, taken.serverPort()) && type == "remote")
        QSKIP("No IPv6 loopback address here");
    domain::SessionProfile profile = loopbackProfile(*sshd);
    profile.sshForwards = {forward(qPrintable(type), taken.serverPort(), 9)};
    // ssh says a refused remote forward at its usual level, which the fixture's client
    // configuration turns down; an option of the profile turns it up again.
    profile.sshOptions = QStringList{QStringLiteral("LogLevel=INFO")};
    QString received;
    auto tab = loggedInTab(profile, received);
    QVERIFY(tab);

    auto *label = tab->findChild<QLabel *>(QStringLiteral("forwardLabel"));
    QVERIFY2(QTest::qWaitFor([&] { return label->isVisible(); }, 5000), qPrintable(received));
    QVERIFY2(label->text().contains(said.arg(taken.serverPort())), qPrintable(label->text()));
    QVERIFY(runRemote(*tab, received, QStringLiteral("echo shell-$((40+2))"),
                      QStringLiteral("shell-42")));
    QVERIFY(tab->isSessionRunning());
}

// What the profile sets for its terminal wins over the user's look; the rest is the user's.
void TestSshTerminalSession::profileTerminalSettingsWin()
{
    domain::SessionProfile profile = loopbackProfile(*sshd);
    profile.terminal.fontSize = 15;
    profile.terminal.colorScheme = QStringLiteral("BlackOnWhite");
    profile.terminal.scrollbackLines = 123;
    SshTerminalWidget tab(profile);
    TerminalSetup::Appearance user;
    user.colorScheme = QStringLiteral("Linux");
    user.fontPointSize = 9;
    user.scrollbackLines = 5000;
    user.fontFamily = QStringLiteral("DejaVu Sans Mono");
    tab.setAppearance(user);
    const TerminalSetup::Appearance shown = tab.effectiveAppearance();
    QCOMPARE(shown.fontPointSize, 15);
    QCOMPARE(shown.colorScheme, QStringLiteral("BlackOnWhite"));
    QCOMPARE(shown.scrollbackLines, 123);
    QCOMPARE(shown.fontFamily, user.fontFamily);
    QCOMPARE(tab.terminalWidget()->getTerminalFont().pointSize(), 15);
    QCOMPARE(tab.terminalWidget()->historySize(), 123);

    // Without settings of its own, the tab follows the user.
    SshTerminalWidget plain(loopbackProfile(*sshd));
    plain.setAppearance(user);
    QCOMPARE(plain.terminalWidget()->getTerminalFont().pointSize(), 9);
    QCOMPARE(plain.terminalWidget()->historySize(), 5000);
}

void TestSshTerminalSession::sharedProfileRunsNoLocalCommand_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("ProxyCommand") << "ProxyCommand=sh -c 'touch MARKER; nc %h %p'";
    QTest::newRow("LocalCommand") << "LocalCommand=touch MARKER";
    QTest::newRow("PermitLocalCommand with LocalCommand") << "PermitLocalCommand=yes";
    QTest::newRow("KnownHostsCommand") << "KnownHostsCommand=/bin/sh -c 'touch MARKER'";
    QTest::newRow("quoted keyword") << "\"ProxyCommand\" sh -c 'touch MARKER; nc %h %p'";
    QTest::newRow("smuggled on a second line") << "LogLevel=INFO\nProxyCommand=touch MARKER";
}

// A profile file from a shared tree, edited by someone else: the tab says why it does not
// connect, and neither ssh nor the command runs.
void TestSshTerminalSession::sharedProfileRunsNoLocalCommand()
{
    QFETCH(QString, option);
    const QString marker = statePath + QStringLiteral("/ran");
    option.replace(QLatin1String("MARKER"), marker);

    QJsonObject file = domain::profileToJson(loopbackProfile(*sshd));
    file.insert(QStringLiteral("id"), QStringLiteral("shared"));
    QJsonArray options{option};
    if (option.startsWith(QLatin1String("PermitLocalCommand")))
        options.append(QStringLiteral("LocalCommand=touch %1").arg(marker));
    file.insert(QStringLiteral("sshOptions"), options);
    const domain::SessionProfile profile = domain::profileFromJson(file);

    SshTerminalWidget tab(profile);
    tab.show();
    // Had ssh been started, its command would have run by the time it ends.
    QVERIFY(QTest::qWaitFor([&] { return !tab.isSessionRunning(); }, 10000));
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(sshd->acceptedConnections(), 1); // the fixture's own check only
    QVERIFY(tab.buildSshArgs().isEmpty());
    auto *refusal = tab.findChild<QLabel *>(QStringLiteral("refusalLabel"));
    QVERIFY(refusal);
    QVERIFY2(refusal->text().startsWith(QLatin1String("Not connected: ")),
             qPrintable(refusal->text()));
}

QTEST_MAIN(TestSshTerminalSession)
#include "tst_sshterminalwidget_session.moc"
