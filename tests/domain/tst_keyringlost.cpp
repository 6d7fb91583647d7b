// The keyring going away after a good start (its daemon ends; the bus may start another): the
// passwords read before stay for the running program, and a password saved afterwards is kept.

#include "StoreTestSupport.h"
#include "domain/SessionRepository.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace domain;
using storetest::makeProfile;

class TestKeyringLost : public QObject
{
    Q_OBJECT

private slots:
    void passwordsOutliveTheKeyring();
};

void TestKeyringLost::passwordsOutliveTheKeyring()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    {
        SessionRepository first;
        QVERIFY(first.passwordsPersistent());
        SessionProfile kept = makeProfile(QStringLiteral("kept"));
        kept.auth.password = QStringLiteral("kept");
        QVERIFY(first.upsert(kept));
    }
    SessionRepository repo;
    QCOMPARE(repo.findById(QStringLiteral("kept"))->auth.password,
             std::optional<QString>(QStringLiteral("kept")));

    // The keyring of this test's own bus goes away.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> pid = bus->servicePid(QStringLiteral("org.freedesktop.secrets"));
    QVERIFY2(pid.isValid() && pid.value() > 1, "no keyring on this test's bus");
    QVERIFY(::kill(pid_t(pid.value()), SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        !bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(), 10000);

    // A profile that came from outside makes the store ask the keyring again; twice, so that
    // what the store knows is read back from what it kept.
    QFile outside(repo.sessionsRootPath() + QStringLiteral("/outside.vmp"));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write(R"({"id": "outside", "name": "Outside"})");
    outside.close();
    for (int round = 0; round < 2; ++round) {
        repo.reloadFromDisk();
        QVERIFY(repo.findById(QStringLiteral("outside")));
        QCOMPARE(repo.findById(QStringLiteral("kept"))->auth.password,
                 std::optional<QString>(QStringLiteral("kept")));
    }

    // A password saved now is kept while the program runs, whatever keyring (if any) the bus
    // started in the old one's place; when it cannot be saved, the store says why.
    SessionProfile changed = *repo.findById(QStringLiteral("outside"));
    changed.auth.password = QStringLiteral("new");
    QVERIFY(repo.upsert(changed));
    QVERIFY(repo.passwordsPersistent() || !repo.passwordsUnavailableReason().isEmpty());
    repo.reloadFromDisk();
    QCOMPARE(repo.findById(QStringLiteral("outside"))->auth.password,
             std::optional<QString>(QStringLiteral("new")));
    QCOMPARE(repo.findById(QStringLiteral("kept"))->auth.password,
             std::optional<QString>(QStringLiteral("kept")));
}

QTEST_GUILESS_MAIN(TestKeyringLost)
#include "tst_keyringlost.moc"
