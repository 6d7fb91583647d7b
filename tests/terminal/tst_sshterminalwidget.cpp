/*
 * Tests the SSH terminal tab in two ways: a data table checks the argument list built for ssh from
 * a profile, and the other tests run the widget and look at the processes, text and controls it
 * produces. The live tests follow one path: start a local sshd or skip, put the fixture's client
 * directory on the search path, build the widget, then gather terminal output in a string. They
 * wait for the remote prompt before typing. Commands contain arithmetic or substitutions, so the
 * awaited result can only come from the remote shell and not from the echo of the typed line.
 */
#include "terminal/SshTerminalWidget.h"

#include "SshdFixture.h"
#include "TerminalTestSupport.h"

#include "ssh/ControlConnection.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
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

// Sets only user, host and port. The tunnel, password and key file keep the defaults of the
// profile type, so a test that needs them must set them itself.
domain::SessionProfile makeProfile(const QString &user, const QString &host, int port = 22)
{
    domain::SessionProfile profile;
    profile.auth.username = user;
    profile.host = host;
    profile.port = port;
    return profile;
}

// Works on its own copy, so the caller's profile stays as it was. All four tunnel fields are
// written even when enabled is false, which lets a row show that the switch alone decides whether
// the jump host is used.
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
    // The trailing space belongs to the prompt. The tests match it as literal text, so the
    // fixture's shell must print exactly this.
    const QLatin1String prompt("remote$ ");
    // The wait also stops when ssh ends, so a failed login need not use up the ten seconds. The
    // second look at the text then decides: an ended ssh without a prompt gives false, a prompt
    // that came before the end gives true.
    return QTest::qWaitFor([&] { return received.contains(prompt) || !finished.isEmpty(); },
                           10000) &&
           received.contains(prompt);
}

// A process that has ended but is not yet reaped counts as gone.
bool isRunning(qint64 pid)
{
    // The kernel removes this file once the process is reaped, so failing to open it means the
    // process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or brackets, so the last
    // ")" is the reliable mark. In "4711 (ssh) Z 1" it is at index 9 and the state letter two
    // further on, at index 11; Z marks a zombie.
    const auto afterName = line.lastIndexOf(')');
    // Text without a ")" counts as running, so a wait for the end times out instead of passing on
    // a line that could not be read.
    return afterName < 0 || line.mid(afterName + 2, 1) != "Z";
}

} // namespace

// Has to stand outside any namespace, after the full type and before the first addColumn or QFETCH
// that uses it.
Q_DECLARE_METATYPE(ProfileRow)

class TestSshTerminalWidget : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void buildSshArgs_data();
    void buildSshArgs();
    void remoteSession_data();
    void remoteSession();
    void closingTheTabEndsSsh();
    void copyPasteAndMenu();
    void findZoomAndScrollback();
    void endLineAndReconnect();
    void refusedJumpHostsStartNothing();

private:
    // A logged-in tab; null (and the test skipped or failed) when that cannot be had.
    std::unique_ptr<SshTerminalWidget> loggedInTab(SshdFixture &sshd, QString &received);
};

// Qt Test calls this after each test function and after each data row, also when the test failed
// or was skipped.
void TestSshTerminalWidget::cleanup()
{
    // A connection to a jump host outlives its tabs for a while; not past the test.
    ssh::stopSharedConnections(ssh::controlDirectory(), 5000);
}

void TestSshTerminalWidget::buildSshArgs_data()
{
    // The column names must match the variable names given to QFETCH in buildSshArgs(), which
    // looks the values up by these strings.
    QTest::addColumn<ProfileRow>("row");
    QTest::addColumn<QStringList>("expected");

    // Port and user are left alone on purpose: the row pins the defaults, port 22 and a
    // destination without "user@".
    domain::SessionProfile onlyHost;
    onlyHost.host = QStringLiteral("server.example");
    QTest::newRow("default profile with only a host")
        << ProfileRow{onlyHost} << QStringList{"-tt", "-p", "22", "--", "server.example"};

    // The jump host's port 22 is left out of the -J value, giving "bob@bastion", while the
    // server's port is passed with -p even when it is 22, as other rows show.
    QTest::newRow("port 2222 with an enabled tunnel")
        << ProfileRow{withJumpHost(makeProfile("alice", "server", 2222), true, "bob", "bastion",
                                   22)}
        << QStringList{"-tt", "-p", "2222", "-J", "bob@bastion", "--", "alice@server"};
    // An enabled tunnel with no host to go through yields no -J at all, and the connection is a
    // direct one.
    QTest::newRow("tunnel enabled with empty jump host")
        << ProfileRow{withJumpHost(makeProfile("alice", "server"), true, "bob", "", 22)}
        << QStringList{"-tt", "-p", "22", "--", "alice@server"};
    QTest::newRow("jump host with tunnel disabled")
        << ProfileRow{withJumpHost(makeProfile("alice", "server"), false, "bob", "bastion", 22)}
        << QStringList{"-tt", "-p", "22", "--", "alice@server"};
    // An empty user drops the "@" too, on both hops. The jump port 2022 differs from 22, so here
    // it is appended to the host.
    QTest::newRow("empty user names")
        << ProfileRow{withJumpHost(makeProfile("", "server", 2200), true, "", "bastion", 2022)}
        << QStringList{"-tt", "-p", "2200", "-J", "bastion:2022", "--", "server"};

    // Everything after "--" is an operand to ssh, so a leading dash in the user or host stays part
    // of the destination instead of becoming an option.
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
    // The first entry, "a", names neither user nor port and takes bob and 2222 from the profile's
    // fields. The second, "carol@b:2200", keeps its own. The blank after the comma is dropped,
    // because ssh expects the list without spaces.
    const QStringList chain{"-tt", "-p",          "22", "-J", "bob@a:2222,carol@b:2200",
                            "--",  "alice@server"};
    QTest::newRow("jump chain") << ProfileRow{withJumpHost(makeProfile("alice", "server"), true,
                                                           "bob", "a, carol@b:2200", 2222)}
                                << chain;

    // Each value remains one list element with its blanks and without added quotes, since no shell
    // splits the list again.
    QTest::newRow("values with spaces")
        << ProfileRow{withJumpHost(makeProfile("alice smith", "my server", 2222), true, "bob jones",
                                   "jump box", 22)}
        << QStringList{
               "-tt", "-p", "2222", "-J", "bob jones@jump box", "--", "alice smith@my server"};
    // Values that look like QString::arg() markers must come out unchanged. Chained arg() calls
    // would replace a "%2" that an earlier call had just inserted, mixing up user and host.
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
    // Qt creates the directory for its owner alone. Read and search rights for others are added
    // below so that it no longer counts as private.
    QTemporaryDir open;
    QVERIFY(QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadOther |
                                                   QFile::ExeOther));
    // The variable belongs to the whole process, so it is changed only around the one call.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    const QStringList actual = SshTerminalWidget::buildSshArgs(row.profile);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the changed value to the tests that follow.
    qputenv("XDG_RUNTIME_DIR", runtime);
    QCOMPARE(actual, expected);
}

void TestSshTerminalWidget::remoteSession_data()
{
    QTest::addColumn<bool>("throughJumpHost");
    QTest::addColumn<bool>("withUserNames");

    // The rows differ in one thing at a time: the first two in the jump host, the last two in the
    // user names. With empty names ssh picks the user for both hops.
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
    // A machine where the server cannot be started reports a skip with the fixture's reason, not a
    // failure.
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    // Stands before the widget because building the widget starts ssh. It is a named object so
    // that it lives to the end of the test; a temporary would be destroyed at the end of its own
    // statement.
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
    // Handed to waitForRemotePrompt(), which uses it to stop early when ssh ends before any
    // prompt.
    QSignalSpy finished(terminal, &QTermWidget::finished);
    widget.resize(640, 400);
    widget.show();
    // Only a window that is really on screen has its final layout, and the line and column counts
    // compared below depend on that.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    QVERIFY2(waitForRemotePrompt(received, finished),
             qPrintable(received + QLatin1Char('\n') + sshd.log()));
    // Compares what the started client was given with what the widget reports, so the table test
    // above speaks for real sessions too.
    QCOMPARE(sshd.firstClientArguments(), widget.buildSshArgs());

    // The echo of the typed line holds the command, only the shell's answer holds its result.
    terminal->sendText(QStringLiteral("echo answer-$((6*7)) size-$(stty size)-\r"));
    // stty prints rows before columns, hence lines first: 20 lines of 80 columns give "answer-42
    // size-20 80-". The closing dash keeps 80 from matching the start of 800.
    QString expected = QStringLiteral("answer-42 size-%1 %2-")
                           .arg(terminal->screenLinesCount())
                           .arg(terminal->screenColumnsCount());
    QTRY_VERIFY2_WITH_TIMEOUT(received.contains(expected), qPrintable(received), 5000);

    // Full-screen programs follow the size of the tab.
    const int columns = terminal->screenColumnsCount();
    widget.resize(900, 300);
    // The new size reaches the terminal through the event loop. Asking the shell before the column
    // count has changed could compare the old size with itself.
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
    // The display class is not part of the library's public headers, so it is found by class name.
    // Matching the end of the name allows for a namespace in front of it.
    for (const QWidget *part : terminal->findChildren<QWidget *>()) {
        if (QByteArray(part->metaObject()->className()).endsWith("TerminalDisplay")) {
            ++displays;
            QVERIFY(part->isVisible());
        }
    }
    // Without the count, the loop would also pass when no display was left to check.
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

    // Held by pointer so that the test can destroy the tab midway. It is never shown, and ssh is
    // expected to start all the same.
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
    // Both process ids are taken and seen alive before the tab closes; otherwise their absence
    // later would prove nothing.
    const qint64 shell = terminal->getShellPID();
    QVERIFY(isRunning(shell));
    const QList<qint64> ssh = sshProcessesBelow(shell);
    QCOMPARE(ssh.size(), 1);
    QVERIFY(isRunning(ssh.first()));

    // From here on the terminal pointer is dangling, and only the saved process ids may be used.
    widget.reset();
    // The processes end on their own time after the widget is gone, so their state is polled
    // rather than checked once.
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(shell), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(ssh.first()), 5000);
}

// The output handler keeps a reference to the caller's string for as long as the tab lives.
// Callers must therefore declare the string before the tab, so that it is destroyed after it.
std::unique_ptr<SshTerminalWidget> TestSshTerminalWidget::loggedInTab(SshdFixture &sshd,
                                                                      QString &received)
{
    auto widget = std::make_unique<SshTerminalWidget>(
        makeProfile(sshd.userName(), QStringLiteral("127.0.0.1"), sshd.port()));
    // Connected before the event loop runs again, so the first output cannot slip by unseen.
    connect(widget->terminalWidget(), &QTermWidget::receivedData, widget.get(),
            [&received](const QString &text) { received += text; });
    widget->resize(640, 400);
    widget->show();
    // Unlike waitForRemotePrompt() this does not watch for the end of ssh, so a failed login takes
    // the full ten seconds before null is returned.
    if (!QTest::qWaitForWindowExposed(widget.get()) ||
        !QTest::qWaitFor([&] { return received.contains(QLatin1String("remote$ ")); }, 10000))
        return nullptr;
    // Focus checks such as the one on the search field need an active window, and typed keys
    // should find the terminal focused.
    widget->activateWindow();
    widget->terminalWidget()->setFocus();
    return widget;
}

// Copy and paste as in other Linux terminals, by their keys and by the context menu.
void TestSshTerminalWidget::copyPasteAndMenu()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    const SearchPathPrefix path(sshd.clientBinDir());
    QString received;
    const auto widget = loggedInTab(sshd, received);
    QVERIFY2(widget, qPrintable(received + sshd.log()));
    QTermWidget *terminal = widget->terminalWidget();
    QWidget *display = terminalDisplay(*terminal);
    QVERIFY(display);
    QClipboard *clipboard = QApplication::clipboard();

    // The menu, in its order.
    std::unique_ptr<QMenu> menu(widget->createContextMenu(nullptr));
    // Separators are written as "-", so one comparison covers order and grouping. The positions
    // matter further down, where at(1) is Paste and at(2) is Select all.
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(entries, QStringList({"Copy", "Paste", "Select all", "-", "Find...",
                                   "Clear scrollback", "-", "Zoom in", "Zoom out", "Reset zoom"}));

    // A right click opens it over the terminal (the window system turns the click into this
    // event; QTest's clicks do not).
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(20, 20),
                                 display->mapToGlobal(QPoint(20, 20)));
    // Sent straight to the display, the child that would be under the pointer, and handled before
    // the call returns.
    QApplication::sendEvent(display, &rightClick);
    QMenu *shown = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Menus are top-level windows and not found among the widget's visible children, so
            // the search goes over all windows and picks the one by its object name.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("terminalContextMenu") && top->isVisible())
                    shown = qobject_cast<QMenu *>(top);
            return shown != nullptr;
        },
        5000));
    // An open popup takes the keyboard, so it has to go before the key tests below.
    shown->close();

    // Ctrl+Shift+V pastes the clipboard, Shift+Insert too.
    clipboard->setText(QStringLiteral("echo pasted-$((40+2))"));
    // The clipboard text has no line end, so the command runs only with the "\r" sent next.
    // "pasted-42" cannot come from the pasted text itself, which holds "$((40+2))".
    QTest::keyClick(display, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    terminal->sendText(QStringLiteral("\r"));
    QTRY_VERIFY_WITH_TIMEOUT(received.contains(QLatin1String("pasted-42")), 5000);
    QVERIFY(!received.contains(QLatin1String("\x16"))); // no Ctrl+V sent as a key
    clipboard->setText(QStringLiteral("echo inserted-$((3*3))"));
    // A different text from the last paste, so that output still on its way from Ctrl+Shift+V
    // cannot satisfy this check.
    QTest::keyClick(display, Qt::Key_Insert, Qt::ShiftModifier);
    terminal->sendText(QStringLiteral("\r"));
    QTRY_VERIFY_WITH_TIMEOUT(received.contains(QLatin1String("inserted-9")), 5000);
    // Output that comes after the selection would end it: wait for the next prompt first.
    QTRY_VERIFY_WITH_TIMEOUT(received.lastIndexOf(QLatin1String("remote$ ")) >
                                 received.lastIndexOf(QLatin1String("inserted-9")),
                             5000);

    // Select all from the menu, then Ctrl+Shift+C copies what the terminal shows.
    clipboard->clear();
    // The clipboard was just emptied, and it never held "inserted-9", only the unevaluated
    // command. Finding the number there means it was copied from the screen.
    std::unique_ptr<QMenu> again(widget->createContextMenu(nullptr));
    again->actions().at(2)->trigger();
    QTest::keyClick(display, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(clipboard->text().contains(QLatin1String("inserted-9")), 5000);
    // The menu's Paste pastes it back.
    clipboard->setText(QStringLiteral("echo from-menu-$((1+1))"));
    again->actions().at(1)->trigger();
    terminal->sendText(QStringLiteral("\r"));
    QTRY_VERIFY_WITH_TIMEOUT(received.contains(QLatin1String("from-menu-2")), 5000);

    // Middle click pastes the selection, where the platform has one.
    if (clipboard->supportsSelection()) {
        // The selection is a second buffer beside the clipboard, which still holds the from-menu
        // command. Pasting from the wrong one would never print "middle-10".
        clipboard->setText(QStringLiteral("echo middle-$((5+5))"), QClipboard::Selection);
        QTest::mouseClick(display, Qt::MiddleButton, Qt::NoModifier, QPoint(20, 20));
        terminal->sendText(QStringLiteral("\r"));
        QTRY_VERIFY_WITH_TIMEOUT(received.contains(QLatin1String("middle-10")), 5000);
    }
}

void TestSshTerminalWidget::findZoomAndScrollback()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    const SearchPathPrefix path(sshd.clientBinDir());
    QString received;
    const auto widget = loggedInTab(sshd, received);
    QVERIFY2(widget, qPrintable(received + sshd.log()));
    QTermWidget *terminal = widget->terminalWidget();
    QWidget *display = terminalDisplay(*terminal);
    // The limit in lines. The 300 lines printed below fit well inside it, so none of them is
    // dropped before the history is cleared.
    QCOMPARE(terminal->historySize(), 10000);

    // Ctrl+Shift+F opens the search bar, and a second time stays in it.
    QLineEdit *searchField = nullptr;
    QTest::keyClick(display, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    // The bar's class is not public either, so it is matched by name. The visibility test matters
    // because a hidden bar may exist before the key is pressed.
    for (QWidget *part : terminal->findChildren<QWidget *>())
        if (QByteArray(part->metaObject()->className()).endsWith("SearchBar") && part->isVisible())
            searchField = part->findChild<QLineEdit *>();
    QVERIFY(searchField);
    QTest::keyClick(display, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(searchField->isVisible());
    QVERIFY(searchField->hasFocus());
    // Hides the bar directly and returns the focus, so the zoom keys below act on the terminal and
    // not on the search field.
    searchField->parentWidget()->hide();
    display->setFocus();

    // Ctrl+= and Ctrl+- zoom the font, Ctrl+0 goes back to the start size.
    const int start = terminal->getTerminalFont().pointSize();
    // Two steps up and then three down end one step below the start: with steps of one point, 10
    // goes to 12 and then to 9. Only the direction is compared, so the step size may change.
    QTest::keyClick(display, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(display, Qt::Key_Equal, Qt::ControlModifier);
    QVERIFY(terminal->getTerminalFont().pointSize() > start);
    QTest::keyClick(display, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(display, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(display, Qt::Key_Minus, Qt::ControlModifier);
    QVERIFY(terminal->getTerminalFont().pointSize() < start);
    QTest::keyClick(display, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(terminal->getTerminalFont().pointSize(), start);

    // Clear scrollback drops the history and keeps the screen.
    terminal->sendText(QStringLiteral("seq 1 300; echo after-$((7*6))\r"));
    QTRY_VERIFY_WITH_TIMEOUT(received.contains(QLatin1String("after-42")), 5000);
    // Waited for separately, since text reported as received need not be counted in the history
    // yet.
    QTRY_VERIFY_WITH_TIMEOUT(terminal->historyLinesCount() > 200, 5000);
    widget->clearScrollback();
    // Checked without waiting: clearScrollback() has to be done when it returns.
    QCOMPARE(terminal->historyLinesCount(), 0);
    QVERIFY(screenText(*terminal).contains(QLatin1String("after-42")));
}

// After exit the tab says how ssh ended, takes no keys, and Enter starts the profile again.
void TestSshTerminalWidget::endLineAndReconnect()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    const SearchPathPrefix path(sshd.clientBinDir());
    QString received;
    const auto widget = loggedInTab(sshd, received);
    QVERIFY2(widget, qPrintable(received + sshd.log()));
    // Created after the login, so its count starts at zero: one signal for the end, a second for
    // the reconnect.
    QSignalSpy state(widget.get(), &SshTerminalWidget::sessionStateChanged);
    QTermWidget *terminal = widget->terminalWidget();
    auto *endLabel = widget->findChild<QLabel *>(QStringLiteral("endLabel"));
    auto *reconnect = widget->findChild<QPushButton *>(QStringLiteral("reconnectButton"));
    QVERIFY(endLabel && reconnect);
    QVERIFY(!reconnect->isVisible());

    // ssh exits with the status of the remote shell, so this 3 is the number the end line has to
    // show.
    terminal->sendText(QStringLiteral("exit 3\r"));
    QTRY_VERIFY_WITH_TIMEOUT(!widget->isSessionRunning(), 10000);
    QCOMPARE(endLabel->text(),
             QStringLiteral("Connection closed (exit code 3). Press Enter to reconnect."));
    QVERIFY(reconnect->isVisible());
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.first().first().toBool(), false);
    // The message appears twice, in the label and as text in the terminal itself.
    QVERIFY(screenText(*terminal).contains(QLatin1String("Connection closed (exit code 3)")));

    // Keys go nowhere now.
    QWidget *display = terminalDisplay(*terminal);
    // With a live session the remote shell would echo "ls" within the short wait, so unchanged
    // output shows that the keys were dropped.
    const QString before = received;
    QTest::keyClicks(display, QStringLiteral("ls"));
    QTest::qWait(200);
    QCOMPARE(received, before);

    // Enter reconnects in the same tab.
    QTest::keyClick(display, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(widget->isSessionRunning(), 5000);
    QCOMPARE(state.count(), 2);
    QVERIFY(!reconnect->isVisible());
    // A reconnect brings a new terminal widget inside the same tab. Pointers to the old terminal
    // and its display must not be used past this point, and output handlers have to be connected
    // anew.
    QTermWidget *second = widget->terminalWidget();
    QVERIFY(second != terminal);
    // A fresh string, because the old one already contains a prompt and the wait would succeed at
    // once.
    QString secondReceived;
    connect(second, &QTermWidget::receivedData, widget.get(),
            [&secondReceived](const QString &text) { secondReceived += text; });
    QTRY_VERIFY_WITH_TIMEOUT(secondReceived.contains(QLatin1String("remote$ ")), 10000);
}

// A jump host list that ssh would misread: the tab says why and never starts ssh.
void TestSshTerminalWidget::refusedJumpHostsStartNothing()
{
    // The first entry is fine and only the second begins with a dash, yet the whole list is
    // refused and the message names the entry at fault.
    SshTerminalWidget widget(
        withJumpHost(makeProfile("alice", "server"), true, "", "bastion,-oProxyCommand=x", 22));
    const auto *label = widget.findChild<QLabel *>(QStringLiteral("refusalLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(),
             QStringLiteral("Not connected: jump host \"-oProxyCommand=x\" begins with \"-\"."));
    QVERIFY(!widget.isSessionRunning());
    // The terminal widget exists even for a refused profile; a process id of 0 shows that nothing
    // was started in it.
    QCOMPARE(widget.findChild<QTermWidget *>()->getShellPID(), 0);

    // Loopback ports nobody listens on: ssh fails at once, and only on this machine.
    SshTerminalWidget fine(withJumpHost(makeProfile("alice", "127.0.0.1", 1), true, "",
                                        "127.0.0.1:1,127.0.0.1:2", 22));
    QVERIFY(!fine.findChild<QLabel *>(QStringLiteral("refusalLabel")));
    // Asked right after construction, before the event loop can report that ssh failed, so a
    // started session still counts as running.
    QVERIFY(fine.isSessionRunning());
}

// Provides the QApplication that widgets need and runs the private slots in the order of their
// declaration.
QTEST_MAIN(TestSshTerminalWidget)

#include "tst_sshterminalwidget.moc"
