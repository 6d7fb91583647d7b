// "Type Into All Terminals" in the window, with real local shells: each shell writes its own PID
// to one file, so the file says which tabs ran what was typed once.

#include "ModalHandler.h"
#include "SshdFixture.h"
#include "TerminalTestSupport.h"
#include "app/BroadcastBar.h"
#include "app/MainWindow.h"
#include "app/TerminalGridTab.h"
#include "domain/SessionRepository.h"
#include "terminal/SshTerminalWidget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <qtermwidget.h>

#include <algorithm>
#include <memory>

namespace {

// Upper bound in milliseconds for a single wait; polling ends sooner when the condition holds.
constexpr int kWaitMs = 15000;

// Counts different PIDs, so 7, 7, 9 gives 2. The grid test uses it because getShellPID() knows the
// local ssh process and not the shell at the remote end.
int distinctCount(const QList<qint64> &pids)
{
    return int(QSet<qint64>(pids.begin(), pids.end()).size());
}

// Works on a copy. The shells write in no fixed order, so lists are compared in ascending order.
QList<qint64> sorted(QList<qint64> pids)
{
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Finds an entry by the exact texts of its menu and of itself, and looks only at the menu's own
// entries, not into submenus. Returns null if either is absent.
QAction *menuEntry(const MainWindow &window, const QString &menu, const QString &entry)
{
    for (QAction *item : window.menuBar()->actions()) {
        if (item->text() != menu || !item->menu())
            continue;
        for (QAction *action : item->menu()->actions()) {
            if (action->text() == entry)
                return action;
        }
    }
    return nullptr;
}

QTabWidget *workspaceOf(const MainWindow &window)
{
    return window.findChild<QTabWidget *>(QStringLiteral("workspaceTabs"));
}

// Looks at direct children only, so that a bar deeper inside a page is not taken for the page's
// own. Null means that the page shows no bar, which the tests use to see that typing into all is
// off.
BroadcastBar *barOf(const QWidget *page)
{
    return page->findChild<BroadcastBar *>(QString(), Qt::FindDirectChildrenOnly);
}

// Types into the display widget and ends with Return, so the shell runs the line at once.
void typeLine(QTermWidget *terminal, const QString &text)
{
    QTest::keyClicks(terminalDisplay(*terminal), text);
    QTest::keyClick(terminalDisplay(*terminal), Qt::Key_Return);
}

// Searches from the first top-level row down through all levels and stops at the first exact
// match. Without one, value(0) gives an invalid index. Folder and session names in a test must
// differ, or the wrong item may be found.
QModelIndex treeItem(const QTreeView *tree, const QString &text)
{
    QAbstractItemModel *model = tree->model();
    return model
        ->match(model->index(0, 0), Qt::DisplayRole, text, 1,
                Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchWrap)
        .value(0);
}

// A click as the platform delivers it, so that a right-click opens the context menu.
void clickThroughWindow(QWidget *widget, Qt::MouseButton button, const QPoint &pos,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The event goes to the native window, so the position is mapped from the widget to the screen
    // and from there into the window. The widget's window must have been shown, or it has no
    // handle.
    QWindow *window = widget->window()->windowHandle();
    QTest::mouseClick(window, button, modifiers, window->mapFromGlobal(widget->mapToGlobal(pos)));
}

// Right-clicks the item and chooses the entry of its context menu.
bool chooseFromContextMenu(QTreeView *tree, const QString &itemText, const QString &entry)
{
    const QModelIndex item = treeItem(tree, itemText);
    if (!item.isValid())
        return false;
    // Set up before the right-click, because the menu may run its own event loop and keep the
    // click below from returning until it is answered.
    const auto handler = ModalHandler::on<QMenu>([entry](QMenu *menu) {
        for (QAction *action : menu->actions()) {
            if (action->text() == entry) {
                // Clicks the entry where it is drawn instead of triggering the action, so a
                // disabled entry is not chosen.
                clickThroughWindow(menu, Qt::LeftButton, menu->actionGeometry(action).center());
                return;
            }
        }
        // Without such an entry the menu is closed, so that no popup stays open and blocks the
        // rest of the test.
        menu->close();
    });
    // Aims at the middle of the item's rectangle. The item must be in view: one inside a collapsed
    // folder has no rectangle to click.
    clickThroughWindow(tree->viewport(), Qt::RightButton, tree->visualRect(item).center());
    return QTest::qWaitFor([&] { return handler->wasHandled(); }, kWaitMs);
}

QStringList paneTitles(const TerminalGridTab &grid)
{
    QStringList titles;
    // The title label belongs to the frame around the pane, hence the step up to the parent. The
    // titles come in the order of panes().
    for (const SshTerminalWidget *pane : grid.panes())
        titles << pane->parentWidget()->findChild<QLabel *>(QStringLiteral("paneTitle"))->text();
    return titles;
}

// The id is made from the name, so "one" becomes "session-one", and two profiles of one test must
// not share a name.
domain::SessionProfile sshProfile(const QString &name, const QString &folder, quint16 port,
                                  const QString &user)
{
    domain::SessionProfile profile;
    profile.id = QStringLiteral("session-%1").arg(name);
    profile.name = name;
    profile.kind = domain::SessionKind::Ssh;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.auth.username = user;
    profile.folderPath = folder;
    return profile;
}

// Has to run before the window is created, so that the sessions are there when its tree is filled.
// QVERIFY leaves only this function on failure; the calling test goes on, though it is marked as
// failed.
void storeProfiles(const QList<domain::SessionProfile> &profiles)
{
    domain::SessionRepository store;
    for (const domain::SessionProfile &profile : profiles) {
        // The folder is made first, so that the profile is never stored under a path that does not
        // exist.
        store.ensureFolder(profile.folderPath);
        QVERIFY(store.upsert(profile));
    }
}

// A loopback port nothing listens on: ssh there ends at once.
constexpr quint16 kClosedPort = 9;

} // namespace

class TypeIntoAllTerminalsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entryAndSwitch();
    void typedCommandReachesEveryTerminalTab_data();
    void typedCommandReachesEveryTerminalTab();
    void tabOpenedWhileOnTakesPart();
    void gridOpenedFromAFolder();
    void gridHoldsSixteen();
    void gridOfSelectedSessions();

private:
    // Returns null if the window is not shown or does not become active in time, so callers check
    // the result before using it.
    std::unique_ptr<MainWindow> makeWindow();
    // Local terminal tabs opened from the home page, each at its prompt.
    QList<QTermWidget *> openLocalTerminals(MainWindow &window, int count);
    void openVncTab(MainWindow &window);

    // Shared by all tests of the class and by the rows of one test, so file names differ by
    // purpose and by terminal count.
    QTemporaryDir dir;
};

void TypeIntoAllTerminalsTest::initTestCase()
{
    // A shell without the system's start-up files, with a prompt to wait for.
    const QString shell = dir.filePath(QStringLiteral("test-shell"));
    QFile script(shell);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script sets the prompt and then replaces itself with bash. Thanks to exec the process
    // keeps its PID, so getShellPID() and the $$ written by the shell are the same number.
    script.write("#!/bin/sh\nPS1='ready> ' exec /bin/bash --norc --noprofile\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    // The local terminals take their shell from this variable, so it is set before any window
    // exists.
    qputenv("SHELL", QFile::encodeName(shell));
}

std::unique_ptr<MainWindow> TypeIntoAllTerminalsTest::makeWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->resize(1440, 900);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    window->activateWindow();
    // Key shortcuts and focus work only in an active window, and being visible does not yet make
    // it one.
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
}

// Clicks the home page's button once per terminal and takes the tab that becomes current. Returns
// an empty list if the button is absent, a new tab is no terminal, or a prompt does not come in
// time, so callers compare the size.
QList<QTermWidget *> TypeIntoAllTerminalsTest::openLocalTerminals(MainWindow &window, int count)
{
    QTabWidget *tabs = workspaceOf(window);
    QPushButton *start = nullptr;
    for (QPushButton *button : tabs->widget(0)->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Start local terminal"))
            start = button;
    }
    QList<QTermWidget *> terminals;
    for (int i = 0; start && i < count; ++i) {
        start->click();
        auto *terminal = qobject_cast<QTermWidget *>(tabs->currentWidget());
        if (!terminal)
            return {};
        terminals << terminal;
    }
    // Waits only after all tabs are open, so the shells start side by side and not one after
    // another.
    for (QTermWidget *terminal : qAsConst(terminals)) {
        if (!QTest::qWaitFor([terminal] { return screenText(*terminal).contains("ready> "); },
                             kWaitMs))
            return {};
    }
    return terminals;
}

void TypeIntoAllTerminalsTest::openVncTab(MainWindow &window)
{
    // Nothing listens there: the tab stays, not connected.
    for (QLineEdit *edit : window.findChildren<QLineEdit *>()) {
        // The field is recognised by its placeholder text. Return in it opens the address just as
        // it does for a user.
        if (edit->placeholderText() == QLatin1String("Quick connect...")) {
            edit->setText(QStringLiteral("vnc://127.0.0.1:1"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
    }
}

void TypeIntoAllTerminalsTest::entryAndSwitch()
{
    const auto window = makeWindow();
    QVERIFY(window);
    QAction *entry =
        menuEntry(*window, QStringLiteral("Macros"), QStringLiteral("Type Into All Terminals"));
    QVERIFY(entry);
    // First in its menu, then a separator before the macros.
    QMenu *menu = nullptr;
    for (QAction *item : window->menuBar()->actions()) {
        if (item->text() == QLatin1String("Macros"))
            menu = item->menu();
    }
    QVERIFY(menu);
    // The position matters as well as the presence, so the entry is compared with the action at
    // index 0.
    QCOMPARE(menu->actions().value(0), entry);
    QVERIFY(menu->actions().value(1) && menu->actions().value(1)->isSeparator());
    QVERIFY(entry->isCheckable());
    QVERIFY(!entry->isChecked());
    QCOMPARE(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+A")));

    // The sidebar's switch is the same setting.
    auto *switchBox = window->findChild<QWidget *>(QStringLiteral("typeIntoAllSwitch"));
    QVERIFY(switchBox);
    auto *check = switchBox->findChild<QCheckBox *>();
    QVERIFY(check);
    // Tried in both directions: clicking the box must tick the menu entry, and triggering the
    // entry must clear the box again.
    check->click();
    QVERIFY(entry->isChecked());
    entry->trigger();
    QVERIFY(!check->isChecked());
}

void TypeIntoAllTerminalsTest::typedCommandReachesEveryTerminalTab_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("two terminal tabs") << 2;
    QTest::newRow("three terminal tabs") << 3;
}

void TypeIntoAllTerminalsTest::typedCommandReachesEveryTerminalTab()
{
    QFETCH(int, count);

    const auto window = makeWindow();
    QVERIFY(window);
    QList<QTermWidget *> terminals = openLocalTerminals(*window, count);
    QCOMPARE(terminals.size(), count);
    openVncTab(*window);
    QTabWidget *tabs = workspaceOf(*window);
    // The home page, the terminals and the VNC tab: with two terminals that makes four tabs, the
    // VNC one last at index 3.
    QCOMPARE(tabs->count(), count + 2);
    QWidget *vncPage = tabs->widget(count + 1);
    // The VNC page is not a terminal, so it must neither show a bar nor be counted in the texts
    // below.
    QVERIFY(!qobject_cast<QTermWidget *>(vncPage));

    QAction *entry =
        menuEntry(*window, QStringLiteral("Macros"), QStringLiteral("Type Into All Terminals"));
    // The key turns it on from inside a terminal, which leaves Ctrl+Shift keys to the window.
    tabs->setCurrentWidget(terminals.first());
    // The key press has to start from inside the terminal, because the point is that the terminal
    // lets it through to the window.
    terminals.first()->setFocus();
    QTest::keyClick(terminalDisplay(*terminals.first()), Qt::Key_A,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(entry->isChecked());

    // Counts terminals only. With two of them and the VNC tab open, the bars still say 2.
    const QString expectedText = QStringLiteral("Typing into %1 terminals").arg(count);
    for (QTermWidget *terminal : qAsConst(terminals)) {
        BroadcastBar *bar = barOf(terminal);
        QVERIFY(bar);
        QCOMPARE(bar->text(), expectedText);
    }
    QVERIFY(!vncPage->findChild<BroadcastBar *>());
    // One line above the terminal, not over its first line, nor half of the tab.
    QTRY_VERIFY(barOf(terminals.first())->geometry().bottom() <
                terminalDisplay(*terminals.first())->geometry().top());
    // Three times the preferred height leaves room for style differences but catches a bar that
    // the layout has stretched.
    QVERIFY(barOf(terminals.first())->height() < 3 * barOf(terminals.first())->sizeHint().height());

    const QString file = dir.filePath(QStringLiteral("tabs-%1.pids").arg(count));
    // Typed into the last tab here, while the shortcut was pressed in the first: any tab in the
    // group can be the source.
    typeLine(terminals.last(), QStringLiteral("echo $$ >> %1").arg(file));
    QList<qint64> all;
    for (QTermWidget *terminal : qAsConst(terminals))
        all << terminal->getShellPID();
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(file), sorted(all), kWaitMs);

    // The first tab left out: it gets nothing, and says where typing goes without it.
    QToolButton *exclude = nullptr;
    for (QToolButton *button : barOf(terminals.first())->findChildren<QToolButton *>()) {
        if (button->text() == QLatin1String("Exclude this tab"))
            exclude = button;
    }
    QVERIFY(exclude);
    exclude->click();
    // The bar of the excluded tab counts the others. With two tabs that is "1 other terminal" in
    // the singular, with three "2 other terminals".
    QCOMPARE(barOf(terminals.first())->text(),
             count - 1 == 1
                 ? QStringLiteral("This tab is left out: typing goes to 1 other terminal")
                 : QStringLiteral("This tab is left out: typing goes to %1 other terminals")
                       .arg(count - 1));
    // The remaining tabs no longer count the excluded one, so their number falls by one as well,
    // again with a singular form.
    QCOMPARE(barOf(terminals.last())->text(),
             count - 1 == 1 ? QStringLiteral("Typing into 1 terminal")
                            : QStringLiteral("Typing into %1 terminals").arg(count - 1));
    const QString second = dir.filePath(QStringLiteral("excluded-%1.pids").arg(count));
    typeLine(terminals.last(), QStringLiteral("echo $$ >> %1").arg(second));
    // Without the first PID, as that tab was left out. mid() takes the rest in tab order, and
    // sorting makes it comparable.
    const QList<qint64> reached = sorted(all.mid(1));
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(second), reached, kWaitMs);
    // Time for a line that should not have reached the excluded shell to turn up in the file after
    // the first match.
    QTest::qWait(300);
    QCOMPARE(pidsIn(second), reached);

    // One click turns it off everywhere.
    QPushButton *turnOff = nullptr;
    for (QPushButton *button : barOf(terminals.last())->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Turn Off"))
            turnOff = button;
    }
    QVERIFY(turnOff);
    // Clicked in one bar, but the setting belongs to the window: the menu entry must be cleared
    // and the bars must go from each tab.
    turnOff->click();
    QVERIFY(!entry->isChecked());
    for (QTermWidget *terminal : qAsConst(terminals))
        QTRY_VERIFY(!barOf(terminal));
    // A third file, so that the PIDs written while the group was on cannot be mistaken for new
    // ones.
    const QString third = dir.filePath(QStringLiteral("off-%1.pids").arg(count));
    typeLine(terminals.last(), QStringLiteral("echo $$ >> %1").arg(third));
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(third), QList<qint64>{terminals.last()->getShellPID()},
                              kWaitMs);
}

void TypeIntoAllTerminalsTest::tabOpenedWhileOnTakesPart()
{
    const auto window = makeWindow();
    QVERIFY(window);
    // Switched on while no terminal is open yet. Tabs that come later have to join by themselves.
    menuEntry(*window, QStringLiteral("Macros"), QStringLiteral("Type Into All Terminals"))
        ->trigger();
    // Checked after both are open, so the first tab's bar must have been brought up to date when
    // the second one joined.
    const QList<QTermWidget *> terminals = openLocalTerminals(*window, 2);
    QCOMPARE(terminals.size(), 2);
    for (QTermWidget *terminal : terminals)
        QCOMPARE(barOf(terminal)->text(), QStringLiteral("Typing into 2 terminals"));
    const QString file = dir.filePath(QStringLiteral("opened-later.pids"));
    typeLine(terminals.first(), QStringLiteral("echo $$ >> %1").arg(file));
    QTRY_COMPARE_WITH_TIMEOUT(
        pidsIn(file), sorted({terminals.at(0)->getShellPID(), terminals.at(1)->getShellPID()}),
        kWaitMs);
}

void TypeIntoAllTerminalsTest::gridOpenedFromAFolder()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    // Puts the fixture's directory first, so that programs started by name are found there before
    // the system's own. Done before the window opens any session.
    qputenv("PATH", QFile::encodeName(sshd.clientBinDir()) + ':' + qgetenv("PATH"));
    const QString user = sshd.userName();
    domain::SessionProfile vnc =
        sshProfile(QStringLiteral("screen"), QStringLiteral("User sessions/Lab"), 5900, user);
    // Lies in the same folder as the SSH sessions but is of another kind, so it must get no pane.
    vnc.kind = domain::SessionKind::Vnc;
    // "two" is stored before "one" to show that panes follow the tree and not the order of
    // storing. "three" sits in a sub-folder and belongs to the grid; "elsewhere" is in a
    // neighbouring folder and does not.
    storeProfiles({sshProfile("two", "User sessions/Lab", sshd.port(), user),
                   sshProfile("one", "User sessions/Lab", sshd.port(), user),
                   sshProfile("three", "User sessions/Lab/Deeper", sshd.port(), user),
                   sshProfile("elsewhere", "User sessions/Other", sshd.port(), user), vnc});

    const auto window = makeWindow();
    QVERIFY(window);
    auto *tree = window->findChild<QTreeView *>(QStringLiteral("sessionsTree"));
    QVERIFY(chooseFromContextMenu(tree, QStringLiteral("Lab"), QStringLiteral("Open in a Grid")));

    // One tab: the folder's SSH sessions and its sub-folders', as the tree orders them.
    QTabWidget *tabs = workspaceOf(*window);
    // The home page and one grid tab. Three sessions opened in tabs of their own would give four.
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(1), QStringLiteral("Grid: Lab"));
    auto *grid = qobject_cast<TerminalGridTab *>(tabs->currentWidget());
    QVERIFY(grid);
    QCOMPARE(paneTitles(*grid), QStringList({"one", "two", "three"}));
    // A new grid starts with its own typing into all switched on, without the window's setting
    // being touched.
    QVERIFY(grid->typesIntoAll());
    // The remote prompt appears only after login, so each pane is waited for before anything is
    // typed. The server's log is shown if one fails.
    for (SshTerminalWidget *pane : grid->panes()) {
        QTermWidget *terminal = pane->terminalWidget();
        QVERIFY2(QTest::qWaitFor([terminal] { return screenText(*terminal).contains("remote$ "); },
                                 kWaitMs),
                 qPrintable(sshd.log()));
    }

    // Typed once, run in each remote shell.
    QTermWidget *first = grid->panes().first()->terminalWidget();
    const QString file = dir.filePath(QStringLiteral("grid.pids"));
    typeLine(first, QStringLiteral("echo $$ >> %1").arg(file));
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(file).size(), 3, kWaitMs);
    // Three lines from three different PIDs mean that each remote shell ran the line once. Three
    // lines alone could also come from one shell running it repeatedly.
    QCOMPARE(distinctCount(pidsIn(file)), 3);

    // Switched off for the grid: the pane typed into alone.
    auto *box = grid->findChild<QCheckBox *>(QStringLiteral("gridTypeIntoAll"));
    QVERIFY(box && box->isChecked());
    box->click();
    QVERIFY(!grid->typesIntoAll());
    const QString alone = dir.filePath(QStringLiteral("alone.pids"));
    typeLine(first, QStringLiteral("echo $$ >> %1").arg(alone));
    // The count is enough here: a single line, and still a single one after the pause, means that
    // no other pane got the text.
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(alone).size(), 1, kWaitMs);
    QTest::qWait(300);
    QCOMPARE(pidsIn(alone).size(), 1);

    // A pane closes on its own; its ssh ends with it.
    QPointer<SshTerminalWidget> second = grid->panes().at(1);
    // The close button is in the frame around the pane. The guarded pointer turns null when the
    // widget is destroyed, which may happen a little later, hence the polling check below.
    second->parentWidget()->findChild<QToolButton *>(QStringLiteral("paneCloseButton"))->click();
    QCOMPARE(paneTitles(*grid), QStringList({"one", "three"}));
    QTRY_VERIFY(!second);
    // Closing a pane must not close the grid's tab.
    QCOMPARE(tabs->count(), 2);

    // The window's typing reaches every pane of the grid once.
    box->click();
    QAction *entry =
        menuEntry(*window, QStringLiteral("Macros"), QStringLiteral("Type Into All Terminals"));
    // The grid's own switch is on again as well, so both panes now belong to two groups that are
    // typing at once.
    entry->trigger();
    // The window counts the two panes that are left, not the grid as one tab.
    QCOMPARE(barOf(grid)->text(), QStringLiteral("Typing into 2 terminals"));
    const QString both = dir.filePath(QStringLiteral("both.pids"));
    typeLine(first, QStringLiteral("echo $$ >> %1").arg(both));
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(both).size(), 2, kWaitMs);
    QTest::qWait(300);
    QCOMPARE(distinctCount(pidsIn(both)), 2);
}

void TypeIntoAllTerminalsTest::gridHoldsSixteen()
{
    QList<domain::SessionProfile> profiles;
    // 18 sessions, two more than a grid takes. The numbers are padded to two digits, so host-02
    // sorts before host-10 and the order by name is the order by number.
    for (int i = 1; i <= 18; ++i)
        profiles << sshProfile(QStringLiteral("host-%1").arg(i, 2, 10, QLatin1Char('0')),
                               QStringLiteral("User sessions/Many"), kClosedPort, "nobody");
    storeProfiles(profiles);

    const auto window = makeWindow();
    QVERIFY(window);
    auto *tree = window->findChild<QTreeView *>(QStringLiteral("sessionsTree"));
    QVERIFY(chooseFromContextMenu(tree, QStringLiteral("Many"), QStringLiteral("Open in a Grid")));
    auto *grid = qobject_cast<TerminalGridTab *>(workspaceOf(*window)->currentWidget());
    QVERIFY(grid);
    // The limit comes from the constant here, but the texts below spell out 16, 18 and 2, so a
    // change of kMaxPanes means changing them too.
    QCOMPARE(grid->panes().size(), TerminalGridTab::kMaxPanes);
    // The first 16 in tree order are kept, so host-17 and host-18 are the ones left out.
    QCOMPARE(paneTitles(*grid).last(), QStringLiteral("host-16"));
    QCOMPARE(grid->findChild<QLabel *>(QStringLiteral("gridSummary"))->text(),
             QStringLiteral("16 sessions; 2 more were left out: a grid holds at most 16"));
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Opened the first 16 of 18 SSH sessions: a grid holds at most 16"));
}

void TypeIntoAllTerminalsTest::gridOfSelectedSessions()
{
    // "beta" lies between the two that get selected. It must stay out, so a selection widened to a
    // range would show up in the pane titles.
    storeProfiles({sshProfile("alpha", "User sessions/Lab", kClosedPort, "nobody"),
                   sshProfile("beta", "User sessions/Lab", kClosedPort, "nobody"),
                   sshProfile("gamma", "User sessions/Lab", kClosedPort, "nobody")});
    const auto window = makeWindow();
    QVERIFY(window);
    auto *tree = window->findChild<QTreeView *>(QStringLiteral("sessionsTree"));
    clickThroughWindow(tree->viewport(), Qt::LeftButton,
                       tree->visualRect(treeItem(tree, "alpha")).center());
    // With Ctrl the click adds to the selection. A plain click would replace it and leave only
    // "gamma".
    clickThroughWindow(tree->viewport(), Qt::LeftButton,
                       tree->visualRect(treeItem(tree, "gamma")).center(), Qt::ControlModifier);
    QCOMPARE(tree->selectionModel()->selectedRows().size(), 2);
    // The right-click lands on an item that is already selected and must leave the selection as it
    // is, or the grid would open with one session instead of two.
    QVERIFY(chooseFromContextMenu(tree, QStringLiteral("gamma"),
                                  QStringLiteral("Open Selected in a Grid")));
    auto *grid = qobject_cast<TerminalGridTab *>(workspaceOf(*window)->currentWidget());
    QVERIFY(grid);
    QCOMPARE(paneTitles(*grid), QStringList({"alpha", "gamma"}));
}

QTEST_MAIN(TypeIntoAllTerminalsTest)
#include "tst_typeintoallterminals.moc"
