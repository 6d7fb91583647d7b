/*
 * Runs one VNC session per data row and compares the whole sequence of statuses it reports with
 * the sequence the row expects. A row sets the server's password, the password the client gives
 * and which side ends the session. The test records signals from before the start until the
 * release, then checks the end state and how the end was reported.
 */
#include "RfbTestServer.h"

#include "vnc/VncSession.h"

#include <QSignalSpy>
#include <QTest>

// Where a session stands, as its one status signal tells it, against an in-process server.
class TestVncSession : public QObject
{
    Q_OBJECT

private slots:
    void statusThroughASession_data();
    void statusThroughASession();
};

namespace {

using Status = VncSession::Status;

const QString kHost = QStringLiteral("127.0.0.1");
const QByteArray kPassword = "secret12";

} // namespace

// Lets the list travel through the test table as a QVariant; it must stand at global scope and
// before the first column of this type.
Q_DECLARE_METATYPE(QList<VncSession::Status>)

void TestVncSession::statusThroughASession_data()
{
    QTest::addColumn<QByteArray>("serverPassword");
    // No value means that no password is handed to the session, which differs from an empty one.
    QTest::addColumn<std::optional<QString>>("password");
    QTest::addColumn<bool>("serverEnds"); // the server ends it, else a stop here
    QTest::addColumn<QList<Status>>("statuses");
    QTest::newRow("stopped here") << QByteArray() << std::optional<QString>() << false
                                  << QList<Status>{Status::Connecting, Status::Connected,
                                                   Status::Disconnecting, Status::Disconnected};
    QTest::newRow("ended by the server")
        << QByteArray() << std::optional<QString>() << true
        << QList<Status>{Status::Connecting, Status::Connected, Status::Disconnecting,
                         Status::Disconnected};
    QTest::newRow("with a password")
        << kPassword << std::optional<QString>(QString::fromLatin1(kPassword)) << false
        << QList<Status>{Status::Connecting, Status::Authenticating, Status::Connected,
                         Status::Disconnecting, Status::Disconnected};
    QTest::newRow("wrong password")
        << kPassword << std::optional<QString>(QStringLiteral("wrong")) << false
        << QList<Status>{Status::Connecting, Status::Authenticating, Status::Disconnecting,
                         Status::Disconnected};
}

void TestVncSession::statusThroughASession()
{
    QFETCH(QByteArray, serverPassword);
    QFETCH(std::optional<QString>, password);
    QFETCH(bool, serverEnds);
    QFETCH(QList<Status>, statuses);

    RfbTestServer server(32, 16, serverPassword);
    QVERIFY(server.start());
    VncSession session(std::make_shared<QMutex>());
    // Filled from before start(), so that Connecting is caught too; the later comparison is exact,
    // so a repeated or misplaced status fails the row.
    QList<Status> seen;
    connect(&session, &VncSession::statusChanged, this,
            [&](VncSession::Status status) { seen.append(status); });
    QSignalSpy failed(&session, &VncSession::failed);
    QSignalSpy ended(&session, &VncSession::sessionEnded);
    QSignalSpy released(&session, &VncSession::released);

    session.start(kHost, server.port(), domain::VncSettings(), QString(), password);
    QVERIFY(session.hasWorker());
    // Derived from the expected statuses: "wrong password" has Authenticating without Connected,
    // so true; "stopped here" has no Authenticating, so false.
    const bool fails =
        statuses.contains(Status::Authenticating) && !statuses.contains(Status::Connected);
    // A refused login ends by itself, so only the other rows wait for Connected and then end the
    // session from one side.
    if (!fails) {
        QVERIFY(QTest::qWaitFor([&] { return session.status() == Status::Connected; }, 5000));
        QVERIFY(session.isActive());
        if (serverEnds)
            QVERIFY(server.disconnectClients());
        else
            session.stop();
    }
    QVERIFY(QTest::qWaitFor([&] { return released.count() == 1; }, 10000));
    QCOMPARE(seen, statuses);
    QCOMPARE(session.status(), Status::Disconnected);
    QVERIFY(!session.hasWorker());
    // A stop from here raises neither signal, a wrong password only failed, an end by the server
    // only sessionEnded.
    QCOMPARE(failed.count(), fails ? 1 : 0);
    QCOMPARE(ended.count(), serverEnds ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestVncSession)

#include "tst_vncsession.moc"
