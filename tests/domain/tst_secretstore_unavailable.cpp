#include "domain/SessionRepository.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace domain;

// Without a usable keyring the store keeps passwords for the running process only, warns once,
// and never writes a password into a profile file. Run twice by CTest: with no session bus at
// all, and with a bus whose keyring daemon has no unlocked keyring.
class TestSecretStoreUnavailable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void passwordsStayInMemory();

private:
    QTemporaryDir home;
};

void TestSecretStoreUnavailable::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsSet("VELMORA_TEST_NO_BUS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
}

void TestSecretStoreUnavailable::passwordsStayInMemory()
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Velmora: the desktop keyring is not "
                                                           "available .*kept in memory")));
    SessionRepository repo;
    SessionProfile p;
    p.id = QStringLiteral("p1");
    p.name = QStringLiteral("P1");
    p.auth.password = QStringLiteral("memory-only");
    repo.upsert(p);
    QCOMPARE(repo.findById(p.id)->auth.password, p.auth.password);

    QFile file(repo.sessionsRootPath() + QStringLiteral("/p1.vmp"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("memory-only"));

    // A reload within the same run finds the password again; no second warning.
    repo.reloadFromDisk();
    QCOMPARE(repo.findById(p.id)->auth.password, p.auth.password);

    p.auth.password.reset();
    repo.upsert(p);
    repo.reloadFromDisk();
    QVERIFY(!repo.findById(p.id)->auth.password);
}

QTEST_GUILESS_MAIN(TestSecretStoreUnavailable)
#include "tst_secretstore_unavailable.moc"
