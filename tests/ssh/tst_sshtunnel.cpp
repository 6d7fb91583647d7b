#include "ssh/SshCommandLine.h"
#include "ssh/SshTunnel.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// The tunnel object on its own: what the builder gives it, and that every way of not getting a
// forward ends in failed() with the tunnel stopped. The way through a real sshd is the VNC tab's
// tunnel test.
class TestSshTunnel : public QObject
{
    Q_OBJECT

private slots:
    void builderGivesTheForward_data();
    void builderGivesTheForward();
    void failsWithoutAForward_data();
    void failsWithoutAForward();
};

namespace {

domain::SessionProfile tunnelProfile(const QString &jumpHost)
{
    domain::SessionProfile profile;
    profile.kind = domain::SessionKind::Vnc;
    profile.host = QStringLiteral("vnc.internal");
    profile.port = 5901;
    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = jumpHost;
    profile.tunnel.jumpUsername = QStringLiteral("jumper");
    return profile;
}

} // namespace

void TestSshTunnel::builderGivesTheForward_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("controlPath");
    QTest::addColumn<QString>("forward");
    QTest::newRow("own ssh") << QStringLiteral("vnc.internal") << QString()
                             << QStringLiteral("/run/t.sock:vnc.internal:5901");
    QTest::newRow("shared connection")
        << QStringLiteral("vnc.internal") << QStringLiteral("/run/cm-1")
        << QStringLiteral("/run/t.sock:vnc.internal:5901");
    QTest::newRow("IPv6 in brackets")
        << QStringLiteral("fd00::5") << QString() << QStringLiteral("/run/t.sock:[fd00::5]:5901");
}

void TestSshTunnel::builderGivesTheForward()
{
    QFETCH(QString, host);
    QFETCH(QString, controlPath);
    QFETCH(QString, forward);
    domain::SessionProfile profile = tunnelProfile(QStringLiteral("jump.example"));
    profile.host = host;
    const ssh::Command command =
        ssh::tunnelCommand(profile, QStringLiteral("/run/t.sock"), controlPath);
    QCOMPARE(command.forward, forward);
    // The same forward the command sets up.
    const QString script = command.arguments.join(QLatin1Char(' '));
    QVERIFY2(script.contains(forward), qPrintable(script));
}

void TestSshTunnel::failsWithoutAForward_data()
{
    QTest::addColumn<QString>("jumpHost");
    QTest::addColumn<QByteArray>("ssh"); // the script of a fake ssh; none: no ssh at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused jump host") << QStringLiteral("-oProxyCommand=x") << QByteArray("exit 0")
                                       << QStringLiteral("SSH tunnel refused: ");
    QTest::newRow("no ssh") << QStringLiteral("127.0.0.1") << QByteArray()
                            << QStringLiteral("Failed to start SSH tunnel for VNC.");
    QTest::newRow("ssh exits at once")
        << QStringLiteral("127.0.0.1") << QByteArray("exit 3")
        << QStringLiteral("SSH tunnel exited before its forward was set up (exit code 3).");
}

void TestSshTunnel::failsWithoutAForward()
{
    QFETCH(QString, jumpHost);
    QFETCH(QByteArray, ssh);
    QFETCH(QString, reason);

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    if (!ssh.isEmpty()) {
        QFile script(bin.filePath(QStringLiteral("ssh")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        QVERIFY(script.write("#!/bin/sh\n" + ssh + '\n') > 0);
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The fake first where ssh is looked for, and the system's tools behind it for the shell of
    // a shared connection; without a fake, nothing at all.
    const QByteArray originalPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + (ssh.isEmpty() ? "" : ":/bin:/usr/bin"));

    QWidget dialogParent;
    ssh::SshTunnel tunnel(tunnelProfile(jumpHost), &dialogParent);
    QSignalSpy failed(&tunnel, &ssh::SshTunnel::failed);
    QSignalSpy ready(&tunnel, &ssh::SshTunnel::ready);
    QSignalSpy finished(&tunnel, &ssh::SshTunnel::finished);
    tunnel.start();
    const bool gotFailure = QTest::qWaitFor([&] { return failed.count() == 1; }, 10000);
    qputenv("PATH", originalPath);
    QVERIFY(gotFailure);
    QVERIFY2(failed.at(0).at(0).toString().startsWith(reason),
             qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(ready.count(), 0);
    QCOMPARE(finished.count(), 0);
    // Stopped: nothing waits, no socket is handed out.
    QVERIFY(!tunnel.isStarting());
    QVERIFY(tunnel.socketPath().isEmpty());
}

QTEST_MAIN(TestSshTunnel)

#include "tst_sshtunnel.moc"
