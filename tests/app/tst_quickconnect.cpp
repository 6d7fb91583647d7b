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
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("vnc");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    // The default user name passed in is "local".
    QTest::newRow("host") << "server" << false << "local"
                          << "server" << 22;
    QTest::newRow("host:port") << "server:2222" << false << "local"
                               << "server" << 2222;
    QTest::newRow("user@host") << "alice@server" << false << "alice"
                               << "server" << 22;
    QTest::newRow("user@host:port") << "alice@10.0.0.5:2200" << false << "alice"
                                    << "10.0.0.5" << 2200;
    QTest::newRow("vnc host") << "vnc://desk" << true << ""
                              << "desk" << 5900;
    QTest::newRow("vnc host:port") << "vnc://desk:5901" << true << ""
                                   << "desk" << 5901;
    QTest::newRow("vnc user@ is part of the host") << "vnc://bob@desk" << true << ""
                                                   << "bob@desk" << 5900;
    QTest::newRow("VNC prefix in capitals is SSH") << "VNC://desk:5901" << false << "local"
                                                   << "VNC" << 0;
    QTest::newRow("two @: text between them is the host")
        << "alice@server@other:99" << false << "alice"
        << "server" << 22;
    QTest::newRow("two @ with a port before the second")
        << "alice@server:2022@x" << false << "alice"
        << "server" << 2022;
    QTest::newRow("IPv6 cut at the first colon") << "fe80::1" << false << "local"
                                                 << "fe80" << 0;
    QTest::newRow("parts after the port ignored") << "server:2200:7" << false << "local"
                                                  << "server" << 2200;
    QTest::newRow("port not a number") << "server:ssh" << false << "local"
                                       << "server" << 0;
    QTest::newRow("port with trailing text") << "server:22x" << false << "local"
                                             << "server" << 0;
    QTest::newRow("empty port") << "server:" << false << "local"
                                << "server" << 0;
    QTest::newRow("empty user") << "@server" << false << ""
                                << "server" << 22;
    QTest::newRow("empty host after @") << "alice@" << false << "alice"
                                        << "" << 22;
    QTest::newRow("only a port") << ":2200" << false << "local"
                                 << "" << 2200;
    QTest::newRow("vnc prefix alone") << "vnc://" << true << ""
                                      << "" << 5900;
    QTest::newRow("vnc only a port") << "vnc://:5902" << true << ""
                                     << "" << 5902;
    QTest::newRow("vnc port not a number") << "vnc://desk:x" << true << ""
                                           << "desk" << 0;
}

void QuickConnectTest::grammar()
{
    QFETCH(QString, endpoint);
    QFETCH(bool, vnc);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);

    const domain::SessionProfile profile =
        makeProfileFromEndpoint(endpoint, QStringLiteral("session-1"), QStringLiteral("local"));
    QCOMPARE(profile.kind, vnc ? SessionKind::Vnc : SessionKind::Ssh);
    QCOMPARE(profile.auth.username, user);
    QCOMPARE(profile.host, host);
    QCOMPARE(profile.port, port);
    // The whole text names the profile.
    QCOMPARE(profile.name, endpoint);
}

void QuickConnectTest::fixedFields_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("ssh") << "alice@server:2200";
    QTest::newRow("vnc") << "vnc://desk:5901";
}

void QuickConnectTest::fixedFields()
{
    QFETCH(QString, endpoint);
    const domain::SessionProfile profile =
        makeProfileFromEndpoint(endpoint, QStringLiteral("session-42"), QStringLiteral("local"));
    QCOMPARE(profile.id, QStringLiteral("session-42"));
    QCOMPARE(profile.folderPath, QStringLiteral("User sessions"));
    QVERIFY(!profile.favorite);
    QVERIFY(!profile.auth.password.has_value());
    QVERIFY(!profile.auth.privateKeyPath.has_value());
    QVERIFY(!profile.tunnel.enabled);
    QCOMPARE(profile.tunnel.jumpPort, 22);
    QVERIFY(profile.tunnel.jumpHost.isEmpty());
    QVERIFY(profile.vnc.username.isEmpty());
}

QTEST_GUILESS_MAIN(QuickConnectTest)
#include "tst_quickconnect.moc"
