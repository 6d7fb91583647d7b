/*
 * Runs a VNC tab whose profile goes through an SSH tunnel and follows the set-up from the click on
 * connectButton to the release of the connection. The tab starts ssh, logs the local socket it
 * waits for, and connects VNC through that socket once the forward stands. Some tests use a real
 * sshd and VNC server, others put a shell script named ssh first on PATH to act out a tunnel that
 * hangs or exits. PATH, the scratch directory and the shared connections to the jump host are
 * state between tests, which init and cleanup save, renew and end.
 */
#include "AskpassDialogProbe.h"
#include "ProcFiles.h"
#include "RfbTestServer.h"
#include "SearchPathPrefix.h"
#include "SshdFixture.h"
#include "VncTabProbe.h"

#include "domain/SessionRepository.h"
#include "ssh/AskpassChannel.h"
#include "ssh/ControlConnection.h"
#include "ssh/SshCommandLine.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waited for and counted as a log line, so it has to match the tab's wording exactly.
const QString kEstablished = QStringLiteral("SSH tunnel established for VNC session.");

// The socket the tunnel forwards from, as the log names it; empty before it was named.
QString tunnelSocketOf(const VncTabProbe &probe)
{
    // The anchors and the three literal dots leave just the path in the group: "... its forward at
    // /run/x/velmora/vnc-tunnel-1..." gives "/run/x/velmora/vnc-tunnel-1".
    const QRegularExpression waiting(
        QStringLiteral("^Waiting for the SSH tunnel to set up its forward at (.+)\\.\\.\\.$"));
    // The last match wins. After a reconnect the log names two sockets, and the newer one is
    // wanted.
    QString last;
    for (const QString &line : probe.logLines()) {
        const QRegularExpressionMatch match = waiting.match(line);
        if (match.hasMatch())
            last = match.captured(1);
    }
    return last;
}

bool isSocket(const QString &path)
{
    struct stat info {
    };
    // lstat does not follow links, so a symbolic link that points to a socket does not count as
    // one.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

mode_t modeOf(const QString &path)
{
    // Zeroed, so that a path lstat cannot read gives mode 0, which equals neither of the modes the
    // tests expect.
    struct stat info {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    // Drops the file type bits and keeps the permissions: a socket's 0140600 becomes 0600.
    return info.st_mode & 0777;
}

bool noTunnelProcessRunning(const VncTabProbe &probe)
{
    // Covers the QProcess objects below the tab. An ssh that went on in the background as the
    // shared connection is not among them, so true does not mean that no ssh is left.
    for (const QProcess *process : probe.tab()->findChildren<QProcess *>())
        if (process->state() != QProcess::NotRunning)
            return false;
    return true;
}

// The process of the shared connection to the last of hops, as ssh -O check names it.
qint64 sharedConnectionPid(const QList<ssh::JumpHop> &hops)
{
    // Asks ssh by its full path, so that a directory a test puts on PATH does not supply another
    // one, and without the user's configuration. The control path selects the connection; "x"
    // merely fills the place of the host name that ssh insists on.
    QProcess check;
    check.start(QStringLiteral("/usr/bin/ssh"),
                {"-F", "/dev/null", "-o",
                 "ControlPath=" + ssh::controlPath(ssh::controlDirectory(), hops), "-O", "check",
                 "--", "x"});
    if (!check.waitForFinished(5000))
        return 0;
    // ssh answers on standard error, in the form "Master running (pid=1234)", from which 1234 is
    // returned. Without such an answer, or after 5 s, the result is 0, which callers must treat as
    // no connection.
    const QRegularExpressionMatch pid =
        QRegularExpression(QStringLiteral("pid=(\\d+)"))
            .match(QString::fromLocal8Bit(check.readAllStandardError()));
    return pid.hasMatch() ? pid.captured(1).toLongLong() : 0;
}

// The name is also spelled out in the window title that tunnelAsksThroughDialogs expects; change
// both together.
const QString kJumpUser = QStringLiteral("velmoratest");
// The space in it matters: a password cut into words anywhere on its way to ssh would fail the
// login.
const QString kJumpPassword = QStringLiteral("jump-Pass 42");

} // namespace

// Qt Test calls init and cleanup around each test function and each data row, so a test may change
// PATH or fill the scratch directory without undoing it.
class TestVncSessionWidgetTunnel : public QObject
{
    Q_OBJECT

public slots:
    // Has to be a slot, because QDesktopServices calls the handler by the name given to
    // setUrlHandler.
    void recordUrl(const QUrl &url) { openedUrls << url; }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void throughRealTunnel();
    void tunnelAsksThroughDialogs();
    void storedJumpPasswordIsGiven();
    void otherUserCannotTakeTheTunnel();
    void jumpHostRefusesLogin();
    void tunnelThatNeverForwards_data();
    void tunnelThatNeverForwards();
    void tunnelWaitStartsAgainAfterAnAnswer();
    void tunnelExitsAtOnce();
    void sshMissing();

private:
    // An "ssh" that runs the shell script body instead.
    QString fakeSsh(const QByteArray &body);

    // PATH as it was before the current test, put back by cleanup.
    QByteArray originalPath;
    std::unique_ptr<QTemporaryDir> scratch;
    // Not cleared between tests, which is enough while throughRealTunnel is the one test that
    // registers the handler.
    QList<QUrl> openedUrls;
};

void TestVncSessionWidgetTunnel::initTestCase()
{
    // Set before any tab starts ssh, since ssh gets its questions to the dialogs through this
    // program. The path comes from the build as a macro.
    ssh::AskpassChannel::setHelperProgram(QStringLiteral(VELMORA_ASKPASS_HELPER));
}

void TestVncSessionWidgetTunnel::init()
{
    originalPath = qgetenv("PATH");
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
}

void TestVncSessionWidgetTunnel::cleanup()
{
    // The connections to the jump host outlive the tabs for a while.
    ssh::stopSharedConnections(ssh::controlDirectory(), 5000);
    // Runs after a failed or skipped test as well, so a PATH without ssh, as sshMissing leaves it,
    // does not reach the next test.
    qputenv("PATH", originalPath);
    scratch.reset();
}

// Writes the script to bin/ssh in the scratch directory and returns that directory, ready for
// SearchPathPrefix. An empty string means that the script could not be written, so callers check
// for it.
QString TestVncSessionWidgetTunnel::fakeSsh(const QByteArray &body)
{
    const QString dir = scratch->filePath(QStringLiteral("bin"));
    QDir().mkpath(dir);
    QFile script(dir + QStringLiteral("/ssh"));
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body + '\n') < 0)
        return QString();
    // Without the execute permission the script could not be started as ssh. It is flushed and
    // closed when the QFile goes out of scope, before the caller can run it.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

void TestVncSessionWidgetTunnel::throughRealTunnel()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    RfbTestServer server(64, 48);
    QVERIFY(server.start());
    // Kept until the end of the test, because the reconnect further down looks for ssh once more.
    const SearchPathPrefix searchPath(sshd.clientBinDir());
    const domain::SessionProfile profile =
        loopbackVncTunnelProfile(server.port(), sshd.port(), sshd.userName());
    VncTabProbe probe(profile);

    QVERIFY(probe.click("connectButton"));
    // Read without waiting: the tab logs the socket's name during the click itself, before the
    // tunnel stands.
    const QString socket = tunnelSocketOf(probe);
    const QString privateDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/velmora";
    QVERIFY2(socket.startsWith(privateDirectory + "/vnc-tunnel-"), qPrintable(socket));
    // With 0700 other users cannot even reach the names inside the directory, whatever the mode of
    // a single socket.
    QCOMPARE(modeOf(privateDirectory), mode_t(0700));
    QCOMPARE(
        probe.label("targetLabel")->text(),
        QStringLiteral("Target via SSH tunnel: 127.0.0.1:%1 through 127.0.0.1").arg(server.port()));
    // Logging in takes a moment: no worker yet, but the set-up can be ended.
    QCOMPARE(probe.threadCount(), 0);
    QVERIFY(!probe.button("connectButton")->isEnabled());
    QVERIFY(probe.button("disconnectButton")->isEnabled());
    // The one line so far is the one that names the socket. Nothing about connecting VNC may
    // appear before the forward is there.
    QCOMPARE(probe.logLines().size(), 1);

    QVERIFY2(probe.waitForLog(kEstablished, 15000),
             qPrintable(probe.logLines().join(QLatin1Char('\n')) + sshd.log()));
    // ssh's own socket, for this user only.
    QVERIFY(isSocket(socket));
    QCOMPARE(modeOf(socket), mode_t(0600));
    QVERIFY(probe.waitForConnected());
    QVERIFY(probe.logLines().contains(
        QStringLiteral("Connecting VNC to %1:%2").arg(socket).arg(server.port())));
    QVERIFY(probe.waitForPicture());
    // Set up in the connection to the jump host that other tabs would share.
    const QString controlPath = ssh::controlPath(privateDirectory, *ssh::jumpChain(profile.tunnel));
    QVERIFY(!controlPath.isEmpty());
    QVERIFY(isSocket(controlPath));
    // The first ssh asked whether that connection runs, before building it.
    const QStringList first = sshd.firstClientArguments();
    // Takes "-O" and the word after it, so the two must stand next to each other as "-O check";
    // finding them somewhere in the arguments would not do.
    QVERIFY2(first.contains(QStringLiteral("ControlPath=\"%1\"").arg(controlPath)) &&
                 first.mid(first.indexOf(QStringLiteral("-O")), 2) ==
                     QStringList({QStringLiteral("-O"), QStringLiteral("check")}),
             qPrintable(first.join(QLatin1Char(' '))));

    // A vnc URL cannot name the private socket, and the server's own address would bypass it.
    // The button says so before anyone clicks it; the command itself still refuses.
    QAbstractButton *viewer = probe.button("externalViewerButton");
    QVERIFY(!viewer->isEnabled());
    QCOMPARE(viewer->toolTip(),
             QStringLiteral("An external viewer cannot use this tab's SSH tunnel."));
    // Any vnc URL the tab opened would now land in openedUrls and not in a viewer on the machine
    // that runs the test.
    QDesktopServices::setUrlHandler(QStringLiteral("vnc"), this, "recordUrl");
    // Called directly, since a click on the disabled button would do nothing and leave the
    // command's own refusal untested.
    probe.tab()->openExternalViewer();
    QDesktopServices::unsetUrlHandler(QStringLiteral("vnc"));
    QVERIFY(openedUrls.isEmpty());
    QVERIFY(probe.logLines().contains(
        QStringLiteral("An external viewer cannot use this tab's SSH tunnel.")));

    // A reconnect sets up a new tunnel on a new socket; the old one is gone.
    QVERIFY(probe.click("reconnectButton"));
    // Both lines must be there twice, once per connection. The tunnel's line alone would let the
    // test go on before VNC is connected through the new socket.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return probe.logLines().filter(kEstablished).size() == 2 &&
                   probe.logLines().filter(QStringLiteral("VNC connection established")).size() ==
                       2;
        },
        20000));
    QVERIFY(probe.waitForPicture());
    const QString secondSocket = tunnelSocketOf(probe);
    QVERIFY(secondSocket != socket);
    QVERIFY(!QFileInfo::exists(socket));

    // Disconnect ends ssh's forward and removes its socket.
    QVERIFY(probe.click("disconnectButton"));
    // Checked without a wait: the tunnel's process and socket must be gone by the time the click
    // returns. The release of the VNC connection may take longer and is waited for at the end.
    QVERIFY(noTunnelProcessRunning(probe));
    QVERIFY(!QFileInfo::exists(secondSocket));
    QCOMPARE(probe.label("targetLabel")->text(),
             QStringLiteral("Target: 127.0.0.1:%1").arg(server.port()));
    QVERIFY(probe.waitForReleased());
}

// A jump host whose key ssh does not know and that wants a password: both questions come as
// dialogs in ssh's words, and the answers open the tunnel.
void TestVncSessionWidgetTunnel::tunnelAsksThroughDialogs()
{
    SshdFixture sshd;
    sshd.addPasswordUser(kJumpUser, kJumpPassword);
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    RfbTestServer server(64, 48);
    QVERIFY(server.start());
    // With false, ssh does not know the host key and asks about it first. The call without an
    // argument in storedJumpPasswordIsGiven leads to no dialog at all.
    const SearchPathPrefix searchPath(sshd.passwordClientBinDir(false));
    VncTabProbe probe(loopbackVncTunnelProfile(server.port(), sshd.port(), kJumpUser));

    QVERIFY(probe.click("connectButton"));
    QVERIFY2(QTest::qWaitFor([] { return !openAskpassDialogs().isEmpty(); }, 15000),
             qPrintable(probe.logLines().join('\n') + sshd.log()));
    // The host key comes first because ssh checks the server's identity before it logs in; the
    // password would otherwise go to an unconfirmed host.
    QWidget *hostKey = openAskpassDialogs().first();
    QVERIFY2(askpassPrompt(hostKey).startsWith(QLatin1String("The authenticity of host")),
             qPrintable(askpassPrompt(hostKey)));
    QCOMPARE(hostKey->windowTitle(), QStringLiteral("SSH tunnel: velmoratest@127.0.0.1"));
    // A yes or no question takes no text, hence the null string.
    QVERIFY(answerAskpassDialog(hostKey, QString(), QDialogButtonBox::Yes));

    QVERIFY2(QTest::qWaitFor([] { return !openAskpassDialogs().isEmpty(); }, 15000),
             qPrintable(probe.logLines().join('\n') + sshd.log()));
    // Relies on the answered host key dialog no longer being listed, so that the first one is the
    // password question. The prompt is compared next to make sure.
    QWidget *password = openAskpassDialogs().first();
    QCOMPARE(askpassPrompt(password), kJumpUser + QStringLiteral("@127.0.0.1's password:"));
    QVERIFY(answerAskpassDialog(password, kJumpPassword, QDialogButtonBox::Ok));

    QVERIFY2(probe.waitForLog(kEstablished, 15000),
             qPrintable(probe.logLines().join('\n') + sshd.log()));
    QVERIFY(probe.waitForPicture());
    QVERIFY(!probe.logLines().join('\n').contains(kJumpPassword));
    QVERIFY(probe.click("disconnectButton"));
    QVERIFY(probe.waitForReleased());
}

// A jump host password saved with the profile (in the test's keyring) is given without a
// question, and appears in no command line, environment or log.
void TestVncSessionWidgetTunnel::storedJumpPasswordIsGiven()
{
    SshdFixture sshd;
    sshd.addPasswordUser(kJumpUser, kJumpPassword);
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    RfbTestServer server(64, 48);
    QVERIFY(server.start());
    const SearchPathPrefix searchPath(sshd.passwordClientBinDir());
    domain::SessionProfile profile =
        loopbackVncTunnelProfile(server.port(), sshd.port(), kJumpUser);
    profile.id = QStringLiteral("session-jump-password");
    profile.name = QStringLiteral("jump password");
    profile.tunnel.jumpPassword = kJumpPassword;
    {
        // This repository lives in its own block, so the one created after it has to read the
        // profile back from storage.
        domain::SessionRepository store;
        QVERIFY(store.upsert(profile));
    }
    domain::SessionRepository reloaded;
    const domain::SessionProfile *stored = reloaded.findById(profile.id);
    QVERIFY(stored);
    QCOMPARE(stored->tunnel.jumpPassword, std::optional<QString>(kJumpPassword));
    // Uses the profile as it was read back, so the password comes from the store and not from the
    // local variable. It points into reloaded, which has to stay alive.
    VncTabProbe probe(*stored);

    QVERIFY(probe.click("connectButton"));
    const QList<QProcess *> processes = probe.tab()->findChildren<QProcess *>();
    QCOMPARE(processes.size(), 1);
    QVERIFY2(probe.waitForLog(kEstablished, 15000),
             qPrintable(probe.logLines().join('\n') + sshd.log()));
    // The ssh that holds the connection: the tunnel's own ssh became the shared connection to
    // the jump host and went on in the background.
    const qint64 sshPid = sharedConnectionPid(*ssh::jumpChain(profile.tunnel));
    // A pid of 0 means that no shared connection answered, and the process files read below would
    // then belong to no ssh.
    QVERIFY(sshPid > 0);
    QVERIFY(probe.logLines().contains(
        QStringLiteral("SSH tunnel: the stored jump host password was given.")));
    QVERIFY(openAskpassDialogs().isEmpty());
    const QByteArray secret = kJumpPassword.toUtf8();
    const QByteArray environ = procFile(sshPid, "environ");
    // Tells ssh to use the askpass program whether or not there is a terminal. Finding it also
    // proves that the environment was really read, without which the next check would pass on
    // empty data.
    QVERIFY(environ.split('\0').contains("SSH_ASKPASS_REQUIRE=force"));
    QVERIFY(!environ.contains(secret));
    // An empty command line would trivially not contain the password, so it must be shown to hold
    // something first.
    QVERIFY(!procFile(sshPid, "cmdline").isEmpty());
    QVERIFY(!procFile(sshPid, "cmdline").contains(secret));
    QVERIFY(probe.waitForPicture());
    QVERIFY(!probe.logLines().join('\n').contains(kJumpPassword));
    QVERIFY(!sshd.log().contains(kJumpPassword));
    QVERIFY(probe.click("disconnectButton"));
    QVERIFY(probe.waitForReleased());
}

// Another local user who knows the socket's name (it is on ssh's command line) can neither
// connect to it nor put a socket of their own in its place, before, during or after the login.
void TestVncSessionWidgetTunnel::otherUserCannotTakeTheTunnel()
{
    // A process can take on another user's identity only when it starts as root.
    if (::geteuid() != 0)
        QSKIP("needs root to run a process as another user");
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    RfbTestServer server(64, 48);
    QVERIFY(server.start());
    const SearchPathPrefix searchPath(sshd.clientBinDir());
    VncTabProbe probe(loopbackVncTunnelProfile(server.port(), sshd.port(), sshd.userName()));

    QProcess squatter;
    squatter.start(QStringLiteral(TUNNEL_SQUATTER),
                   {QStringLiteral("65534"), QStringLiteral("65534")});
    QVERIFY(squatter.waitForStarted());
    QVERIFY(squatter.waitForReadyRead(5000));
    // The helper has to report this before it is given the socket's path, so that none of its
    // attempts are made with the rights it started with.
    QCOMPARE(squatter.readLine(), QByteArray("dropped\n"));

    QVERIFY(probe.click("connectButton"));
    const QString socket = tunnelSocketOf(probe);
    QVERIFY(!socket.isEmpty());
    // Sent right after the click, while ssh is still logging in, so the attempts begin before the
    // forward is set up and go on until "stop".
    squatter.write(QFile::encodeName(socket) + '\n');
    QVERIFY(probe.waitForLog(kEstablished, 15000));
    QVERIFY(probe.waitForPicture());
    QVERIFY(probe.click("disconnectButton"));
    QVERIFY(probe.waitForReleased());

    squatter.write("stop\n");
    QVERIFY(squatter.waitForFinished(10000));
    const QByteArray report = squatter.readAll().trimmed();
    // The report has the form "attempts=120 connected=0 bound=0", and such a line passes the
    // checks below.
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("^attempts=(\\d+) connected=(\\d+) bound=(\\d+)$"))
            .match(QString::fromLatin1(report));
    QVERIFY2(counts.hasMatch(), report.constData());
    // The two zeros mean something only if the helper really tried, so at least one attempt is
    // required.
    QVERIFY(counts.captured(1).toInt() > 0);
    QCOMPARE(counts.captured(2), QStringLiteral("0"));
    QCOMPARE(counts.captured(3), QStringLiteral("0"));
}

void TestVncSessionWidgetTunnel::jumpHostRefusesLogin()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    const SearchPathPrefix searchPath(sshd.clientBinDir());
    // Port 5900 needs no server here, because the login fails before anything is forwarded to it.
    VncTabProbe probe(
        loopbackVncTunnelProfile(5900, sshd.port(), QStringLiteral("velmora-no-such-user")));

    QVERIFY(probe.click("connectButton"));
    // 255 is the exit status ssh uses for its own errors, as opposed to that of a remote command.
    QVERIFY2(probe.waitForLog(QStringLiteral("SSH tunnel exited before its forward was set up "
                                             "(exit code 255)."),
                              15000),
             qPrintable(probe.logLines().join(QLatin1Char('\n'))));
    // The reason in ssh's own words has to reach the log, beside the tab's line with the exit
    // code.
    QVERIFY(!probe.logLines().filter(QStringLiteral("Permission denied")).isEmpty());
    QCOMPARE(probe.threadCount(), 0);
    QVERIFY(probe.logLines().filter(QStringLiteral("Connecting VNC")).isEmpty());
    QVERIFY(probe.button("connectButton")->isEnabled());
    QVERIFY(!probe.button("disconnectButton")->isEnabled());
    QCOMPARE(probe.label("targetLabel")->text(), QStringLiteral("Target: 127.0.0.1:5900"));
}

void TestVncSessionWidgetTunnel::tunnelThatNeverForwards_data()
{
    // Both rows leave the tab in the same end state; they differ in who ends the waiting tunnel.
    QTest::addColumn<bool>("disconnect");
    QTest::newRow("gives up after the time-out") << false;
    QTest::newRow("ended by Disconnect") << true;
}

void TestVncSessionWidgetTunnel::tunnelThatNeverForwards()
{
    QFETCH(bool, disconnect);
    // With exec the sleep takes the shell's place, so ending the process the tab started leaves no
    // sleep behind.
    const QString bin = fakeSsh("exec sleep 30");
    QVERIFY(!bin.isEmpty());
    const SearchPathPrefix searchPath(bin);
    domain::SessionProfile profile = loopbackVncTunnelProfile(5900, 22, QStringLiteral("user"));
    // Below the least wait the tunnel gets: ssh has to log in first.
    profile.vnc.connectTimeoutSeconds = 1;
    VncTabProbe probe(profile);

    QVERIFY(probe.click("connectButton"));
    QVERIFY(!tunnelSocketOf(probe).isEmpty());
    QVERIFY(!noTunnelProcessRunning(probe));
    if (disconnect) {
        QVERIFY(probe.click("disconnectButton"));
    } else {
        const QString message = QStringLiteral("SSH tunnel did not set up its forward within 5 s.");
        // After 3 s the configured second is long over but the least wait of 5 s is not, so the
        // message must still be missing. It then has up to 10 s more to appear.
        QTest::qWait(3000);
        QVERIFY(!probe.logLines().contains(message));
        QVERIFY(probe.waitForLog(message, 10000));
    }
    QVERIFY(noTunnelProcessRunning(probe));
    QCOMPARE(probe.threadCount(), 0);
    QVERIFY(probe.button("connectButton")->isEnabled());
    QVERIFY(!probe.button("disconnectButton")->isEnabled());
    QCOMPARE(probe.label("targetLabel")->text(), QStringLiteral("Target: 127.0.0.1:5900"));
}

// The time the user takes to answer ssh does not count against the tunnel; once answered, the
// tunnel gets its whole wait again, and a tunnel that still does not forward is given up.
void TestVncSessionWidgetTunnel::tunnelWaitStartsAgainAfterAnAnswer()
{
    // Acts like ssh: runs the askpass program with the prompt as its argument and blocks until the
    // user has answered. The answer is thrown away, and the script then sleeps without ever
    // setting up a forward.
    const QString bin = fakeSsh("\"$SSH_ASKPASS\" \"user@127.0.0.1's password:\" >/dev/null\n"
                                "exec sleep 30");
    QVERIFY(!bin.isEmpty());
    const SearchPathPrefix searchPath(bin);
    domain::SessionProfile profile = loopbackVncTunnelProfile(5900, 22, QStringLiteral("user"));
    // As in tunnelThatNeverForwards, the one second is raised to the least wait of 5 s, which the
    // expected message names.
    profile.vnc.connectTimeoutSeconds = 1;
    VncTabProbe probe(profile);
    const QString message = QStringLiteral("SSH tunnel did not set up its forward within 5 s.");

    QVERIFY(probe.click("connectButton"));
    QVERIFY2(QTest::qWaitFor([] { return !openAskpassDialogs().isEmpty(); }, 15000),
             qPrintable(probe.logLines().join('\n')));
    // Longer than the tunnel's wait: nothing ends while the question is open.
    QTest::qWait(6000);
    QVERIFY(!probe.logLines().contains(message));
    // The script is still blocked in the askpass program, so a process that had ended here would
    // mean that the tab gave up during the question.
    QVERIFY(!noTunnelProcessRunning(probe));
    QVERIFY(answerAskpassDialog(openAskpassDialogs().first(), QStringLiteral("pw"),
                                QDialogButtonBox::Ok));

    // The wait starts anew with the answer: the message is due some 5 s from now, although more
    // than 6 s have gone by since the click.
    QVERIFY2(probe.waitForLog(message, 15000), qPrintable(probe.logLines().join('\n')));
    QVERIFY(noTunnelProcessRunning(probe));
    QVERIFY(probe.button("connectButton")->isEnabled());
}

void TestVncSessionWidgetTunnel::tunnelExitsAtOnce()
{
    // Writes its reason to standard error and exits with a code of its own, so that the log can be
    // checked for both.
    const QString bin = fakeSsh("echo 'jump.example: no route to host' >&2\nexit 3");
    QVERIFY(!bin.isEmpty());
    const SearchPathPrefix searchPath(bin);
    VncTabProbe probe(loopbackVncTunnelProfile(5900, 22, QString()));

    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForLog(
        QStringLiteral("SSH tunnel exited before its forward was set up (exit code 3).")));
    const QStringList log = probe.logLines();
    // Position 0 is the line that names the socket; what ssh said follows at 1, ahead of the line
    // with the exit code that explains the end.
    QCOMPARE(log.indexOf(QStringLiteral("jump.example: no route to host")), 1);
    QCOMPARE(probe.threadCount(), 0);
    QVERIFY(probe.button("connectButton")->isEnabled());

    // Connect tries again from the start.
    QVERIFY(probe.click("connectButton"));
    // Each failed attempt logs "exit code 3" once and the first one's line stays, so two lines
    // mean that the second click ran the script again.
    QVERIFY(QTest::qWaitFor(
        [&] { return probe.logLines().filter(QStringLiteral("exit code 3")).size() == 2; }, 5000));
}

void TestVncSessionWidgetTunnel::sshMissing()
{
    // A search path without ssh.
    qputenv("PATH", QFile::encodeName(scratch->path()));
    VncTabProbe probe(loopbackVncTunnelProfile(5900, 22, QStringLiteral("user")));

    QVERIFY(probe.click("connectButton"));
    // The log is compared as a whole: when ssh cannot be started, the line about waiting for a
    // forward must not appear either.
    QCOMPARE(probe.logLines(),
             QStringList({QStringLiteral("Failed to start SSH tunnel for VNC.")}));
    // No VNC worker may be started for a tunnel that never existed, and the tab has to be ready
    // for another try.
    QCOMPARE(probe.threadCount(), 0);
    QVERIFY(probe.button("connectButton")->isEnabled());
    QCOMPARE(probe.label("targetLabel")->text(), QStringLiteral("Target: 127.0.0.1:5900"));
}

// Supplies main with a QApplication for the widgets; the moc output is included after it because
// the test class is declared in this source file.
QTEST_MAIN(TestVncSessionWidgetTunnel)
#include "tst_vncsessionwidget_tunnel.moc"
