#include "terminal/SshTerminalWidget.h"

#include "SshdFixture.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qtermwidget.h>

#include <memory>

namespace {

// A profile as a test data column; the model type itself is no meta-type.
struct ProfileRow {
    domain::SessionProfile profile;
};

// Puts a directory first on the search path for the lifetime of the guard.
class SearchPathPrefix
{
public:
    explicit SearchPathPrefix(const QString &directory) : saved(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(directory) + ':' + saved);
    }
    ~SearchPathPrefix() { qputenv("PATH", saved); }

private:
    QByteArray saved;
};

QString screenText(QTermWidget &terminal)
{
    const int history = terminal.historyLinesCount();
    terminal.setSelectionStart(0, 0);
    terminal.setSelectionEnd(history + terminal.screenLinesCount() - 1,
                             terminal.screenColumnsCount() - 1);
    return terminal.selectedText(true);
}

domain::SessionProfile makeProfile(const QString &user, const QString &host, int port = 22)
{
    domain::SessionProfile profile;
    profile.auth.username = user;
    profile.host = host;
    profile.port = port;
    return profile;
}

domain::SessionProfile withJumpHost(domain::SessionProfile profile, bool enabled,
                                    const QString &user, const QString &host, int port)
{
    profile.tunnel.enabled = enabled;
    profile.tunnel.jumpUsername = user;
    profile.tunnel.jumpHost = host;
    profile.tunnel.jumpPort = port;
    return profile;
}

// True once the remote shell prompts; false when ssh ended first or nothing came in time.
bool waitForRemotePrompt(const QString &received, const QSignalSpy &finished)
{
    const QLatin1String prompt("remote$ ");
    return QTest::qWaitFor([&] { return received.contains(prompt) || !finished.isEmpty(); },
                           10000) &&
           received.contains(prompt);
}

// A process that has ended but is not yet reaped counts as gone.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const auto afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) != "Z";
}

} // namespace

Q_DECLARE_METATYPE(ProfileRow)

class TestSshTerminalWidget : public QObject
{
    Q_OBJECT

private slots:
    void buildSshArgs_data();
    void buildSshArgs();
    void remoteSession_data();
    void remoteSession();
    void closingTheTabEndsSsh();
};

void TestSshTerminalWidget::buildSshArgs_data()
{
    QTest::addColumn<ProfileRow>("row");
    QTest::addColumn<QStringList>("expected");

    domain::SessionProfile onlyHost;
    onlyHost.host = QStringLiteral("server.example");
    QTest::newRow("default profile with only a host")
        << ProfileRow{onlyHost} << QStringList{"-tt", "-p", "22", "--", "server.example"};

    QTest::newRow("port 2222 with an enabled tunnel")
        << ProfileRow{withJumpHost(makeProfile("alice", "server", 2222), true, "bob", "bastion",
                                   22)}
        << QStringList{"-tt", "-p", "2222", "-J", "bob@bastion", "--", "alice@server"};
    QTest::newRow("tunnel enabled with empty jump host")
        << ProfileRow{withJumpHost(makeProfile("alice", "server"), true, "bob", "", 22)}
        << QStringList{"-tt", "-p", "22", "--", "alice@server"};
    QTest::newRow("jump host with tunnel disabled")
        << ProfileRow{withJumpHost(makeProfile("alice", "server"), false, "bob", "bastion", 22)}
        << QStringList{"-tt", "-p", "22", "--", "alice@server"};
    QTest::newRow("empty user names")
        << ProfileRow{withJumpHost(makeProfile("", "server", 2200), true, "", "bastion", 2022)}
        << QStringList{"-tt", "-p", "2200", "-J", "bastion:2022", "--", "server"};

    QTest::newRow("user name beginning with -")
        << ProfileRow{makeProfile("-oProxyCommand=touch pwned", "server")}
        << QStringList{"-tt", "-p", "22", "--", "-oProxyCommand=touch pwned@server"};
    QTest::newRow("host beginning with -")
        << ProfileRow{withJumpHost(makeProfile("", "-oProxyCommand=touch pwned"), true, "bob",
                                   "bastion", 22)}
        << QStringList{"-tt", "-p", "22", "-J", "bob@bastion", "--", "-oProxyCommand=touch pwned"};
    // ssh would read them as options of the jump host's ssh: ssh is not started.
    QTest::newRow("jump host and user beginning with -: refused")
        << ProfileRow{withJumpHost(makeProfile("", "server"), true, "-l", "-bastion", 22)}
        << QStringList{};
    const QStringList chain{"-tt", "-p",          "22", "-J", "bob@a:2222,carol@b:2200",
                            "--",  "alice@server"};
    QTest::newRow("jump chain") << ProfileRow{withJumpHost(makeProfile("alice", "server"), true,
                                                           "bob", "a, carol@b:2200", 2222)}
                                << chain;

    QTest::newRow("values with spaces")
        << ProfileRow{withJumpHost(makeProfile("alice smith", "my server", 2222), true, "bob jones",
                                   "jump box", 22)}
        << QStringList{
               "-tt", "-p", "2222", "-J", "bob jones@jump box", "--", "alice smith@my server"};
    QTest::newRow("placeholders in values")
        << ProfileRow{withJumpHost(makeProfile("%2", "%1"), true, "%1", "%2", 22)}
        << QStringList{"-tt", "-p", "22", "-J", "%1@%2", "--", "%2@%1"};
}

void TestSshTerminalWidget::buildSshArgs()
{
    QFETCH(ProfileRow, row);
    QFETCH(QStringList, expected);

    // Without a private runtime directory nothing is shared: the chain is one -J argument.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir open;
    QVERIFY(QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadOther |
                                                   QFile::ExeOther));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    const QStringList actual = SshTerminalWidget::buildSshArgs(row.profile);
    qputenv("XDG_RUNTIME_DIR", runtime);
    QCOMPARE(actual, expected);
}

void TestSshTerminalWidget::remoteSession_data()
{
    QTest::addColumn<bool>("throughJumpHost");
    QTest::addColumn<bool>("withUserNames");

    QTest::newRow("direct") << false << true;
    QTest::newRow("through a jump host") << true << true;
    QTest::newRow("default user names") << true << false;
}

// Logs in to a real sshd, talks to the remote shell, resizes the tab and logs out.
void TestSshTerminalWidget::remoteSession()
{
    QFETCH(bool, throughJumpHost);
    QFETCH(bool, withUserNames);

    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    const SearchPathPrefix path(sshd.clientBinDir());

    const QString user = withUserNames ? sshd.userName() : QString();
    const domain::SessionProfile profile =
        withJumpHost(makeProfile(user, QStringLiteral("127.0.0.1"), sshd.port()), throughJumpHost,
                     user, QStringLiteral("localhost"), sshd.port());

    SshTerminalWidget widget(profile);
    auto *terminal = widget.findChild<QTermWidget *>();
    QVERIFY(terminal);
    QString received;
    connect(terminal, &QTermWidget::receivedData, &widget,
            [&received](const QString &text) { received += text; });
    QSignalSpy finished(terminal, &QTermWidget::finished);
    widget.resize(640, 400);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    QVERIFY2(waitForRemotePrompt(received, finished),
             qPrintable(received + QLatin1Char('\n') + sshd.log()));
    QCOMPARE(sshd.firstClientArguments(), widget.buildSshArgs());

    // The echo of the typed line holds the command, only the shell's answer holds its result.
    terminal->sendText(QStringLiteral("echo answer-$((6*7)) size-$(stty size)-\r"));
    QString expected = QStringLiteral("answer-42 size-%1 %2-")
                           .arg(terminal->screenLinesCount())
                           .arg(terminal->screenColumnsCount());
    QTRY_VERIFY2_WITH_TIMEOUT(received.contains(expected), qPrintable(received), 5000);

    // Full-screen programs follow the size of the tab.
    const int columns = terminal->screenColumnsCount();
    widget.resize(900, 300);
    QTRY_VERIFY(terminal->screenColumnsCount() != columns);
    terminal->sendText(QStringLiteral("echo resized-$(stty size)-\r"));
    expected = QStringLiteral("resized-%1 %2-")
                   .arg(terminal->screenLinesCount())
                   .arg(terminal->screenColumnsCount());
    QTRY_VERIFY2_WITH_TIMEOUT(received.contains(expected), qPrintable(received), 5000);

    // After logout the tab still shows the session.
    const qint64 ssh = terminal->getShellPID();
    terminal->sendText(QStringLiteral("exit\r"));
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(ssh), 5000);
    QTest::qWait(100); // let the widget handle the end of its program
    int displays = 0;
    for (const QWidget *part : terminal->findChildren<QWidget *>()) {
        if (QByteArray(part->metaObject()->className()).endsWith("TerminalDisplay")) {
            ++displays;
            QVERIFY(part->isVisible());
        }
    }
    QCOMPARE(displays, 1);
    QVERIFY2(screenText(*terminal).contains(QLatin1String("answer-42")),
             qPrintable(screenText(*terminal)));
}

void TestSshTerminalWidget::closingTheTabEndsSsh()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    const SearchPathPrefix path(sshd.clientBinDir());

    auto widget = std::make_unique<SshTerminalWidget>(
        makeProfile(sshd.userName(), QStringLiteral("127.0.0.1"), sshd.port()));
    auto *terminal = widget->findChild<QTermWidget *>();
    QVERIFY(terminal);
    QString received;
    connect(terminal, &QTermWidget::receivedData, widget.get(),
            [&received](const QString &text) { received += text; });
    QSignalSpy finished(terminal, &QTermWidget::finished);
    QVERIFY2(waitForRemotePrompt(received, finished),
             qPrintable(received + QLatin1Char('\n') + sshd.log()));
    const qint64 ssh = terminal->getShellPID();
    QVERIFY(isRunning(ssh));

    widget.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(ssh), 5000);
}

QTEST_MAIN(TestSshTerminalWidget)

#include "tst_sshterminalwidget.moc"
