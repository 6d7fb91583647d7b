/*
 * Checks how the text typed into quick connect becomes a session profile, calling
 * makeProfileFromEndpoint() directly with no window or network. One table pairs endpoint texts
 * with the kind, user, host and port they must give, or marks them as refused. A second, smaller
 * table checks the fields that stay the same for SSH and VNC endpoints. Each row is a separate
 * call, so rows do not depend on each other.
 */
#include "app/QuickConnect.h"

#include <QTest>

using domain::SessionKind;

class QuickConnectTest : public QObject
{
    Q_OBJECT

private slots:
    void grammar_data();
    void grammar();
    void fixedFields_data();
    void fixedFields();
};

void QuickConnectTest::grammar_data()
{
    // For a refused row only the refusal is compared, because grammar() returns before it looks at
    // the profile. The user, host and port given in such rows have no effect on the result.
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("vnc");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("refused");

    // The default user name passed in is "local".
    QTest::newRow("host") << "server" << false << "local"
                          << "server" << 22 << false;
    // The text splits at the colon into host "server" and port 2222. Without a port, as in the row
    // above, SSH gets 22.
    QTest::newRow("host:port") << "server:2222" << false << "local"
                               << "server" << 2222 << false;
    QTest::newRow("user@host") << "alice@server" << false << "alice"
                               << "server" << 22 << false;
    QTest::newRow("user@host:port") << "alice@10.0.0.5:2200" << false << "alice"
                                    << "10.0.0.5" << 2200 << false;
    // Without a port VNC gets 5900. The user stays empty here: the default name "local" is used
    // for SSH endpoints only.
    QTest::newRow("vnc host") << "vnc://desk" << true << ""
                              << "desk" << 5900 << false;
    QTest::newRow("vnc host:port") << "vnc://desk:5901" << true << ""
                                   << "desk" << 5901 << false;
    // VNC endpoints have no user part, so "bob@desk" stays whole as the host.
    QTest::newRow("vnc user@ is part of the host") << "vnc://bob@desk" << true << ""
                                                   << "bob@desk" << 5900 << false;
    // The prefix counts only in small letters. Any other spelling has to pass as an SSH endpoint,
    // and this one does not.
    QTest::newRow("VNC prefix in capitals is SSH") << "VNC://desk:5901" << false << "local"
                                                   << "VNC" << 0 << true;
    // ssh reads all before the last "@" as the user name: user "a@b" on host "c".
    QTest::newRow("two @") << "a@b@c" << false << ""
                           << "" << 0 << true;
    QTest::newRow("two @ and a port") << "alice@server@other:99" << false << ""
                                      << "" << 0 << true;
    QTest::newRow("two @ with a port before the second") << "alice@server:2022@x" << false << ""
                                                         << "" << 0 << true;
    QTest::newRow("empty user and two @") << "@@server" << false << ""
                                          << "" << 0 << true;
    // Counting colons is not enough to tell an address from a bad port: "fe80::1" and
    // "server:2200:7" both have two, yet the first is a host with the default port and the second
    // is refused.
    QTest::newRow("IPv6 without brackets") << "fe80::1" << false << "local"
                                           << "fe80::1" << 22 << false;
    // The last group, "1", belongs to the address and must not be taken for a port. A port after
    // an IPv6 address needs brackets.
    QTest::newRow("IPv6 full form") << "alice@2001:db8:0:0:0:0:0:1" << false << "alice"
                                    << "2001:db8:0:0:0:0:0:1" << 22 << false;
    QTest::newRow("bracketed IPv6") << "[::1]" << false << "local"
                                    << "::1" << 22 << false;
    QTest::newRow("bracketed IPv6 with port") << "[::1]:22" << false << "local"
                                              << "::1" << 22 << false;
    // The brackets are dropped from the host, but the zone after "%" is kept: the host is
    // "fe80::1%eth0" and the port 2222.
    QTest::newRow("user@bracketed IPv6 with port") << "bob@[fe80::1%eth0]:2222" << false << "bob"
                                                   << "fe80::1%eth0" << 2222 << false;
    QTest::newRow("vnc bracketed IPv6") << "vnc://[::1]" << true << ""
                                        << "::1" << 5900 << false;
    QTest::newRow("vnc bracketed IPv6 with port") << "vnc://[::1]:5901" << true << ""
                                                  << "::1" << 5901 << false;
    // An opening bracket must be closed, and after the closing one only a colon with a port may
    // follow. A colon with nothing behind it is refused as well.
    QTest::newRow("bracket not closed") << "[::1" << false << "local"
                                        << "" << 22 << true;
    QTest::newRow("text after the bracket") << "[::1]x" << false << "local"
                                            << "::1" << 22 << true;
    QTest::newRow("bracketed IPv6 empty port") << "[::1]:" << false << "local"
                                               << "::1" << 0 << true;
    // The rows up to the port with a sign fix the range at 1 to 65535: 65535 passes, while 0 and
    // 65536 are refused. "+22" is refused although its value is in range, so only plain digits
    // count.
    QTest::newRow("negative port") << "host:-1" << false << "local"
                                   << "host" << 0 << true;
    QTest::newRow("port too large") << "host:99999" << false << "local"
                                    << "host" << 0 << true;
    QTest::newRow("port 65536") << "host:65536" << false << "local"
                                << "host" << 0 << true;
    QTest::newRow("port 65535") << "host:65535" << false << "local"
                                << "host" << 65535 << false;
    QTest::newRow("port 0") << "host:0" << false << "local"
                            << "host" << 0 << true;
    QTest::newRow("port with a sign") << "host:+22" << false << "local"
                                      << "host" << 0 << true;
    QTest::newRow("vnc port too large") << "vnc://desk:70000" << true << ""
                                        << "desk" << 0 << true;
    QTest::newRow("text after the port") << "server:2200:7" << false << "local"
                                         << "" << 0 << true;
    QTest::newRow("user@host and text after the port") << "user@host:22:33" << false << ""
                                                       << "" << 0 << true;
    QTest::newRow("bracketed IPv6 and text after the port") << "[::1]:22:33" << false << ""
                                                            << "" << 0 << true;
    QTest::newRow("vnc text after the port") << "vnc://desk:5901:2" << true << ""
                                             << "" << 0 << true;
    // The port rules hold in the same way behind a user name and behind the VNC prefix.
    QTest::newRow("user@host, negative port") << "alice@host:-1" << false << ""
                                              << "" << 0 << true;
    QTest::newRow("user@host, port too large") << "alice@host:99999" << false << ""
                                               << "" << 0 << true;
    QTest::newRow("vnc negative port") << "vnc://desk:-1" << true << ""
                                       << "" << 0 << true;
    QTest::newRow("port not a number") << "server:ssh" << false << "local"
                                       << "server" << 0 << true;
    QTest::newRow("port with trailing text") << "server:22x" << false << "local"
                                             << "server" << 0 << true;
    QTest::newRow("empty port") << "server:" << false << "local"
                                << "server" << 0 << true;
    // An empty user before "@" stays empty. The default "local" is filled in only when there is no
    // "@" at all.
    QTest::newRow("empty user") << "@server" << false << ""
                                << "server" << 22 << false;
    // A missing host is not a grammar error. The profile comes back with an empty host, so a
    // caller that needs one has to check for it.
    QTest::newRow("empty host after @") << "alice@" << false << "alice"
                                        << "" << 22 << false;
    QTest::newRow("only a port") << ":2200" << false << "local"
                                 << "" << 2200 << false;
    QTest::newRow("vnc prefix alone") << "vnc://" << true << ""
                                      << "" << 5900 << false;
    QTest::newRow("vnc only a port") << "vnc://:5902" << true << ""
                                     << "" << 5902 << false;
    QTest::newRow("vnc port not a number") << "vnc://desk:x" << true << ""
                                           << "desk" << 0 << true;
}

void QuickConnectTest::grammar()
{
    QFETCH(QString, endpoint);
    QFETCH(bool, vnc);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, refused);

    // The text starts out non-empty, so an accepted endpoint passes only if the function clears
    // it. Leaving it untouched would look like a refusal.
    QString error = QStringLiteral("not set");
    const domain::SessionProfile profile = makeProfileFromEndpoint(
        endpoint, QStringLiteral("session-1"), QStringLiteral("local"), &error);
    QCOMPARE(!error.isEmpty(), refused);
    if (refused)
        return;
    QCOMPARE(profile.kind, vnc ? SessionKind::Vnc : SessionKind::Ssh);
    // Only stored profiles come back by themselves after the server went.
    QVERIFY(!profile.vnc.reconnectAutomatically);
    QCOMPARE(profile.auth.username, user);
    QCOMPARE(profile.host, host);
    QCOMPARE(profile.port, port);
    // The whole text names the profile.
    QCOMPARE(profile.name, endpoint);
}

// Both rows carry a port other than the default, so a session port that slipped into the tunnel's
// jump port would show: 2200 must not replace 22 there.
void QuickConnectTest::fixedFields_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("ssh") << "alice@server:2200";
    QTest::newRow("vnc") << "vnc://desk:5901";
}

void QuickConnectTest::fixedFields()
{
    // The call leaves out the error argument, which is optional.
    QFETCH(QString, endpoint);
    const domain::SessionProfile profile =
        makeProfileFromEndpoint(endpoint, QStringLiteral("session-42"), QStringLiteral("local"));
    QCOMPARE(profile.id, QStringLiteral("session-42"));
    QCOMPARE(profile.folderPath, QStringLiteral("User sessions"));
    QVERIFY(!profile.favorite);
    // No value at all is expected here, which is different from an empty password or an empty
    // path.
    QVERIFY(!profile.auth.password.has_value());
    QVERIFY(!profile.auth.privateKeyPath.has_value());
    QVERIFY(!profile.tunnel.enabled);
    QCOMPARE(profile.tunnel.jumpPort, 22);
    QVERIFY(profile.tunnel.jumpHost.isEmpty());
    QVERIFY(profile.vnc.username.isEmpty());
}

QTEST_GUILESS_MAIN(QuickConnectTest)
#include "tst_quickconnect.moc"
