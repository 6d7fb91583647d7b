// Password logins of the SSH tab against a real sshd, with the password kept in a real keyring
// (the test's private gnome-keyring) and read back through the store.
#include "terminal/SshTerminalWidget.h"

#include "SshdFixture.h"
#include "TerminalTestSupport.h"

#include "domain/SessionRepository.h"
#include "ssh/AskpassChannel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <qtermwidget.h>

#include <memory>

namespace {

const QString kUser = QStringLiteral("velmoratest");
// The space shows that the password survives the keyring and the helper as one piece.
const QString kPassword = QStringLiteral("Velm0ra-test pass");
// The remote shell's prompt; its arrival is what the tests take as a finished login.
const QLatin1String kPrompt("remote$ ");

// The profile as the program has it: saved with its password, then read back by a new store,
// which takes the password from the keyring.
domain::SessionProfile storedProfile(quint16 port, const QString &password)
{
    domain::SessionProfile profile;
    profile.id = QStringLiteral("session-password-test");
    profile.name = QStringLiteral("password test");
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.auth.username = kUser;
    profile.auth.password = password;
    {
        // The inner scope ends this store before the second one is made, so the password cannot
        // come from the first one's memory. If saving fails, the caller gets an empty profile.
        domain::SessionRepository store;
        if (!store.upsert(profile))
            return {};
    }
    domain::SessionRepository reloaded;
    const domain::SessionProfile *found = reloaded.findById(profile.id);
    // Returned by value, because the store that the pointer came from ends with this function.
    return found ? *found : domain::SessionProfile();
}

// Answers the one open askpass dialog: types into its field (if any) and presses the button.
bool answerDialog(QWidget *dialog, const QString &text, QDialogButtonBox::StandardButton button)
{
    // A yes/no question such as the one about a host key may have no field; the text is then
    // ignored.
    if (auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("askpassAnswer")))
        field->setText(text);
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    // A missing button gives false, so the caller's QVERIFY reports it instead of the test
    // crashing on a null pointer.
    if (!buttons || !buttons->button(button))
        return false;
    buttons->button(button)->click();
    return true;
}

QString promptOf(QWidget *dialog)
{
    auto *label = dialog->findChild<QLabel *>(QStringLiteral("askpassPrompt"));
    // A dialog without the label gives an empty string, which fails the callers' comparisons.
    return label ? label->text() : QString();
}

} // namespace

// Each test starts its own sshd, puts that fixture's ssh wrapper first on the search path, opens a
// tab and follows the login through the text the terminal receives and the askpass dialogs that
// are open. Where sshd cannot start, the test is skipped.
class TestSshTerminalPassword : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storedPasswordLogsIn();
    void refusedPasswordAsksTheUserOnce_data();
    void refusedPasswordAsksTheUserOnce();
    void unknownHostKeyIsAskedInSshsWords();
    void withoutStoredPasswordSshAsksInTheTerminal();
    void keyPassphraseIsAskedInSshsWords();

private:
    bool startServer(SshdFixture &sshd);
};

void TestSshTerminalPassword::initTestCase()
{
    // Set once before the first tab exists, as a tab's ssh gets the helper's path in its
    // environment when it starts. The same macro is compared with that environment in
    // storedPasswordLogsIn().
    ssh::AskpassChannel::setHelperProgram(QStringLiteral(VELMORA_ASKPASS_HELPER));
}

bool TestSshTerminalPassword::startServer(SshdFixture &sshd)
{
    // The account is registered before the server starts. The key passphrase test calls start()
    // itself, since it logs in as the fixture's own user.
    sshd.addPasswordUser(kUser, kPassword);
    return sshd.start();
}

void TestSshTerminalPassword::storedPasswordLogsIn()
{
    SshdFixture sshd;
    if (!startServer(sshd))
        QSKIP(qPrintable(sshd.errorString()));
    // Declared after the server and before the tab: the tab's ssh is looked up with the prefix in
    // place, and on leaving, the tab goes first, then the prefix, then the server.
    const SearchPathPrefix path(sshd.passwordClientBinDir());
    const domain::SessionProfile profile = storedProfile(sshd.port(), kPassword);
    // Checks the way through the keyring by itself, so that a lost password is not mistaken for a
    // failed login.
    QCOMPARE(profile.auth.password, std::optional<QString>(kPassword));

    SshTerminalWidget widget(profile);
    widget.resize(640, 400);
    widget.show();
    QTermWidget *terminal = widget.terminalWidget();
    QString received;
    connect(terminal, &QTermWidget::receivedData, &widget,
            [&received](const QString &text) { received += text; });
    QVERIFY2(QTest::qWaitFor([&] { return received.contains(kPrompt); }, 15000),
             qPrintable(received + sshd.log()));
    QVERIFY(openAskpassDialogs().isEmpty());

    // The password is nowhere in ssh's command line or environment; only the helper and a
    // one-time token are.
    const QList<qint64> sshPids = sshProcessesBelow(terminal->getShellPID());
    // With exactly one ssh process, first() below is surely the one that logged in.
    QCOMPARE(sshPids.size(), 1);
    const QByteArray secret = kPassword.toUtf8();
    const QByteArray cmdline = procFile(sshPids.first(), "cmdline");
    const QByteArray environ = procFile(sshPids.first(), "environ");
    // A failed read would give empty data, and the two checks for the missing password would then
    // pass without proving anything.
    QVERIFY(!cmdline.isEmpty() && !environ.isEmpty());
    QVERIFY(!cmdline.contains(secret));
    QVERIFY(!environ.contains(secret));
    // Entries in environ are separated by NUL bytes; splitting compares whole entries, so a longer
    // value with the same beginning does not match.
    QVERIFY(environ.split('\0').contains("SSH_ASKPASS_REQUIRE=force"));
    QVERIFY(environ.split('\0').contains("SSH_ASKPASS=" VELMORA_ASKPASS_HELPER));
    // The wrapper's record of its first call must equal what the tab says it passes to ssh.
    QCOMPARE(sshd.firstClientArguments(), widget.buildSshArgs());

    // The terminal echoes the command with $(id -un) unexpanded, so "logged-in-as-velmoratest" can
    // only come from the remote shell's output.
    terminal->sendText(QStringLiteral("echo logged-in-as-$(id -un)\r"));
    QTRY_VERIFY_WITH_TIMEOUT(received.contains(QLatin1String("logged-in-as-") + kUser), 15000);

    // A reconnect logs in once more with the stored password, in the same tab.
    terminal->sendText(QStringLiteral("exit\r"));
    QVERIFY2(QTest::qWaitFor([&] { return !widget.isSessionRunning(); }, 10000),
             qPrintable(received));
    QVERIFY(widget.findChild<QPushButton *>(QStringLiteral("reconnectButton"))->isVisible());
    widget.findChild<QPushButton *>(QStringLiteral("reconnectButton"))->click();
    // Holds right after the click, without waiting: the new session is started within the button's
    // handler.
    QVERIFY(widget.isSessionRunning());
    // The terminal is asked for again after the reconnect, and its text goes to a separate string.
    // The prompt of the first login is still in received and would end the next wait at once.
    QTermWidget *second = widget.terminalWidget();
    QString secondReceived;
    connect(second, &QTermWidget::receivedData, &widget,
            [&secondReceived](const QString &text) { secondReceived += text; });
    QVERIFY2(QTest::qWaitFor([&] { return secondReceived.contains(kPrompt); }, 15000),
             qPrintable(secondReceived + sshd.log()));
    QVERIFY(openAskpassDialogs().isEmpty());

    // Nothing shown or logged holds the password.
    QVERIFY(!received.contains(kPassword));
    QVERIFY(!secondReceived.contains(kPassword));
    QVERIFY(!sshd.log().contains(kPassword));
}

void TestSshTerminalPassword::refusedPasswordAsksTheUserOnce_data()
{
    // One row per way out of the dialog; the refused login before it is the same for both.
    QTest::addColumn<bool>("userAnswers");
    QTest::newRow("the user types the right one") << true;
    QTest::newRow("the user cancels") << false;
}

void TestSshTerminalPassword::refusedPasswordAsksTheUserOnce()
{
    QFETCH(bool, userAnswers);
    SshdFixture sshd;
    if (!startServer(sshd))
        QSKIP(qPrintable(sshd.errorString()));
    const SearchPathPrefix path(sshd.passwordClientBinDir());
    // The account's real password is kPassword, so the server refuses this one.
    SshTerminalWidget widget(storedProfile(sshd.port(), QStringLiteral("an old password")));
    widget.show();
    QString received;
    connect(widget.terminalWidget(), &QTermWidget::receivedData, &widget,
            [&received](const QString &text) { received += text; });

    // The stored password was given once and refused: ssh's next prompt goes to the user.
    QVERIFY2(QTest::qWaitFor([] { return !openAskpassDialogs().isEmpty(); }, 15000),
             qPrintable(received + sshd.log()));
    QWidget *dialog = openAskpassDialogs().first();
    QCOMPARE(promptOf(dialog), kUser + QStringLiteral("@127.0.0.1's password:"));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("askpassAnswer"))->echoMode(),
             QLineEdit::Password);
    QVERIFY(answerDialog(dialog, userAnswers ? kPassword : QString(),
                         userAnswers ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel));

    if (userAnswers) {
        QVERIFY2(QTest::qWaitFor([&] { return received.contains(kPrompt); }, 15000),
                 qPrintable(received + sshd.log()));
        QVERIFY(openAskpassDialogs().isEmpty());
    } else {
        // ssh gives up: no further prompt, no loop.
        QVERIFY(QTest::qWaitFor([&] { return !widget.isSessionRunning(); }, 15000));
        QVERIFY(openAskpassDialogs().isEmpty());
        // 255 is the status ssh itself exits with on an error, here the failed login, and not one
        // from a remote command.
        QCOMPARE(widget.findChild<QLabel *>(QStringLiteral("endLabel"))->text(),
                 QStringLiteral("Connection closed (exit code 255). Press Enter to reconnect."));
    }
    // Checked for both rows: the typed password must not appear in the terminal either.
    QVERIFY(!received.contains(kPassword));
}

void TestSshTerminalPassword::unknownHostKeyIsAskedInSshsWords()
{
    SshdFixture sshd;
    if (!startServer(sshd))
        QSKIP(qPrintable(sshd.errorString()));
    // With false the client does not know the server's key yet, so ssh asks about it before any
    // password.
    const SearchPathPrefix path(sshd.passwordClientBinDir(false));
    SshTerminalWidget widget(storedProfile(sshd.port(), kPassword));
    widget.show();
    QString received;
    connect(widget.terminalWidget(), &QTermWidget::receivedData, &widget,
            [&received](const QString &text) { received += text; });

    QVERIFY2(QTest::qWaitFor([] { return !openAskpassDialogs().isEmpty(); }, 15000),
             qPrintable(received + sshd.log()));
    QWidget *dialog = openAskpassDialogs().first();
    const QString question = promptOf(dialog);
    QVERIFY2(question.startsWith(QLatin1String("The authenticity of host '[127.0.0.1]:")),
             qPrintable(question));
    QVERIFY2(question.contains(QLatin1String("Are you sure you want to continue connecting")),
             qPrintable(question));
    // The empty text is only a filler; the Yes button carries the answer.
    QVERIFY(answerDialog(dialog, QString(), QDialogButtonBox::Yes));

    // Then the stored password logs in without another question.
    QVERIFY2(QTest::qWaitFor([&] { return received.contains(kPrompt); }, 15000),
             qPrintable(received + sshd.log()));
    QVERIFY(openAskpassDialogs().isEmpty());
}

void TestSshTerminalPassword::withoutStoredPasswordSshAsksInTheTerminal()
{
    SshdFixture sshd;
    if (!startServer(sshd))
        QSKIP(qPrintable(sshd.errorString()));
    const SearchPathPrefix path(sshd.passwordClientBinDir());
    domain::SessionProfile profile = storedProfile(sshd.port(), kPassword);
    // The keyring still holds the password for this id; only the profile's copy is dropped. The
    // tab must go by the profile it is given.
    profile.auth.password.reset();
    SshTerminalWidget widget(profile);
    widget.show();
    QString received;
    connect(widget.terminalWidget(), &QTermWidget::receivedData, &widget,
            [&received](const QString &text) { received += text; });

    // The raw prompt as ssh writes it to the terminal, trailing space included.
    const QString prompt = kUser + QStringLiteral("@127.0.0.1's password: ");
    QVERIFY2(QTest::qWaitFor([&] { return received.contains(prompt); }, 15000),
             qPrintable(received + sshd.log()));
    QVERIFY(openAskpassDialogs().isEmpty());
    const QList<qint64> sshPids = sshProcessesBelow(widget.terminalWidget()->getShellPID());
    QCOMPARE(sshPids.size(), 1);
    // The bare name also matches SSH_ASKPASS_REQUIRE, so one check covers both variables.
    QVERIFY(!procFile(sshPids.first(), "environ").contains("SSH_ASKPASS"));

    // Typed in the terminal, as with any ssh.
    widget.terminalWidget()->sendText(kPassword + QLatin1Char('\r'));
    QVERIFY2(QTest::qWaitFor([&] { return received.contains(kPrompt); }, 15000),
             qPrintable(received + sshd.log()));
}

// With a stored password every question of ssh comes as a dialog: here the passphrase of the
// profile's key file (passed with -i), which the stored password never answers.
void TestSshTerminalPassword::keyPassphraseIsAskedInSshsWords()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    const QString passphrase = QStringLiteral("key phrase 7");
    const QString key = sshd.addPassphraseKey(passphrase);
    // An empty path means that the key could not be made.
    QVERIFY(!key.isEmpty());
    const SearchPathPrefix path(sshd.keyFileClientBinDir());
    domain::SessionProfile profile;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = sshd.port();
    profile.auth.username = sshd.userName();
    // Set directly, without the keyring. It is there to bring up the dialogs; this server was not
    // told of any account with it.
    profile.auth.password = kPassword;
    profile.auth.privateKeyPath = key;
    SshTerminalWidget widget(profile);
    widget.show();
    QString received;
    connect(widget.terminalWidget(), &QTermWidget::receivedData, &widget,
            [&received](const QString &text) { received += text; });

    QVERIFY2(QTest::qWaitFor([] { return !openAskpassDialogs().isEmpty(); }, 15000),
             qPrintable(received + sshd.log()));
    QWidget *dialog = openAskpassDialogs().first();
    // The path in the prompt shows that ssh asks for this very key and not for another one.
    QCOMPARE(promptOf(dialog), QStringLiteral("Enter passphrase for key '%1':").arg(key));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("askpassAnswer"))->echoMode(),
             QLineEdit::Password);
    QVERIFY(answerDialog(dialog, passphrase, QDialogButtonBox::Ok));
    QVERIFY2(QTest::qWaitFor([&] { return received.contains(kPrompt); }, 15000),
             qPrintable(received + sshd.log()));
    QCOMPARE(sshd.firstClientArguments(), widget.buildSshArgs());
    // The list is searched for a whole element, so the path must be an argument of its own.
    QVERIFY(widget.buildSshArgs().contains(key));
}

// The tabs and dialogs are widgets and need a QApplication, which this macro creates when
// QtWidgets is in use.
QTEST_MAIN(TestSshTerminalPassword)
#include "tst_sshterminalwidget_password.moc"
