/*
 * Checks how the jump host, user and port fields of a tunnel become a list of hops, or an error
 * text when they cannot be used. Each table row fills the settings, jumpChain() parses them, and
 * an accepted list goes through jumpArgument() so that it can be compared as one string. A refused
 * row only has to contain a piece of the expected message. Disabled or empty settings are tested
 * apart, because they give an empty list and no error.
 */
#include "ssh/JumpChain.h"

#include <QTest>

class TestJumpChain : public QObject
{
    Q_OBJECT

private slots:
    void jumpChain_data();
    void jumpChain();
    void offOrEmpty();
};

void TestJumpChain::jumpChain_data()
{
    QTest::addColumn<QString>("jumpHost");
    QTest::addColumn<QString>("jumpUser");
    QTest::addColumn<int>("jumpPort");
    // The -J value, or a part of the reason when refused.
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one host") << "bastion"
                              << "bob" << 2222 << true << "bob@bastion:2222";
    QTest::newRow("port 22 is left to ssh and its configuration")
        << "bastion"
        << "bob" << 22 << true << "bob@bastion";
    QTest::newRow("no user name") << "bastion"
                                  << "" << 22 << true << "bastion";
    QTest::newRow("comma list: defaults for every hop")
        << "a,b"
        << "bob" << 2222 << true << "bob@a:2222,bob@b:2222";
    // The 22 of the first hop is written out because it stands in the hop itself; only a default
    // of 22 is dropped. Hop b has neither user nor port, so it gets bob and 2222.
    QTest::newRow("hops keep their own user and port")
        << "user@a:22,b"
        << "bob" << 2222 << true << "user@a:22,bob@b:2222";
    QTest::newRow("blanks around hops") << " a , b "
                                        << "" << 22 << true << "a,b";
    QTest::newRow("IPv6 in brackets with a port") << "[fd00::1]:2200,b"
                                                  << "" << 22 << true << "[fd00::1]:2200,b";
    // The colons here belong to the address and do not start a port. Without brackets,
    // fd00::1:2222 would read as one longer address.
    QTest::newRow("bare IPv6 gets brackets for the default port")
        << "fd00::1"
        << "" << 2222 << true << "[fd00::1]:2222";
    QTest::newRow("user name with @: the last one separates") << "me@corp@a"
                                                              << "" << 22 << true << "me@corp@a";
    QTest::newRow("percent signs stay") << "h%p"
                                        << "%r" << 22 << true << "%r@h%p";

    QTest::newRow("empty hop in the middle") << "a,,b"
                                             << "" << 22 << false << "empty";
    QTest::newRow("trailing comma") << "a,"
                                    << "" << 22 << false << "empty";
    QTest::newRow("only a comma") << ","
                                  << "" << 22 << false << "empty";
    QTest::newRow("hop beginning with -") << "a,-oProxyCommand=x"
                                          << "" << 22 << false << "\"-\"";
    // The whole hop begins with b, so the host has to be checked again after the user is split
    // off.
    QTest::newRow("host beginning with - after the user") << "bob@-oProxyCommand=x"
                                                          << "" << 22 << false << "\"-\"";
    QTest::newRow("user name beginning with -") << "a"
                                                << "-F/tmp/x" << 22 << false << "\"-\"";
    QTest::newRow("empty user name") << "@a"
                                     << "" << 22 << false << "empty user";
    QTest::newRow("no host") << "bob@"
                             << "" << 22 << false << "no host";
    QTest::newRow("port not a number") << "a:ssh"
                                       << "" << 22 << false << "port";
    // 65535 is the highest TCP port, so this is the first value beyond the range.
    QTest::newRow("port out of range") << "a:65536"
                                       << "" << 22 << false << "port";
    QTest::newRow("empty port") << "a:"
                                << "" << 22 << false << "port";
    QTest::newRow("unclosed bracket") << "[fd00::1"
                                      << "" << 22 << false << "port";
    QTest::newRow("ssh:// address") << "ssh://bob@a:2222" << "" << 22 << false << "not [user@]";
    QTest::newRow("newline") << "a\nProxyCommand x"
                             << "" << 22 << false << "control";
}

void TestJumpChain::jumpChain()
{
    QFETCH(QString, jumpHost);
    QFETCH(QString, jumpUser);
    QFETCH(int, jumpPort);
    QFETCH(bool, accepted);
    QFETCH(QString, expected);

    domain::SessionTunnelSettings tunnel;
    tunnel.enabled = true;
    tunnel.jumpHost = jumpHost;
    tunnel.jumpUsername = jumpUser;
    tunnel.jumpPort = jumpPort;
    QString error;
    const std::optional<QList<ssh::JumpHop>> hops = ssh::jumpChain(tunnel, &error);
    // Compared first: a failed QCOMPARE leaves the function, so the list below is only read when
    // there is one.
    QCOMPARE(hops.has_value(), accepted);
    if (accepted)
        QCOMPARE(ssh::jumpArgument(*hops), expected);
    else
        QVERIFY2(error.contains(expected), qPrintable(error));
}

void TestJumpChain::offOrEmpty()
{
    domain::SessionTunnelSettings tunnel;
    // Refused if the tunnel were enabled. Switched off, it gives a list that is present but empty,
    // which callers can tell from a refusal.
    tunnel.jumpHost = QStringLiteral("-x");
    QVERIFY(ssh::jumpChain(tunnel)->isEmpty()); // off: nothing is looked at
    tunnel.enabled = true;
    // An empty field means no jump host, unlike the single comma in the table, which is refused
    // for its empty hop.
    tunnel.jumpHost.clear();
    QVERIFY(ssh::jumpChain(tunnel)->isEmpty());
}

QTEST_GUILESS_MAIN(TestJumpChain)
#include "tst_jumpchain.moc"
