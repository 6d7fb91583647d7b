/*
 * Drives the main window through simulated clicks, key presses and menu triggers, then checks what
 * a user would see: tabs, status text, focus, colours, fonts and dialogs. Each test builds its own
 * window, and the settings tests destroy one and build another to stand for a restart. A modal
 * dialog blocks the call that opens it, so its handler is installed first, records the text or
 * changes values, and dismisses the dialog; wasHandled() then proves that it appeared. Sessions
 * log in against a local sshd fixture, and such asynchronous results are awaited with the QTRY
 * macros, which keep the event loop running. The helpers find widgets by object name, label or
 * class name, so renaming one of those in the program breaks the tests.
 */
#include "MainWindowTest.h"

#include "ModalHandler.h"
#include "SearchPathPrefix.h"
#include "SshdFixture.h"
#include "editor/SessionEditorDialog.h"
#include "terminal/SshTerminalWidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <qtermwidget.h>

namespace {

// The terminal's screen colour: the colour scheme's background.
QColor terminalBackground(const QTermWidget *terminal)
{
    // The display is recognised by its class name through the meta-object, so its type need not be
    // known here. The first match decides the colour.
    for (const QWidget *child : terminal->findChildren<QWidget *>()) {
        if (QLatin1String(child->metaObject()->className()) ==
            QLatin1String("Konsole::TerminalDisplay"))
            return child->palette().color(child->backgroundRole());
    }
    return QColor();
}

// Accepts a null page, such as an index past the last tab, and returns null for it; callers check
// the result before using it or rely on the tab being there.
QTermWidget *terminalOfPage(QWidget *page)
{
    // findChild searches only below the page, so a page that is itself the terminal has to be
    // tested first.
    if (auto *terminal = qobject_cast<QTermWidget *>(page))
        return terminal;
    return page ? page->findChild<QTermWidget *>() : nullptr;
}

// Owns the Secret Service's name and object but never replies: its calls are handled on the
// main thread, which the store keeps busy waiting for the answer.
class SilentSecretService : public QObject
{
    Q_OBJECT

public slots:
    // QtDBus finds this slot by its name and argument types. The trailing QDBusMessage is filled
    // in by QtDBus and is not part of the D-Bus signature, which stays a string and a variant.
    void OpenSession(const QString &, const QDBusVariant &, const QDBusMessage &message)
    {
        // Marking the reply as delayed stops QtDBus from sending an automatic empty one when the
        // slot returns. As nothing is sent later either, the caller waits until its own limit runs
        // out.
        message.setDelayedReply(true);
    }
};

// Types the endpoint into the quick-connect field and presses Return, as a user does.
void quickConnect(const MainWindow &window, const QString &endpoint)
{
    // The field is looked up by object name. A failed check marks the running test as failed and
    // returns from this helper.
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("quickConnectEdit"));
    QVERIFY(field);
    field->setText(endpoint);
    QTest::keyClick(field, Qt::Key_Return);
}

// The home page's "Start local terminal" button.
void startLocalTerminal(const MainWindow &window)
{
    // The button has no object name to go by here, so its visible label identifies it. The return
    // after the click means QFAIL is reached only when no button matched.
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Start local terminal")) {
            button->click();
            return;
        }
    }
    QFAIL("no Start local terminal button");
}

// The theme previews of the home page: light, dark.
QList<QWidget *> themeSwatchesOf(const MainWindow &window)
{
    // The tests rely on the order of this list: index 0 is clicked for light and index 1 for dark.
    QList<QWidget *> swatches;
    for (QWidget *preview : window.findChildren<QWidget *>(QStringLiteral("themePreview")))
        swatches << preview;
    return swatches;
}

} // namespace

// Walks the tab shortcuts over four tabs, the home page at 0 and S1 to S3 at 1 to 3, and then
// checks which tabs the close key may remove.
void MainWindowTest::tabShortcuts()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    addWorkspacePages(*window, 3);
    window->activateWindow();
    // Shortcuts are matched only in the active window, so the key presses below would have no
    // effect before activation.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTabWidget *tabs = workspaceTabsOf(*window);
    tabs->setCurrentIndex(0);
    // Each row gives a key and the index expected after it, starting from 0: 1, 2, 3, round to 0,
    // back to 3, then 2 and 1. The rows depend on each other, so inserting one shifts those after
    // it. Shift+Tab reaches Qt as Key_Backtab, which is why that row does not use Key_Tab.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int current;
    } steps[] = {
        {Qt::Key_PageDown, Qt::ControlModifier, 1},
        {Qt::Key_Tab, Qt::ControlModifier, 2},
        {Qt::Key_PageDown, Qt::ControlModifier, 3},
        {Qt::Key_PageDown, Qt::ControlModifier, 0}, // round to the home page
        {Qt::Key_PageUp, Qt::ControlModifier, 3},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 1},
    };
    for (const auto &step : steps) {
        QTest::keyClick(window.get(), step.key, step.modifiers);
        QCOMPARE(tabs->currentIndex(), step.current);
        // The strip and the tab widget are separate widgets with their own current index, so both
        // are compared after every step.
        QCOMPARE(workspaceStripOf(*window)->currentIndex(), step.current);
    }
    // Ctrl+Shift+W closes the current tab (S1), never the home page.
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    // The steps ended on index 1, so S1 goes: four tabs become three and S2 moves down to index 1.
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(1), QStringLiteral("S2"));
    tabs->setCurrentIndex(0);
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(tabs->count(), 3);
    // Ctrl+W alone is left to the terminals.
    tabs->setCurrentIndex(2);
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(tabs->count(), 3);
}

void MainWindowTest::tabMiddleClickCloses()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    addWorkspacePages(*window, 3);
    QTabBar *strip = workspaceStripOf(*window);
    // Index 2 is S2 and is not the current tab's neighbour by accident: removing it leaves S1 at 1
    // and moves S3 from 3 to 2, which tells a right close from one that hit the wrong tab.
    clickThroughWindow(strip, Qt::MiddleButton, strip->tabRect(2).center());
    QCOMPARE(workspaceTabsOf(*window)->count(), 3);
    QCOMPARE(workspaceTabsOf(*window)->tabText(1), QStringLiteral("S1"));
    QCOMPARE(workspaceTabsOf(*window)->tabText(2), QStringLiteral("S3"));
    // The home page stays.
    clickThroughWindow(strip, Qt::MiddleButton, strip->tabRect(0).center());
    QCOMPARE(workspaceTabsOf(*window)->count(), 3);
}

void MainWindowTest::tabStripKeepsTheCurrentTabInView()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    // Thirty long titles cannot fit in a strip this narrow, so it has to scroll for the later tabs
    // to show.
    window->resize(700, 600);
    QTabBar *strip = workspaceStripOf(*window);
    for (int i = 1; i <= 30; ++i) {
        workspaceTabsOf(*window)->addTab(new QWidget, QStringLiteral("A long tab title %1").arg(i));
        workspaceTabsOf(*window)->setCurrentIndex(i);
        // The pages are added straight to the tab widget, so the strip is rebuilt by hand;
        // processing events then lets pending layout and scrolling finish before positions are
        // read.
        window->rebuildWorkspaceStripTabs();
        QCoreApplication::processEvents();
        // Partly visible is enough here, while the home tab below must show its centre. The index
        // is printed on failure to tell which tab fell out of view.
        QVERIFY2(strip->rect().intersects(strip->tabRect(i)), qPrintable(QString::number(i)));
    }
    // Back to the home page: it is brought into view again.
    workspaceTabsOf(*window)->setCurrentIndex(0);
    QCoreApplication::processEvents();
    QVERIFY(strip->rect().contains(strip->tabRect(0).center()));
}

// Follows the quit question from two live sessions to one: the first is answered with No and keeps
// the window, the second with Yes and closes it.
void MainWindowTest::quitAsksWhileSessionsAreConnected()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    // Stays in scope to the end, so both ssh connections below start under it. Locals are
    // destroyed in reverse order: the window goes first, then this, then the server.
    const SearchPathPrefix path(sshd.clientBinDir());

    const auto window = makeShownWindow();
    QVERIFY(window);
    // With nothing connected the window closes at once (closeShortcutClosesTheWindow); a VNC tab
    // that is not connected is open, and asks nothing.
    quickConnect(*window, QStringLiteral("vnc://127.0.0.1:5999"));
    QCOMPARE(window->connectedSessionCount(), 0);
    // An empty question means that closing asks nothing.
    QVERIFY(window->quitQuestion().isEmpty());
    for (int i = 0; i < 2; ++i) {
        quickConnect(*window,
                     QStringLiteral("%1@127.0.0.1:%2").arg(sshd.userName()).arg(sshd.port()));
    }
    // Connected once logged in, not when ssh starts.
    QCOMPARE(window->connectedSessionCount(), 0);
    // The logins finish in the event loop, which this wait keeps running. The status then counts
    // both SSH tabs as connected and the VNC tab as the one open.
    QTRY_COMPARE_WITH_TIMEOUT(window->connectedSessionCount(), 2, 20000);
    QCOMPARE(statusLabelOf(*window)->text(), QStringLiteral("2 connected, 1 open"));
    // Tab 0 is the home page, 1 the VNC tab, and 2 and 3 the SSH sessions, so this is the second
    // SSH terminal.
    QTermWidget *terminal = terminalOfPage(workspaceTabsOf(*window)->widget(3));
    QVERIFY(terminal);
    // Logged in: the remote prompt shows.
    QString output;
    connect(terminal, &QTermWidget::receivedData, terminal,
            [&output](const QString &text) { output += text; });
    // The first prompt may have arrived before output was being collected. An empty command makes
    // the shell print a new one.
    terminal->sendText(QStringLiteral("\r"));
    QTRY_VERIFY_WITH_TIMEOUT(output.contains(QStringLiteral("remote$")), 20000);

    QString question;
    // Has to be in place before close(), which does not return until the question is answered.
    auto box = ModalHandler::on<QMessageBox>([&](QMessageBox *shown) {
        question = shown->text();
        shown->button(QMessageBox::No)->click();
    });
    // close() returns false when the close is refused. The window then stays visible with its four
    // tabs: home, VNC and two SSH.
    QVERIFY(!window->close());
    QVERIFY(box->wasHandled());
    QCOMPARE(question, QStringLiteral("2 sessions are connected. Quit and disconnect them?"));
    QVERIFY(window->isVisible());
    QCOMPARE(workspaceTabsOf(*window)->count(), 4);

    // One session ends: the count follows, and the question names one.
    terminal->sendText(QStringLiteral("exit\r"));
    QTRY_COMPARE_WITH_TIMEOUT(window->connectedSessionCount(), 1, 20000);
    // The ended session counts neither as connected nor as open, so the remaining "1 open" is
    // still the VNC tab.
    QTRY_COMPARE(statusLabelOf(*window)->text(), QStringLiteral("1 connected, 1 open"));
    // A fresh handler, so that wasHandled() below speaks for the second question and not for the
    // one already answered.
    box = ModalHandler::on<QMessageBox>([&](QMessageBox *shown) {
        question = shown->text();
        shown->button(QMessageBox::Yes)->click();
    });
    QVERIFY(window->close());
    QVERIFY(box->wasHandled());
    QCOMPARE(question, QStringLiteral("1 session is connected. Quit and disconnect it?"));
    QVERIFY(!window->isVisible());
}

// A tab waiting at a password prompt is open but not connected, and the status text and the quit
// question must both tell the two apart.
void MainWindowTest::countsWithATabAtAPasswordPrompt()
{
    const QString user = QStringLiteral("velmoratest");
    SshdFixture sshd;
    // The user is added before the server starts.
    sshd.addPasswordUser(user, QStringLiteral("Velm0ra-test pass"));
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));

    const auto window = makeShownWindow();
    QVERIFY(window);
    {
        // The password client asks in the terminal: no key, no stored password.
        const SearchPathPrefix path(sshd.passwordClientBinDir());
        // The prefix lives only in this block, so the second tab below can start with the other
        // client directory.
        quickConnect(*window, QStringLiteral("%1@127.0.0.1:%2").arg(user).arg(sshd.port()));
    }
    QTermWidget *prompting = terminalOfPage(workspaceTabsOf(*window)->widget(1));
    QVERIFY(prompting);
    QString output;
    connect(prompting, &QTermWidget::receivedData, prompting,
            [&output](const QString &text) { output += text; });
    QTRY_VERIFY_WITH_TIMEOUT(output.contains(QStringLiteral("password:")), 20000);
    // Cleared so that the waits below match only text that arrives after the wrong password; the
    // first "password:" would otherwise satisfy the second wait at once.
    output.clear();
    prompting->sendText(QStringLiteral("wrong\r"));
    QTRY_VERIFY_WITH_TIMEOUT(output.contains(QStringLiteral("Permission denied, please try again")),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(output.contains(QStringLiteral("password:")), 20000);
    QCOMPARE(window->connectedSessionCount(), 0);
    // With no session connected the text has no "connected" part and just gives the number open.
    QCOMPARE(statusLabelOf(*window)->text(), QStringLiteral("1 session open"));

    // A second tab logs in with the fixture's key.
    {
        const SearchPathPrefix path(sshd.clientBinDir());
        quickConnect(*window,
                     QStringLiteral("%1@127.0.0.1:%2").arg(sshd.userName()).arg(sshd.port()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->connectedSessionCount(), 1, 20000);
    QCOMPARE(statusLabelOf(*window)->text(), QStringLiteral("1 connected, 1 open"));

    QString question;
    const auto box = ModalHandler::on<QMessageBox>([&](QMessageBox *shown) {
        question = shown->text();
        shown->button(QMessageBox::No)->click();
    });
    QVERIFY(!window->close());
    QVERIFY(box->wasHandled());
    // The waiting SSH tab is named as open here, whereas the unconnected VNC tab in
    // quitAsksWhileSessionsAreConnected is left out of the question, although the status text
    // counts both kinds.
    QCOMPARE(question, QStringLiteral("1 session is connected and 1 more is open. Quit and close "
                                      "them all?"));
}

// Checks that plain Ctrl keys go to the shell while a terminal has the focus, and that the
// Ctrl+Shift ones still reach the window.
void MainWindowTest::terminalKeysStayInTheTerminal()
{
    // A shell that shows every byte it gets, in hex.
    const QString shell = home->path() + QStringLiteral("/bytes.sh");
    {
        QFile script(shell);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Raw mode passes control bytes through; otherwise the terminal driver would take ^Q for
        // flow control and ^W for word erase. "ready" is printed after stty, so seeing it means
        // that raw mode is on. od then writes one byte per line in hex, and -v keeps it from
        // folding repeated lines.
        script.write("#!/bin/sh\nstty raw -echo\necho ready\nexec od -An -tx1 -w1 -v\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const auto window = makeShownWindow();
    QVERIFY(window);
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("sessionsSearchEdit"));
    QVERIFY(search);
    QCOMPARE(search->placeholderText(), QStringLiteral("Find session (Ctrl+F)"));

    QPushButton *start = nullptr;
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Start local terminal"))
            start = button;
    }
    QVERIFY(start);
    // SHELL is changed only around the click, so that this terminal runs the script and whatever
    // starts later gets the former value.
    const QByteArray oldShell = qgetenv("SHELL");
    qputenv("SHELL", QFile::encodeName(shell));
    start->click();
    qputenv("SHELL", oldShell);
    QTermWidget *terminal = terminalOfPage(workspaceTabsOf(*window)->currentWidget());
    QVERIFY(terminal);
    // Where Ctrl+F is the shell's, the field names the key that works.
    QCOMPARE(search->placeholderText(), QStringLiteral("Find session (Ctrl+Shift+G)"));
    QString output;
    connect(terminal, &QTermWidget::receivedData, terminal,
            [&output](const QString &text) { output += text; });
    QTRY_VERIFY_WITH_TIMEOUT(output.contains(QStringLiteral("ready")), 10000);
    // Keys are sent to the focused widget inside the terminal, not to the window, so that they
    // take the route of real typing.
    QWidget *keyboard = QApplication::focusWidget();
    QVERIFY(keyboard && terminal->isAncestorOf(keyboard));

    // Set only if a question appears, which lets the test show that the plain Ctrl keys raise
    // none. The same handler later answers Ctrl+Shift+Q.
    bool asked = false;
    auto box = ModalHandler::on<QMessageBox>([&](QMessageBox *shown) {
        asked = true;
        shown->button(QMessageBox::No)->click();
    });
    // ^Q, ^W and ^F reach the shell; the window neither quits nor asks.
    QTest::keyClick(keyboard, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(keyboard, Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(keyboard, Qt::Key_F, Qt::ControlModifier);
    // A control key sends the letter's place in the alphabet: Q is the 17th, hex 11, W the 23rd,
    // hex 17, and F the 6th, hex 06.
    QTRY_VERIFY_WITH_TIMEOUT(output.contains(QStringLiteral("11")) &&
                                 output.contains(QStringLiteral("17")) &&
                                 output.contains(QStringLiteral("06")),
                             10000);
    QVERIFY(!asked);
    QVERIFY(window->isVisible());
    // Still the home page and the terminal: ^W closed no tab.
    QCOMPARE(workspaceTabsOf(*window)->count(), 2);
    QCOMPARE(QApplication::focusWidget(), keyboard);

    // The window's keys there are the Ctrl+Shift ones.
    QTest::keyClick(keyboard, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    // Waits instead of checking at once, since the question may come up only after the key event
    // has been handled.
    QTRY_VERIFY(box->wasHandled());
    QVERIFY(asked);
    QVERIFY(window->isVisible());
    // Back from the question, the terminal has the keyboard again.
    window->activateWindow();
    // Focus can be moved and read reliably only in the active window, and the question took the
    // activation away.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    keyboard->setFocus();
    QTest::keyClick(keyboard, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(search));
    // The hint follows the current tab: on the home page no shell claims Ctrl+F, so the plain key
    // is named again.
    workspaceTabsOf(*window)->setCurrentIndex(0);
    QCOMPARE(search->placeholderText(), QStringLiteral("Find session (Ctrl+F)"));
}

// Three windows in turn share the saved settings: the first goes dark, the second starts dark and
// goes back to light, and the third must start light.
void MainWindowTest::themeSwitchAndPersistence()
{
    {
        const auto window = makeShownWindow();
        QVERIFY(window);
        const QColor lightWindow = window->palette().color(QPalette::Window);
        // Lightness runs from 0 to 255. The checks use wide limits, above 180 for light and below
        // 80 for dark, so small changes to a palette do not break them.
        QVERIFY(lightWindow.lightness() > 180);
        startLocalTerminal(*window);
        QTermWidget *terminal = terminalOfPage(workspaceTabsOf(*window)->widget(1));
        QVERIFY(terminal);
        QVERIFY(terminalBackground(terminal).lightness() > 200);
        // The swatches are on the home page, which must be the current tab for a click to reach
        // them.
        workspaceTabsOf(*window)->setCurrentIndex(0);

        // A click on the dark swatch switches the whole program.
        QCOMPARE(themeSwatchesOf(*window).size(), 2);
        QWidget *dark = themeSwatchesOf(*window).at(1);
        QVERIFY(dark->isVisible());
        clickThroughWindow(dark, Qt::LeftButton, dark->rect().center());
        QVERIFY(window->palette().color(QPalette::Window).lightness() < 80);
        // The application palette is checked besides the window's own, since dialogs and other
        // top-level widgets take their colours from it.
        QVERIFY(QApplication::palette().color(QPalette::Base).lightness() < 80);
        // A style sheet carries its own colours and does not follow the palette, so the tree's
        // sheet must have been renewed as well.
        QVERIFY(sessionsTreeOf(*window)->styleSheet().contains(QStringLiteral("#1b1e23")));
        // This terminal was opened under the light theme, so it shows that a running terminal is
        // recoloured.
        QVERIFY(terminalBackground(terminal).lightness() < 40);
        // Tabs opened later follow too.
        startLocalTerminal(*window);
        QVERIFY(
            terminalBackground(terminalOfPage(workspaceTabsOf(*window)->widget(2))).lightness() <
            40);
    }
    {
        // Kept across a restart.
        const auto window = makeShownWindow();
        // The first window was destroyed at the end of its block, so the dark colours expected now
        // must have outlived it.
        QVERIFY(window);
        QVERIFY(window->palette().color(QPalette::Window).lightness() < 80);
        startLocalTerminal(*window);
        QVERIFY(
            terminalBackground(terminalOfPage(workspaceTabsOf(*window)->widget(1))).lightness() <
            40);
        // And back to light.
        workspaceTabsOf(*window)->setCurrentIndex(0);
        QWidget *light = themeSwatchesOf(*window).at(0);
        clickThroughWindow(light, Qt::LeftButton, light->rect().center());
        QVERIFY(window->palette().color(QPalette::Window).lightness() > 180);
        QVERIFY(
            terminalBackground(terminalOfPage(workspaceTabsOf(*window)->widget(1))).lightness() >
            200);
    }
    const auto window = makeWindow();
    QVERIFY(window->palette().color(QPalette::Window).lightness() > 180);
}

// Changes made with OK must reach a terminal that is already open as well as one opened in a later
// window; changes dropped with Cancel must reach neither.
void MainWindowTest::preferencesDialogAppliesAndPersists()
{
    {
        const auto window = makeWindow();
        startLocalTerminal(*window);
        QTermWidget *terminal = terminalOfPage(workspaceTabsOf(*window)->widget(1));
        // The default is checked first, so that the 5000 seen later can only come from the dialog.
        QCOMPARE(terminal->historySize(), TerminalSetup::kDefaultScrollbackLines);
        // Runs while trigger() below is blocked in the dialog; the click on OK ends it and lets
        // trigger() return.
        const auto dialog = ModalHandler::on<QDialog>([](QDialog *shown) {
            auto *theme = shown->findChild<QComboBox *>(QStringLiteral("themeCombo"));
            theme->setCurrentIndex(theme->findText(QStringLiteral("Dark")));
            shown->findChild<QSpinBox *>(QStringLiteral("fontSizeSpin"))->setValue(15);
            shown->findChild<QSpinBox *>(QStringLiteral("scrollbackSpin"))->setValue(5000);
            shown->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        QAction *entry =
            menuEntry(*window, QStringLiteral("Settings"), QStringLiteral("Preferences..."));
        QVERIFY(entry);
        entry->trigger();
        QVERIFY(dialog->wasHandled());
        QCOMPARE(terminal->historySize(), 5000);
        QCOMPARE(terminal->getTerminalFont().pointSize(), 15);
        QVERIFY(terminalBackground(terminal).lightness() < 40);
    }
    const auto window = makeWindow();
    startLocalTerminal(*window);
    QTermWidget *terminal = terminalOfPage(workspaceTabsOf(*window)->widget(1));
    QCOMPARE(terminal->historySize(), 5000);
    QCOMPARE(terminal->getTerminalFont().pointSize(), 15);
    QVERIFY(window->palette().color(QPalette::Window).lightness() < 80);

    // Cancel changes nothing.
    const auto dialog = ModalHandler::on<QDialog>([](QDialog *shown) {
        shown->findChild<QSpinBox *>(QStringLiteral("fontSizeSpin"))->setValue(9);
        shown->reject();
    });
    menuEntry(*window, QStringLiteral("Settings"), QStringLiteral("Preferences..."))->trigger();
    QVERIFY(dialog->wasHandled());
    // The 9 was entered but the dialog was rejected, so the saved 15 stays in force.
    QCOMPARE(terminal->getTerminalFont().pointSize(), 15);
}

void MainWindowTest::viewMenuActions()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QAction *autoHide =
        menuEntry(*window, QStringLiteral("View"), QStringLiteral("Auto-hide Sidebar"));
    QVERIFY(autoHide);
    // The entry is checkable, and triggering it flips it on; the sidebar's button then turns the
    // mode off and must clear the check mark too.
    autoHide->trigger();
    QVERIFY(window->sidebarAutoHide);
    sidebarToggleOf(*window)->click(); // the sidebar's own button keeps the entry in step
    QVERIFY(!autoHide->isChecked());

    QAction *fullScreen = menuEntry(*window, QStringLiteral("View"), QStringLiteral("Full Screen"));
    QVERIFY(fullScreen);
    fullScreen->trigger();
    // The window state is a set of flags, so the full-screen bit is tested alone and other bits
    // may be set as well.
    QVERIFY(window->windowState() & Qt::WindowFullScreen);
    fullScreen->trigger();
    QVERIFY(!(window->windowState() & Qt::WindowFullScreen));

    startLocalTerminal(*window);
    QTermWidget *terminal = terminalOfPage(workspaceTabsOf(*window)->widget(1));
    // The size at the start serves as the reference, so the zoom checks hold for whatever default
    // font is in use. Reset comes between the two zooms, which makes Zoom Out start from that size
    // too.
    const int size = terminal->getTerminalFont().pointSize();
    menuEntry(*window, QStringLiteral("View"), QStringLiteral("Zoom In"))->trigger();
    QVERIFY(terminal->getTerminalFont().pointSize() > size);
    menuEntry(*window, QStringLiteral("View"), QStringLiteral("Reset Zoom"))->trigger();
    QCOMPARE(terminal->getTerminalFont().pointSize(), size);
    menuEntry(*window, QStringLiteral("View"), QStringLiteral("Zoom Out"))->trigger();
    QVERIFY(terminal->getTerminalFont().pointSize() < size);

    // The menu entry of the filter works from anywhere.
    menuEntry(*window, QStringLiteral("View"), QStringLiteral("Find Session"))->trigger();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(searchFieldOf(*window)));
}

void MainWindowTest::helpMenu()
{
    const auto window = makeWindow();
    QString about;
    // The text has to be copied while the box is open, before accept() ends it.
    const auto box = ModalHandler::on<QMessageBox>([&](QMessageBox *shown) {
        about = shown->text();
        shown->accept();
    });
    menuEntry(*window, QStringLiteral("Help"), QStringLiteral("About Velmora"))->trigger();
    QVERIFY(box->wasHandled());
    QVERIFY2(about.contains(QStringLiteral("Velmora ") + QStringLiteral(VELMORA_VERSION)),
             qPrintable(about));

    QStringList rows;
    // Each row becomes "Menu > Entry=keys", for example "View > Close Tab=Ctrl+Shift+W". Without
    // the tree the list stays empty and the first expected row fails.
    const auto list = ModalHandler::on<QDialog>([&](QDialog *shown) {
        auto *tree = shown->findChild<QTreeWidget *>(QStringLiteral("shortcutsList"));
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
            rows << tree->topLevelItem(i)->text(0) + QLatin1Char('=') +
                        tree->topLevelItem(i)->text(1);
        shown->reject();
    });
    menuEntry(*window, QStringLiteral("Help"), QStringLiteral("Keyboard Shortcuts"))->trigger();
    QVERIFY(list->wasHandled());
    // Only these rows must be present; others are allowed. An entry with two keys lists both in
    // one cell, as in "Ctrl+PgDown, Ctrl+Tab", so their order matters. On failure the whole list
    // is printed.
    for (const QString &expected : {QStringLiteral("View > Close Tab=Ctrl+Shift+W"),
                                    QStringLiteral("View > Find Session=Ctrl+F"),
                                    QStringLiteral("Sessions > Edit Selected Session=F2"),
                                    QStringLiteral("View > Next Tab=Ctrl+PgDown, Ctrl+Tab"),
                                    QStringLiteral("View > Go to Session=Ctrl+Shift+G"),
                                    QStringLiteral("Terminal > Close=Ctrl+Shift+Q, Ctrl+Q")})
        QVERIFY2(rows.contains(expected), qPrintable(rows.join(QLatin1Char('\n'))));
}

void MainWindowTest::passwordHintFollowsTheKeyring()
{
    // Run three times: with a private keyring, with no session bus to reach one on, and with a
    // Secret Service that never answers.
    const QString mode = qEnvironmentVariable("VELMORA_TEST_KEYRING_MODE");
    // Only the run without a mode has a working keyring; the expectations below are derived from
    // this flag.
    const bool keyring = mode.isEmpty();
    // Declared before the window, so it outlives it and stays registered while the window's calls
    // are pending.
    SilentSecretService silent;
    if (mode == QLatin1String("none")) {
        // QtDBus keeps its session bus connection once made, so the address must be replaced
        // before anything connects.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
    } else if (mode == QLatin1String("silent")) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Fails if another process already owns the name, in which case the calls would not reach
        // the silent object.
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/secrets"), &silent,
                                   QDBusConnection::ExportAllContents));
    }
    // The window comes first: a keyring that does not answer is asked in the background, and
    // counts as out of reach once the store's bound has passed.
    const auto window = makeWindow();
    if (mode == QLatin1String("silent"))
        QVERIFY(!window->repository.passwordsKnown());
    // The wait ends when the answer is in or has been given up on. The event loop runs meanwhile,
    // so a background result can be delivered.
    QTRY_VERIFY_WITH_TIMEOUT(window->repository.passwordsKnown(), 20000);
    QCOMPARE(window->repository.passwordsPersistent(), keyring);
    const QString atStart =
        QStringLiteral("Passwords are kept only until Velmora quits: no keyring available");
    // With a keyring the status bar stays empty; the notice appears only when passwords will not
    // be kept.
    QCOMPARE(window->statusBar()->currentMessage(), keyring ? QString() : atStart);

    QStringList hints;
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        for (const char *name : {"sshPasswordHint", "vncPasswordHint"}) {
            // isHidden() tells whether the label itself was hidden, while isVisible() would also
            // be false for a label on a page that is not showing. Both hints can thus be read from
            // one dialog opened for SSH.
            auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
            hints << (label && !label->isHidden() ? label->text() : QString());
        }
        dialog->reject();
    });
    menuEntry(*window, QStringLiteral("Sessions"), QStringLiteral("New SSH Session"))->trigger();
    QVERIFY(editor->wasHandled());
    const QString hint = keyring ? QString() : QStringLiteral("Not saved: no keyring available");
    // The SSH and the VNC hint must agree: both empty with a keyring, both giving the notice
    // without one.
    QCOMPARE(hints, QStringList({hint, hint}));
}

#include "MainWindowMenusTest.moc"
