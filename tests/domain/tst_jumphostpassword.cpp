// The jump host password of a tunnel: a keyring entry of its own beside the profile's password,
// saved, read back and deleted with the profile, never written into the profile file.
#include "domain/SecretStore.h"
#include "domain/SessionRepository.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

using domain::SecretRole;
using domain::SessionProfile;

namespace {

// A std::nullopt argument means the profile carries no such password at all, which differs from an
// empty one. The fixed id makes each later upsert replace the same profile, so the test can drop
// or add the jump host password alone.
SessionProfile tunnelProfile(const std::optional<QString> &password,
                             const std::optional<QString> &jumpPassword)
{
    SessionProfile profile;
    profile.id = QStringLiteral("session-jump");
    profile.name = QStringLiteral("behind the gate");
    profile.kind = domain::SessionKind::Vnc;
    profile.host = QStringLiteral("10.0.0.5");
    profile.port = 5901;
    profile.auth.password = password;
    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = QStringLiteral("gate.example");
    profile.tunnel.jumpUsername = QStringLiteral("bob");
    profile.tunnel.jumpPassword = jumpPassword;
    return profile;
}

// Reads the profile files at any depth below root into one buffer, so a search does not depend on
// the folder or file name a profile was given. A file that cannot be opened adds nothing.
QByteArray allProfileFiles(const QString &root)
{
    QByteArray contents;
    QDirIterator it(root, {QStringLiteral("*.vmp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            contents += file.readAll();
    }
    return contents;
}

} // namespace

class TestJumpHostPassword : public QObject
{
    Q_OBJECT

private slots:
    void savedReadBackAndDeleted_data();
    void savedReadBackAndDeleted();
};

void TestJumpHostPassword::savedReadBackAndDeleted_data()
{
    QTest::addColumn<bool>("withSessionPassword");
    QTest::newRow("jump host password only") << false;
    QTest::newRow("both passwords") << true;
}

void TestJumpHostPassword::savedReadBackAndDeleted()
{
    QFETCH(bool, withSessionPassword);
    const std::optional<QString> session =
        withSessionPassword ? std::optional<QString>(QStringLiteral("vnc-secret")) : std::nullopt;
    const QString jump = QStringLiteral("gate-secret");
    QString root;
    {
        // The block destroys this store before the next one is built, so what the next one finds
        // cannot come from this object's memory.
        domain::SessionRepository store;
        root = store.sessionsRootPath();
        QVERIFY(store.upsert(tunnelProfile(session, jump)));
    }
    {
        domain::SessionRepository reloaded;
        const SessionProfile *profile = reloaded.findById(QStringLiteral("session-jump"));
        QVERIFY(profile);
        QCOMPARE(profile->tunnel.jumpPassword, std::optional<QString>(jump));
        // In the "jump host password only" row this expects std::nullopt: a stored jump host
        // password must not turn up as the session's own.
        QCOMPARE(profile->auth.password, session);
    }
    // Each in its own schema: the profile password search never sees the jump host's.
    {
        domain::SecretStore secrets;
        // A missing key yields a null QString, which equals the empty fallback, so one comparison
        // serves both rows.
        QCOMPARE(secrets.loadAll().value(QStringLiteral("session-jump")),
                 session.value_or(QString()));
        QCOMPARE(secrets.loadAll(SecretRole::JumpHost).value(QStringLiteral("session-jump")), jump);
    }
    QVERIFY(!allProfileFiles(root).contains("gate-secret"));
    // Gives the check above its meaning: an empty buffer would also lack the password.
    QVERIFY(!allProfileFiles(root).isEmpty());

    // Saved without it: the entry goes.
    {
        domain::SessionRepository store;
        QVERIFY(store.upsert(tunnelProfile(session, std::nullopt)));
    }
    QVERIFY(!domain::SecretStore()
                 .loadAll(SecretRole::JumpHost)
                 .contains(QStringLiteral("session-jump")));

    // Deleting the profile deletes both entries.
    {
        domain::SessionRepository store;
        // The previous step removed the jump host entry, so it is saved again first; otherwise the
        // delete would have nothing to prove for that role.
        QVERIFY(store.upsert(tunnelProfile(session, jump)));
        QVERIFY(store.deleteSession(QStringLiteral("session-jump")));
    }
    domain::SecretStore secrets;
    QVERIFY(!secrets.loadAll().contains(QStringLiteral("session-jump")));
    QVERIFY(!secrets.loadAll(SecretRole::JumpHost).contains(QStringLiteral("session-jump")));
}

QTEST_GUILESS_MAIN(TestJumpHostPassword)
#include "tst_jumphostpassword.moc"
