/*
 * Runs the askpass helper as a child process against a channel object in this process, and checks
 * who answers each prompt: the stored password, the user, or nobody. A test opens a channel, gives
 * it stored passwords, builds an environment from it and starts the helper with that. Signal spies
 * show which way a prompt went, while the helper's exit code and output show what ssh would have
 * received. Order matters around beginConnect(): it withdraws open questions, makes earlier
 * environments invalid and lets the stored password be used again.
 */
#include "ssh/AskpassChannel.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// The tests expect 0 for an answer and 1 for a refusal, so the initial -1 fails either comparison
// when the helper does not end in time.
struct HelperResult {
    int exitCode = -1;
    QByteArray output;
};

// Runs the real helper as ssh would: the question as its argument, the channel's environment.
class HelperRun
{
public:
    // Only starts the helper and returns. The test can then receive the question and answer it
    // before it calls wait(), which would otherwise run into its time limit.
    HelperRun(const QProcessEnvironment &environment, const QString &prompt,
              const QString &kind = QString())
    {
        QProcessEnvironment env = environment;
        // An empty kind leaves the variable as the given environment has it, instead of setting it
        // to an empty value.
        if (!kind.isEmpty())
            env.insert(QStringLiteral("SSH_ASKPASS_PROMPT"), kind);
        process.setProcessEnvironment(env);
        // The prompt is one list element and no shell is involved, so its spaces and quotes reach
        // the helper as a single argument.
        process.start(QStringLiteral(VELMORA_ASKPASS_HELPER), {prompt});
    }

    HelperResult wait()
    {
        HelperResult result;
        // qWaitFor keeps Qt events running, so the channel in this same thread can serve the
        // helper meanwhile; a wait that blocks the event loop could leave both sides waiting.
        if (QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, 10000)) {
            result.exitCode = process.exitCode();
            result.output = process.readAllStandardOutput();
        }
        return result;
    }

private:
    // QProcess kills a process that is still running when it is destroyed, so a failed check,
    // which leaves the test early, does not leave a helper behind.
    QProcess process;
};

} // namespace

class TestAskpassChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void passwordPrompts_data();
    void passwordPrompts();
    void storedPasswordOncePerConnect();
    void otherQuestionsGoToTheUser();
    void oldOrWrongTokenIsRefused();
    void forgedTokenIsRefused_data();
    void forgedTokenIsRefused();
    void environmentHoldsNoPassword();
};

void TestAskpassChannel::initTestCase()
{
    // The path is set through a static method, so once is enough for the channels of all tests
    // here.
    ssh::AskpassChannel::setHelperProgram(QStringLiteral(VELMORA_ASKPASS_HELPER));
}

void TestAskpassChannel::passwordPrompts_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<bool>("matches");

    // The test asks for the host "DB.lan", so this row matches only if the case of the host name
    // is ignored.
    QTest::newRow("password, host in ssh's lower case") << "alice@db.lan's password: " << true;
    QTest::newRow("keyboard-interactive") << "(alice@db.lan) Password: " << true;
    QTest::newRow("other user") << "bob@db.lan's password: " << false;
    QTest::newRow("other host") << "alice@db2.lan's password: " << false;
    QTest::newRow("passphrase") << "Enter passphrase for key '/k': " << false;
    // This row and the next show that the whole prompt has to fit, up to and including its final
    // space; finding the expected text inside it is not enough.
    QTest::newRow("with text after it") << "alice@db.lan's password: again" << false;
    QTest::newRow("without the space") << "alice@db.lan's password:" << false;
    QTest::newRow("host key question") << "Are you sure you want to continue connecting "
                                          "(yes/no/[fingerprint])? "
                                       << false;
}

void TestAskpassChannel::passwordPrompts()
{
    QFETCH(QString, prompt);
    QFETCH(bool, matches);
    QCOMPARE(ssh::AskpassChannel::isPasswordPromptFor(prompt, QStringLiteral("alice"),
                                                      QStringLiteral("DB.lan")),
             matches);
}

void TestAskpassChannel::storedPasswordOncePerConnect()
{
    ssh::AskpassChannel channel;
    QVERIFY(channel.open());
    // An entry is user, host, password. The umlaut and the blank in the password show that it
    // arrives as UTF-8 and in one piece.
    channel.setStoredPasswords(
        {{QStringLiteral("alice"), QStringLiteral("db.lan"), QStringLiteral("pä ss")}});
    // Both spies have to exist before the first helper runs, as a spy records only what is emitted
    // after its creation.
    QSignalSpy asked(&channel, &ssh::AskpassChannel::questionAsked);
    QSignalSpy given(&channel, &ssh::AskpassChannel::storedPasswordGiven);
    const QString prompt = QStringLiteral("alice@db.lan's password: ");

    HelperRun first(channel.environment(QProcessEnvironment::systemEnvironment()), prompt);
    const HelperResult answered = first.wait();
    QCOMPARE(answered.exitCode, 0);
    QCOMPARE(answered.output, QStringLiteral("pä ss\n").toUtf8());
    QCOMPARE(given.count(), 1);
    QCOMPARE(asked.count(), 0);

    // Asked again within the same connect: the password was refused, the user answers.
    HelperRun second(channel.environment(QProcessEnvironment::systemEnvironment()), prompt);
    // The event loop has not run since the second helper was started, so its question cannot have
    // been emitted before this wait begins.
    QVERIFY(asked.wait(10000));
    // The signal carries the question's number, its prompt and its kind, in this order; the number
    // is what answer() and decline() take.
    QCOMPARE(asked.first().at(1).toString(), prompt);
    channel.answer(asked.first().at(0).toInt(), QStringLiteral("typed"));
    const HelperResult typed = second.wait();
    QCOMPARE(typed.exitCode, 0);
    QCOMPARE(typed.output, QByteArray("typed\n"));

    // A new connect may use it once more.
    channel.beginConnect();
    // The environment is asked for again because one taken before beginConnect() is refused, as
    // oldOrWrongTokenIsRefused shows.
    HelperRun third(channel.environment(QProcessEnvironment::systemEnvironment()), prompt);
    QCOMPARE(third.wait().output, QStringLiteral("pä ss\n").toUtf8());
    // The spy counts over the whole test: one for the first helper, none for the second, one for
    // the third.
    QCOMPARE(given.count(), 2);
}

void TestAskpassChannel::otherQuestionsGoToTheUser()
{
    ssh::AskpassChannel channel;
    QVERIFY(channel.open());
    channel.setStoredPasswords(
        {{QStringLiteral("alice"), QStringLiteral("db.lan"), QStringLiteral("secret")}});
    QSignalSpy asked(&channel, &ssh::AskpassChannel::questionAsked);
    // One environment serves both helpers below, as no beginConnect() comes between their starts.
    const QProcessEnvironment env = channel.environment(QProcessEnvironment::systemEnvironment());

    // A confirmation keeps its kind; refusing it gives ssh no answer.
    HelperRun confirm(env, QStringLiteral("Allow use of key?"), QStringLiteral("confirm"));
    QVERIFY(asked.wait(10000));
    QCOMPARE(asked.last().at(2).toString(), QStringLiteral("confirm"));
    channel.decline(asked.last().at(0).toInt());
    const HelperResult declined = confirm.wait();
    QCOMPARE(declined.exitCode, 1);
    QVERIFY(declined.output.isEmpty());

    // A passphrase is never answered with the stored password.
    HelperRun passphrase(env, QStringLiteral("Enter passphrase for key '/k': "));
    QVERIFY(asked.wait(10000));
    // The spy still holds the confirmation as its first entry, so the new question is read with
    // last().
    QCOMPARE(asked.last().at(1).toString(), QStringLiteral("Enter passphrase for key '/k': "));
    QSignalSpy withdrawn(&channel, &ssh::AskpassChannel::questionWithdrawn);
    // ssh gives up on it (the helper ends): the question is withdrawn.
    channel.beginConnect();
    // Checked without running the event loop, so the signal has to be emitted within
    // beginConnect() itself.
    QCOMPARE(withdrawn.count(), 1);
    QCOMPARE(passphrase.wait().exitCode, 1);
}

void TestAskpassChannel::oldOrWrongTokenIsRefused()
{
    ssh::AskpassChannel channel;
    QVERIFY(channel.open());
    channel.setStoredPasswords(
        {{QStringLiteral("alice"), QStringLiteral("db.lan"), QStringLiteral("secret")}});
    QSignalSpy asked(&channel, &ssh::AskpassChannel::questionAsked);
    // Taken before beginConnect(), so its token belongs to the connect that is over.
    const QProcessEnvironment old = channel.environment(QProcessEnvironment::systemEnvironment());
    channel.beginConnect();

    // The prompt fits the stored password, so a missing answer can only come from the token.
    HelperRun stale(old, QStringLiteral("alice@db.lan's password: "));
    const HelperResult staleResult = stale.wait();
    QCOMPARE(staleResult.exitCode, 1);
    QVERIFY(staleResult.output.isEmpty());

    QProcessEnvironment forged = old;
    forged.insert(QStringLiteral("VELMORA_ASKPASS_TOKEN"), QStringLiteral("00"));
    HelperRun wrong(forged, QStringLiteral("alice@db.lan's password: "));
    QCOMPARE(wrong.wait().exitCode, 1);
    // A refused helper must not reach the user as a question either.
    QCOMPARE(asked.count(), 0);
}

void TestAskpassChannel::forgedTokenIsRefused_data()
{
    // A row uses one of the two columns: with a position of 0 or more that character is replaced,
    // otherwise the length is changed.
    QTest::addColumn<int>("position"); // of the one character changed; -1: see length
    QTest::addColumn<int>("length");   // characters of the real token kept or added

    QTest::newRow("differs in the first character") << 0 << 0;
    QTest::newRow("differs in the middle") << 16 << 0;
    QTest::newRow("differs in the last character") << 31 << 0;
    QTest::newRow("one character short") << -1 << -1;
    QTest::newRow("one character more") << -1 << 1;
    // Taking 32 characters from a token of 32 leaves the variable set, but empty.
    QTest::newRow("empty") << -1 << -32;
}

// Every character of the token counts, also the first ones of a token of the right length.
void TestAskpassChannel::forgedTokenIsRefused()
{
    QFETCH(int, position);
    QFETCH(int, length);
    ssh::AskpassChannel channel;
    QVERIFY(channel.open());
    channel.setStoredPasswords(
        {{QStringLiteral("alice"), QStringLiteral("db.lan"), QStringLiteral("secret")}});
    QSignalSpy asked(&channel, &ssh::AskpassChannel::questionAsked);
    QSignalSpy given(&channel, &ssh::AskpassChannel::storedPasswordGiven);
    QProcessEnvironment env = channel.environment(QProcessEnvironment::systemEnvironment());
    QString token = env.value(QStringLiteral("VELMORA_ASKPASS_TOKEN"));
    // The rows rely on this size: 31 is the last index and -32 removes everything.
    QCOMPARE(token.size(), 32);
    // A '0' becomes '1' and anything else becomes '0', so the character differs whatever the
    // random token holds. A length of -1 gives 31 characters, a length of 1 gives 33.
    if (position >= 0)
        token[position] =
            token.at(position) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    else if (length < 0)
        token.chop(-length);
    else
        token += QString(length, QLatin1Char('0'));
    env.insert(QStringLiteral("VELMORA_ASKPASS_TOKEN"), token);

    HelperRun forged(env, QStringLiteral("alice@db.lan's password: "));
    const HelperResult result = forged.wait();
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.output.isEmpty());
    QCOMPARE(asked.count(), 0);
    QCOMPARE(given.count(), 0);

    // The real token still gets its answer.
    HelperRun real(channel.environment(QProcessEnvironment::systemEnvironment()),
                   QStringLiteral("alice@db.lan's password: "));
    // The refused attempt has not used up the stored password, although it can be given only once
    // per connect.
    QCOMPARE(real.wait().output, QByteArray("secret\n"));
}

void TestAskpassChannel::environmentHoldsNoPassword()
{
    ssh::AskpassChannel channel;
    QVERIFY(channel.open());
    channel.setStoredPasswords(
        {{QStringLiteral("alice"), QStringLiteral("db.lan"), QStringLiteral("very-secret")}});
    const QStringList entries = channel.environmentEntries();
    QCOMPARE(entries.size(), 4);
    QVERIFY(
        entries.contains(QStringLiteral("SSH_ASKPASS=") + QStringLiteral(VELMORA_ASKPASS_HELPER)));
    QVERIFY(entries.contains(QStringLiteral("SSH_ASKPASS_REQUIRE=force")));
    QVERIFY(!entries.join(QLatin1Char('\n')).contains(QLatin1String("very-secret")));
    // section('=', 1) takes everything after the first "=", so a path with a "=" of its own stays
    // whole.
    const QString socket =
        entries.filter(QStringLiteral("VELMORA_ASKPASS_SOCKET=")).first().section('=', 1);
    QVERIFY(socket.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/velmora/askpass-"));
}

// The generated main() creates an application object without a GUI, so no display is needed. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAskpassChannel)
#include "tst_askpasschannel.moc"
