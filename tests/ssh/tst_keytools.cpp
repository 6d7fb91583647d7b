/*
 * Runs key generation and key copying against the real OpenSSH tools, then checks the outcome from
 * outside the classes under test. Generated keys are opened again with ssh-keygen, and a copied
 * key has to log in to a test sshd that refused it before. KeyGenerator and KeyCopier report
 * through a finished signal whose first argument is success and whose second is the error text, so
 * those tests spy on it before calling start. Other cases look only at what is refused at once, or
 * at the argument list built, and need no server.
 */
#include "SshdFixture.h"

#include "ssh/AskpassChannel.h"
#include "ssh/KeyCopier.h"
#include "ssh/KeyGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char kPassphrase[] = "correct horse battery";

// Runs a program to its end (bounded); its exit code, -1 when it did not end in time.
int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // With its input closed, a program that reads standard input gets end of file instead of
    // waiting until the time limit.
    process.closeWriteChannel();
    // This also fails when the program could not be started, so -1 covers that case too.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    // The previous contents are replaced, not extended, and a run that timed out leaves the buffer
    // as it was.
    if (output)
        *output = process.readAll();
    // The exit code means nothing after a crash, so a crash counts as -1 and can't be mistaken for
    // success.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A directory first on PATH for the test's own wrappers; PATH is restored afterwards.
class PathPrefix
{
public:
    explicit PathPrefix(const QString &directory) : saved(qgetenv("PATH"))
    {
        // Child processes inherit this value, so lookups by name find the wrappers first while the
        // rest of PATH still works.
        qputenv("PATH", QFile::encodeName(directory) + ':' + saved);
    }
    ~PathPrefix() { qputenv("PATH", saved); }

private:
    QByteArray saved;
};

} // namespace

class KeyToolsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void generatesKeyWithThePassphrase_data();
    void generatesKeyWithThePassphrase();
    void neverOverwritesAKey();
    void copiedKeyLogsIn();
    void copiesThroughTheJumpHosts();
    void refusesWhatSshCopyIdWouldMisread_data();
    void refusesWhatSshCopyIdWouldMisread();
};

void KeyToolsTest::initTestCase()
{
    // Set before the first test function runs, and static, so it holds for the objects that the
    // tests create later.
    ssh::AskpassChannel::setHelperProgram(QStringLiteral(VELMORA_ASKPASS_HELPER));
}

void KeyToolsTest::generatesKeyWithThePassphrase_data()
{
    QTest::addColumn<ssh::KeyGenerator::KeyType>("type");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("header");
    QTest::newRow("ed25519") << ssh::KeyGenerator::KeyType::Ed25519 << kPassphrase << "ssh-ed25519";
    // The null QString stands for no passphrase; the test skips its two passphrase checks for this
    // row.
    QTest::newRow("ed25519 without passphrase")
        << ssh::KeyGenerator::KeyType::Ed25519 << QString() << "ssh-ed25519";
    QTest::newRow("ecdsa") << ssh::KeyGenerator::KeyType::Ecdsa << kPassphrase
                           << "ecdsa-sha2-nistp521";
}

void KeyToolsTest::generatesKeyWithThePassphrase()
{
    QFETCH(ssh::KeyGenerator::KeyType, type);
    QFETCH(QString, passphrase);
    QFETCH(QString, header);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A wrapper that notes what ssh-keygen was given, to show the passphrase is not in it.
    const QString realKeygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    // Looked up before PATH is changed below. Found afterwards, it would be the wrapper itself,
    // which would then exec itself without end.
    QVERIFY(!realKeygen.isEmpty());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QFile wrapper(bin + QStringLiteral("/ssh-keygen"));
    QVERIFY(wrapper.open(QIODevice::WriteOnly));
    // The script writes its arguments, one to a line, and then its environment to "seen", and
    // replaces itself with the real ssh-keygen, so exit code and prompts pass through unchanged.
    wrapper.write(QStringLiteral("#!/bin/sh\n{ printf '%s\\n' \"$@\"; env; } > '%1'\n"
                                 "exec '%2' \"$@\"\n")
                      .arg(dir.filePath(QStringLiteral("seen")), realKeygen)
                      .toLocal8Bit());
    // Closing flushes the script to the file, which has to be complete before it is run.
    wrapper.close();
    QVERIFY(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const PathPrefix path(bin);

    const QString key = dir.filePath(QStringLiteral("id_test"));
    ssh::KeyGenerator generator;
    QSignalSpy finished(&generator, &ssh::KeyGenerator::finished);
    QString error;
    QVERIFY2(generator.start(key, type, QStringLiteral("velmora test"), passphrase, &error),
             qPrintable(error));
    QVERIFY(finished.wait(30000));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));

    QFile publicKey(key + QStringLiteral(".pub"));
    QVERIFY(publicKey.open(QIODevice::ReadOnly));
    const QByteArray publicText = publicKey.readAll();
    // The space after the header makes the key type match as a whole word, not as the beginning of
    // a longer one.
    QVERIFY2(publicText.startsWith(header.toLatin1() + ' '), publicText.constData());
    QVERIFY(publicText.trimmed().endsWith(" velmora test"));
    // The private key must not be readable by group or others; the mask leaves the owner's bits
    // out of the comparison.
    QCOMPARE(QFileInfo(key).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());

    // The key opens with the passphrase given, and with no other.
    QCOMPARE(run(realKeygen, {QStringLiteral("-y"), QStringLiteral("-P"), passphrase,
                              QStringLiteral("-f"), key}),
             0);
    // A key without a passphrase opens whatever -P says, so a wrong passphrase can only be tried
    // on an encrypted one.
    if (!passphrase.isEmpty())
        QVERIFY(run(realKeygen, {QStringLiteral("-y"), QStringLiteral("-P"),
                                 passphrase + QStringLiteral("x"), QStringLiteral("-f"), key}) !=
                0);

    QFile seen(dir.filePath(QStringLiteral("seen")));
    QVERIFY(seen.open(QIODevice::ReadOnly));
    const QByteArray given = seen.readAll();
    // Shows that the wrapper really ran for this key; without that, the passphrase missing from
    // "seen" would prove nothing. The checks above call the real program by its full path and so
    // don't overwrite the record.
    QVERIFY(given.contains("-f\n" + QFile::encodeName(key) + '\n'));
    if (!passphrase.isEmpty())
        QVERIFY(!given.contains(passphrase.toUtf8()));
}

void KeyToolsTest::neverOverwritesAKey()
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("id_ed25519"));
    // Either half of the pair must block generation: the first round has only the private file,
    // the second only the .pub file.
    for (const QString &existing : {key, key + QStringLiteral(".pub")}) {
        // Clears what the previous round left, so that just one of the two files exists.
        QFile::remove(key);
        QFile::remove(key + QStringLiteral(".pub"));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine\n");
        file.close();
        ssh::KeyGenerator generator;
        QString error;
        QVERIFY(!generator.start(key, ssh::KeyGenerator::KeyType::Ed25519, QString(), QString(),
                                 &error));
        QVERIFY(error.contains(existing));
        // The refusal alone is not enough: the file must still hold its old contents.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("mine\n"));
        file.close();
    }
    ssh::KeyGenerator generator;
    QString error;
    // filePath() only composes the name, so the directory "missing" does not exist and start has
    // to refuse.
    QVERIFY(!generator.start(dir.filePath(QStringLiteral("missing/id")),
                             ssh::KeyGenerator::KeyType::Ed25519, QString(), QString(), &error));
}

void KeyToolsTest::copiedKeyLogsIn()
{
    SshdFixture sshd;
    const QString user = QStringLiteral("velmorakey");
    const QString password = QStringLiteral("pw-4-copy-id");
    sshd.addPasswordUser(user, password);
    sshd.letPasswordUserRunCommands();
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    // Must be in place before the copier starts, so that programs looked up by name come from the
    // fixture's directory first.
    const PathPrefix path(sshd.passwordClientBinDir());

    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("id_ed25519"));
    ssh::KeyGenerator generator;
    QSignalSpy generated(&generator, &ssh::KeyGenerator::finished);
    QVERIFY(generator.start(key, ssh::KeyGenerator::KeyType::Ed25519, QString(), QString()));
    QVERIFY(generated.wait(30000));
    QVERIFY(generated.first().at(0).toBool());

    // Searches /usr/bin alone, past the PATH prefix, so the login check does not go through the
    // fixture's client directory.
    const QString realSsh = QStandardPaths::findExecutable(QStringLiteral("ssh"), {"/usr/bin"});
    // This login can succeed by the new key only: the user's configuration is ignored,
    // IdentitiesOnly keeps other agent keys out, and BatchMode rules out a password prompt.
    const QStringList keyLogin{QStringLiteral("-F"),
                               QStringLiteral("/dev/null"),
                               QStringLiteral("-i"),
                               key,
                               QStringLiteral("-o"),
                               QStringLiteral("IdentitiesOnly=yes"),
                               QStringLiteral("-o"),
                               QStringLiteral("BatchMode=yes"),
                               QStringLiteral("-o"),
                               QStringLiteral("UserKnownHostsFile=") + sshd.knownHostsPath(),
                               QStringLiteral("-p"),
                               QString::number(sshd.port()),
                               QStringLiteral("--"),
                               user + QStringLiteral("@127.0.0.1"),
                               QStringLiteral("echo key-login-works")};
    QByteArray output;
    // The key must fail before it is copied, or the same login succeeding later would show
    // nothing.
    QVERIFY2(run(realSsh, keyLogin, &output) != 0, output.constData());

    domain::SessionProfile profile;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = sshd.port();
    profile.auth.username = user;
    profile.auth.password = password; // the stored password answers ssh's prompt
    ssh::KeyCopier copier;
    QSignalSpy copied(&copier, &ssh::KeyCopier::finished);
    QStringList otherQuestions;
    QString error;
    QVERIFY2(copier.start(profile, key + QStringLiteral(".pub"), &error), qPrintable(error));
    // The stored password should be all that is needed. Any question that still arrives is noted
    // for the check below and declined, since nobody is there to answer it.
    connect(copier.askpassChannel(), &ssh::AskpassChannel::questionAsked, this,
            [&](int id, const QString &prompt, const QString &) {
                otherQuestions << prompt;
                copier.askpassChannel()->decline(id);
            });
    QVERIFY(copied.wait(60000));
    QVERIFY2(copied.first().at(0).toBool(),
             qPrintable(copied.first().at(1).toString() + QLatin1Char('\n') + sshd.log()));
    QVERIFY2(otherQuestions.isEmpty(), qPrintable(otherQuestions.join(QLatin1Char('\n'))));

    // The same command as before the copy; only the installed key should make the difference.
    QVERIFY2(run(realSsh, keyLogin, &output) == 0, qPrintable(output + sshd.log()));
    QVERIFY(output.contains("key-login-works"));
}

void KeyToolsTest::copiesThroughTheJumpHosts()
{
    // Only the argument list is examined, so these hosts need not exist and nothing connects.
    domain::SessionProfile profile;
    profile.host = QStringLiteral("inner.example");
    profile.port = 2200;
    profile.auth.username = QStringLiteral("me");
    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = QStringLiteral("gate.example");
    profile.tunnel.jumpUsername = QStringLiteral("jumper");
    profile.tunnel.jumpPort = 2222;
    // Without a control directory the chain is one ProxyJump.
    QCOMPARE(ssh::KeyCopier::arguments(profile, QStringLiteral("/k.pub"), QString()),
             QStringList({"-i", "/k.pub", "-p", "2200", "-o", "ProxyJump=jumper@gate.example:2222",
                          "--", "me@inner.example"}));
    // With one, through the connection to the jump host that the session's terminal shares.
    QTemporaryDir dir;
    const QStringList shared =
        ssh::KeyCopier::arguments(profile, QStringLiteral("/k.pub"), dir.path());
    // The eight are -i, the key, -p, the port, -o, the proxy option, -- and the destination, which
    // puts the proxy option at index 5.
    QCOMPARE(shared.size(), 8);
    QVERIFY(shared.at(5).startsWith(QLatin1String("ProxyCommand=")));
    QVERIFY(shared.at(5).contains(dir.path()));
    QCOMPARE(shared.mid(6), QStringList({"--", "me@inner.example"}));
}

void KeyToolsTest::refusesWhatSshCopyIdWouldMisread_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    // Refused although the joined destination would begin with "me@" and not with a dash.
    QTest::newRow("host like an option") << "me"
                                         << "-oProxyCommand=touch /tmp/x";
    // Joined with the host, this would give a destination that begins with -o.
    QTest::newRow("user like an option") << "-oProxyCommand=x"
                                         << "example.org";
    QTest::newRow("no host") << "me"
                             << "";
    // Joined, this gives me@a@b, where the end of the user name is ambiguous.
    QTest::newRow("at in host") << "me"
                                << "a@b";
}

void KeyToolsTest::refusesWhatSshCopyIdWouldMisread()
{
    QFETCH(QString, user);
    QFETCH(QString, host);
    domain::SessionProfile profile;
    profile.host = host;
    profile.auth.username = user;
    // The three entry points must agree: problem() gives a reason, arguments() gives nothing to
    // run, and start() returns false.
    QVERIFY(!ssh::KeyCopier::problem(profile).isEmpty());
    QVERIFY(ssh::KeyCopier::arguments(profile, QStringLiteral("/k.pub"), QString()).isEmpty());
    ssh::KeyCopier copier;
    QVERIFY(!copier.start(profile, QStringLiteral("/k.pub")));
}

QTEST_GUILESS_MAIN(KeyToolsTest)
#include "tst_keytools.moc"
