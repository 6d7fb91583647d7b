#include "RfbTestServer.h"
#include "SshdFixture.h"
#include "VncTabProbe.h"

#include "vnc/SshTunnelCommand.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// The local tunnel port that the target line shows; 0 without a tunnel.
int tunnelPortOf(const VncTabProbe &probe)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Target via tunnel: 127\\.0\\.0\\.1:(\\d+)$"))
            .match(probe.label("targetLabel")->text());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

bool noTunnelProcessRunning(const VncTabProbe &probe)
{
    for (const QProcess *process : probe.tab()->findChildren<QProcess *>())
        if (process->state() != QProcess::NotRunning)
            return false;
    return true;
}

domain::SessionProfile tunnelProfile(int vncPort, int jumpPort, const QString &jumpUser)
{
    domain::SessionProfile profile = loopbackVncProfile(vncPort);
    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = QStringLiteral("127.0.0.1");
    profile.tunnel.jumpPort = jumpPort;
    profile.tunnel.jumpUsername = jumpUser;
    return profile;
}

} // namespace

class TestVncSessionWidgetTunnel : public QObject
{
    Q_OBJECT

public slots:
    void recordUrl(const QUrl &url) { openedUrls << url; }

private slots:
    void init();
    void cleanup();
    void throughRealTunnel();
    void jumpHostRefusesLogin();
    void tunnelThatNeverForwards_data();
    void tunnelThatNeverForwards();
    void tunnelExitsAtOnce();
    void sshMissing();

private:
    // Puts a directory first on the search path, for the ssh that the tab starts.
    void prependToPath(const QString &directory);
    // An "ssh" that runs the shell script body instead.
    QString fakeSsh(const QByteArray &body);

    QByteArray originalPath;
    std::unique_ptr<QTemporaryDir> scratch;
    QList<QUrl> openedUrls;
};

void TestVncSessionWidgetTunnel::init()
{
    originalPath = qgetenv("PATH");
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
}

void TestVncSessionWidgetTunnel::cleanup()
{
    qputenv("PATH", originalPath);
    scratch.reset();
}

void TestVncSessionWidgetTunnel::prependToPath(const QString &directory)
{
    qputenv("PATH", QFile::encodeName(directory) + ':' + originalPath);
}

QString TestVncSessionWidgetTunnel::fakeSsh(const QByteArray &body)
{
    const QString dir = scratch->filePath(QStringLiteral("bin"));
    QDir().mkpath(dir);
    QFile script(dir + QStringLiteral("/ssh"));
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body + '\n') < 0)
        return QString();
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
    prependToPath(sshd.clientBinDir());
    const domain::SessionProfile profile =
        tunnelProfile(server.port(), sshd.port(), sshd.userName());
    VncTabProbe probe(profile);

    QVERIFY(probe.click("connectButton"));
    const int port = tunnelPortOf(probe);
    QVERIFY2(port >= vnc::kTunnelPortFirst && port <= vnc::kTunnelPortLast,
             qPrintable(probe.label("targetLabel")->text()));
    // Logging in takes a moment: no worker yet, but the set-up can be ended.
    QCOMPARE(probe.threadCount(), 0);
    QVERIFY(!probe.button("connectButton")->isEnabled());
    QVERIFY(probe.button("disconnectButton")->isEnabled());
    QCOMPARE(probe.logLines(),
             QStringList(
                 {QStringLiteral("Waiting for the SSH tunnel to open 127.0.0.1:%1...").arg(port)}));

    QVERIFY2(probe.waitForLog(QStringLiteral("SSH tunnel established for VNC session."), 15000),
             qPrintable(probe.logLines().join(QLatin1Char('\n')) + sshd.log()));
    QVERIFY(probe.waitForConnected());
    QVERIFY(probe.logLines().contains(QStringLiteral("Connecting VNC to 127.0.0.1:%1").arg(port)));
    QVERIFY(probe.waitForPicture());
    QCOMPARE(sshd.firstClientArguments(), vnc::sshTunnelArguments(profile, port));

    QDesktopServices::setUrlHandler(QStringLiteral("vnc"), this, "recordUrl");
    QVERIFY(probe.click("externalViewerButton"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("vnc"));
    QCOMPARE(openedUrls, QList<QUrl>({QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(port))}));

    // A reconnect sets up a new tunnel and a new session.
    QVERIFY(probe.click("reconnectButton"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return probe.logLines()
                           .filter(QStringLiteral("SSH tunnel established for VNC session."))
                           .size() == 2 &&
                   probe.logLines().filter(QStringLiteral("VNC connection established")).size() ==
                       2;
        },
        20000));
    QVERIFY(probe.waitForPicture());
    const int secondPort = tunnelPortOf(probe);
    QVERIFY(secondPort != 0);

    // Disconnect ends ssh, and its port is free again.
    QVERIFY(probe.click("disconnectButton"));
    QVERIFY(noTunnelProcessRunning(probe));
    QCOMPARE(probe.label("targetLabel")->text(),
             QStringLiteral("Target: 127.0.0.1:%1").arg(server.port()));
    QTcpServer reuse;
    QVERIFY(QTest::qWaitFor(
        [&] { return reuse.listen(QHostAddress::LocalHost, quint16(secondPort)); }, 3000));
    QVERIFY(probe.waitForReleased());
}

void TestVncSessionWidgetTunnel::jumpHostRefusesLogin()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    prependToPath(sshd.clientBinDir());
    VncTabProbe probe(tunnelProfile(5900, sshd.port(), QStringLiteral("velmora-no-such-user")));

    QVERIFY(probe.click("connectButton"));
    QVERIFY2(probe.waitForLog(QStringLiteral("SSH tunnel exited before its local port opened "
                                             "(exit code 255)."),
                              15000),
             qPrintable(probe.logLines().join(QLatin1Char('\n'))));
    QVERIFY(!probe.logLines().filter(QStringLiteral("Permission denied")).isEmpty());
    QCOMPARE(probe.threadCount(), 0);
    QVERIFY(probe.logLines().filter(QStringLiteral("Connecting VNC")).isEmpty());
    QVERIFY(probe.button("connectButton")->isEnabled());
    QVERIFY(!probe.button("disconnectButton")->isEnabled());
    QCOMPARE(probe.label("targetLabel")->text(), QStringLiteral("Target: 127.0.0.1:5900"));
}

void TestVncSessionWidgetTunnel::tunnelThatNeverForwards_data()
{
    QTest::addColumn<bool>("disconnect");
    QTest::newRow("gives up after the time-out") << false;
    QTest::newRow("ended by Disconnect") << true;
}

void TestVncSessionWidgetTunnel::tunnelThatNeverForwards()
{
    QFETCH(bool, disconnect);
    const QString bin = fakeSsh("exec sleep 30");
    QVERIFY(!bin.isEmpty());
    prependToPath(bin);
    domain::SessionProfile profile = tunnelProfile(5900, 22, QStringLiteral("user"));
    // Below the least wait the tunnel gets: ssh has to log in first.
    profile.vnc.connectTimeoutSeconds = 1;
    VncTabProbe probe(profile);

    QVERIFY(probe.click("connectButton"));
    const int port = tunnelPortOf(probe);
    QVERIFY(port != 0);
    QVERIFY(!noTunnelProcessRunning(probe));
    if (disconnect) {
        QVERIFY(probe.click("disconnectButton"));
    } else {
        const QString message =
            QStringLiteral("SSH tunnel did not open local port %1 within 5 s.").arg(port);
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

void TestVncSessionWidgetTunnel::tunnelExitsAtOnce()
{
    const QString bin = fakeSsh("echo 'jump.example: no route to host' >&2\nexit 3");
    QVERIFY(!bin.isEmpty());
    prependToPath(bin);
    VncTabProbe probe(tunnelProfile(5900, 22, QString()));

    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForLog(
        QStringLiteral("SSH tunnel exited before its local port opened (exit code 3).")));
    const QStringList log = probe.logLines();
    QCOMPARE(log.indexOf(QStringLiteral("jump.example: no route to host")), 1);
    QCOMPARE(probe.threadCount(), 0);
    QVERIFY(probe.button("connectButton")->isEnabled());

    // Connect tries again from the start.
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor(
        [&] { return probe.logLines().filter(QStringLiteral("exit code 3")).size() == 2; }, 5000));
}

void TestVncSessionWidgetTunnel::sshMissing()
{
    // A search path without ssh.
    qputenv("PATH", QFile::encodeName(scratch->path()));
    VncTabProbe probe(tunnelProfile(5900, 22, QStringLiteral("user")));

    QVERIFY(probe.click("connectButton"));
    QCOMPARE(probe.logLines(),
             QStringList({QStringLiteral("Failed to start SSH tunnel for VNC.")}));
    QCOMPARE(probe.threadCount(), 0);
    QVERIFY(probe.button("connectButton")->isEnabled());
    QCOMPARE(probe.label("targetLabel")->text(), QStringLiteral("Target: 127.0.0.1:5900"));
}

QTEST_MAIN(TestVncSessionWidgetTunnel)
#include "tst_vncsessionwidget_tunnel.moc"
