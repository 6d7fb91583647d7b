/*
 * Checks how a session profile becomes the argument list for an ssh port forwarding, and that the
 * port picked for its local end can be bound. The argument test compares the complete list, so
 * order matters as well as content. The rows vary the parts a user types, while the ports stay
 * fixed in both the expected list and the profile.
 */
#include "vnc/SshTunnelCommand.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

class TestSshTunnelCommand : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data();
    void arguments();
    void chosenPortIsFree();
};

void TestSshTunnelCommand::arguments_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("jumpUser");
    QTest::addColumn<QString>("jumpHost");
    QTest::addColumn<QStringList>("arguments");

    // Builds the list shared by all rows; just the forwarding and the destination vary. The port
    // 2222 here, and 59100 and 5901 in the rows, must agree with the values set in arguments().
    // Everything after "--" is an operand for ssh, so the destination has to come last.
    const auto expected = [](const QString &forwarding, const QString &destination) {
        return QStringList{QStringLiteral("-N"),
                           QStringLiteral("-L"),
                           forwarding,
                           QStringLiteral("-p"),
                           QStringLiteral("2222"),
                           QStringLiteral("-o"),
                           QStringLiteral("ExitOnForwardFailure=yes"),
                           QStringLiteral("--"),
                           destination};
    };
    QTest::newRow("user and host")
        << QStringLiteral("vnc.lan") << QStringLiteral("alice") << QStringLiteral("jump.lan")
        << expected(QStringLiteral("127.0.0.1:59100:vnc.lan:5901"),
                    QStringLiteral("alice@jump.lan"));
    QTest::newRow("no user name: ssh's own, not \"@host\"")
        << QStringLiteral("vnc.lan") << QString() << QStringLiteral("jump.lan")
        << expected(QStringLiteral("127.0.0.1:59100:vnc.lan:5901"), QStringLiteral("jump.lan"));
    QTest::newRow("option-like jump host stays after \"--\"")
        << QStringLiteral("vnc.lan") << QString() << QStringLiteral("-oProxyCommand=x")
        << expected(QStringLiteral("127.0.0.1:59100:vnc.lan:5901"),
                    QStringLiteral("-oProxyCommand=x"));
    QTest::newRow("option-like user name stays after \"--\"")
        << QStringLiteral("vnc.lan") << QStringLiteral("-F/tmp/x") << QStringLiteral("jump.lan")
        << expected(QStringLiteral("127.0.0.1:59100:vnc.lan:5901"),
                    QStringLiteral("-F/tmp/x@jump.lan"));
    // An IPv6 address contains colons itself; without brackets ssh could not tell where the host
    // ends and the port begins.
    QTest::newRow("IPv6 VNC host in brackets")
        << QStringLiteral("fd00::5") << QStringLiteral("bob") << QStringLiteral("jump.lan")
        << expected(QStringLiteral("127.0.0.1:59100:[fd00::5]:5901"),
                    QStringLiteral("bob@jump.lan"));
    // Text built with chained QString::arg calls could take the host's %2 for a placeholder and
    // put the next value there.
    QTest::newRow("percent signs in the host are kept")
        << QStringLiteral("h%2%3") << QStringLiteral("bob") << QStringLiteral("jump.lan")
        << expected(QStringLiteral("127.0.0.1:59100:h%2%3:5901"), QStringLiteral("bob@jump.lan"));
}

void TestSshTunnelCommand::arguments()
{
    QFETCH(QString, host);
    QFETCH(QString, jumpUser);
    QFETCH(QString, jumpHost);
    QFETCH(QStringList, arguments);

    // Fields not set here keep their defaults. The tunnel's jump port is ssh's own port, and
    // profile.port is the VNC port at the far end of the forwarding.
    domain::SessionProfile profile;
    profile.kind = domain::SessionKind::Vnc;
    profile.host = host;
    profile.port = 5901;
    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = jumpHost;
    profile.tunnel.jumpPort = 2222;
    profile.tunnel.jumpUsername = jumpUser;
    QCOMPARE(vnc::sshTunnelArguments(profile, 59100), arguments);
}

void TestSshTunnelCommand::chosenPortIsFree()
{
    for (int round = 0; round < 20; ++round) {
        const int port = vnc::chooseTunnelPort();
        // Both ends of the range are allowed. This is checked each round, while the bind below may
        // fail up to 19 times.
        QVERIFY2(port >= vnc::kTunnelPortFirst && port <= vnc::kTunnelPortLast,
                 qPrintable(QString::number(port)));
        // Another test may take it in between; then the next round finds another.
        QTcpServer server;
        // Binding to loopback is the proof that the port is free. The first success ends the test,
        // and the server releases the port when it goes out of scope.
        if (server.listen(QHostAddress::LocalHost, quint16(port)))
            return;
    }
    QFAIL("no chosen port could be bound");
}

QTEST_GUILESS_MAIN(TestSshTunnelCommand)
#include "tst_sshtunnelcommand.moc"
