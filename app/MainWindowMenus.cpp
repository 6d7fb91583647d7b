/*
 * Fills the View, Settings and Help menus and handles tab switching, the two information dialogs,
 * the connection status text and the question asked before quitting. A menu entry is an action
 * whose trigger leads to a window method, and the shortcuts dialog reads its menu rows back from
 * those same actions. The status text and the quit question both count workspace tabs from index
 * 1, because index 0 is the home page. The View menu has to be created before the session search
 * field and its placeholder text, since both use the find action made here.
 */
#include "app/MainWindow.h"

#include "app/SessionTab.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Shared by the menu entry and the search field's placeholder, so the hint cannot name other keys
// than the ones that work.
const QKeySequence kGoToSessionKey(Qt::CTRL | Qt::SHIFT | Qt::Key_G);

// The menu owns the action. Without a shortcut the action ends up with an empty shortcut list,
// which is how showShortcutsDialog knows to leave it out.
QAction *addMenuEntry(QMenu *menu, const QString &text, const QKeySequence &shortcut = {})
{
    QAction *action = menu->addAction(text);
    action->setShortcut(shortcut);
    return action;
}

} // namespace

void MainWindow::createViewMenu(QMenu *menu)
{
    // Ctrl+F is the shell's forward-char: it finds a session only where no terminal or remote
    // screen has the keyboard, that is in the tree, the filter field or the home page.
    findSessionAction = addMenuEntry(menu, tr("Find Session"), QKeySequence(Qt::CTRL | Qt::Key_F));
    // With this context the keys work only while the focus is in a widget the action was added to,
    // or in a child of it. The menu alone is not enough: createSessionsSearchField adds the action
    // to the field for this reason.
    findSessionAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(findSessionAction, &QAction::triggered, this, &MainWindow::focusSessionsSearch);
    // The same from every tab: a terminal leaves Ctrl+Shift keys to the window.
    goToSessionAction = addMenuEntry(menu, tr("Go to Session"), kGoToSessionKey);
    connect(goToSessionAction, &QAction::triggered, this, &MainWindow::focusSessionsSearch);
    menu->addSeparator();

    autoHideSidebarAction = addMenuEntry(menu, tr("Auto-hide Sidebar"));
    autoHideSidebarAction->setCheckable(true);
    autoHideSidebarAction->setChecked(sidebarAutoHide);
    // Listens to triggered, which setChecked does not emit, so updating the check mark from code
    // does not come back here. The comparison keeps a toggle from flipping a state that already
    // agrees.
    connect(autoHideSidebarAction, &QAction::triggered, this, [this](bool checked) {
        if (checked != sidebarAutoHide)
            toggleSidebarAutoHide();
    });
    fullScreenAction = addMenuEntry(menu, tr("Full Screen"), QKeySequence(Qt::Key_F11));
    fullScreenAction->setCheckable(true);
    // Changes only the full screen bit. A maximized window keeps its maximized bit meanwhile and
    // returns to that state afterwards.
    connect(fullScreenAction, &QAction::triggered, this, [this](bool checked) {
        setWindowState(checked ? windowState() | Qt::WindowFullScreen
                               : windowState() & ~Qt::WindowFullScreen);
    });
    menu->addSeparator();
    // No keys: Ctrl+- is undo in a shell, and the terminal has its own zoom keys.
    connect(addMenuEntry(menu, tr("Zoom In")), &QAction::triggered, this,
            [this] { zoomCurrentTab(1); });
    connect(addMenuEntry(menu, tr("Zoom Out")), &QAction::triggered, this,
            [this] { zoomCurrentTab(-1); });
    connect(addMenuEntry(menu, tr("Reset Zoom")), &QAction::triggered, this,
            [this] { zoomCurrentTab(0); });
    menu->addSeparator();

    // Window-wide: a terminal keeps Ctrl+W; the VNC display claims what it sends on.
    QAction *next = addMenuEntry(menu, tr("Next Tab"), QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    // Replaces the shortcut given just above, so the list has to repeat it. The first key in the
    // list is the primary one, which the menu shows.
    next->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_Tab)});
    connect(next, &QAction::triggered, this, [this] { switchWorkspaceTab(1); });
    QAction *previous =
        addMenuEntry(menu, tr("Previous Tab"), QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    // Qt usually reports Shift+Tab as Backtab, so both spellings are listed to catch the same
    // keystroke.
    previous->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    connect(previous, &QAction::triggered, this, [this] { switchWorkspaceTab(-1); });
    connect(addMenuEntry(menu, tr("Close Tab"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)),
            &QAction::triggered, this, &MainWindow::closeCurrentWorkspaceTab);
}

void MainWindow::createSettingsMenu(QMenu *menu)
{
    connect(addMenuEntry(menu, tr("Preferences...")), &QAction::triggered, this,
            &MainWindow::openPreferencesDialog);
}

void MainWindow::createHelpMenu(QMenu *menu)
{
    connect(addMenuEntry(menu, tr("Keyboard Shortcuts")), &QAction::triggered, this,
            &MainWindow::showShortcutsDialog);
    connect(addMenuEntry(menu, tr("About Velmora")), &QAction::triggered, this,
            &MainWindow::showAboutDialog);
}

// The hint depends on the current tab, so this has to run again whenever that changes. Index 0 is
// the home page and -1 means there are no tabs; in both cases the plain find key works and is
// shown.
void MainWindow::updateSearchPlaceholder()
{
    if (!sessionsSearchEdit || !workspaceTabs)
        return;
    // Ctrl+F is the shell's in a terminal and the remote's in a VNC tab.
    const QKeySequence key =
        workspaceTabs->currentIndex() <= 0 ? findSessionAction->shortcut() : kGoToSessionKey;
    sessionsSearchEdit->setPlaceholderText(
        tr("Find session (%1)").arg(key.toString(QKeySequence::NativeText)));
}

void MainWindow::switchWorkspaceTab(int step)
{
    const int count = workspaceTabs->count();
    // With one tab there is nowhere to go, and with none the modulo below would divide by zero.
    if (count < 2)
        return;
    // Adding count keeps the sum from going negative, as % keeps the sign in C++. With 3 tabs, a
    // step of -1 from index 0 gives (0 - 1 + 3) % 3 = 2, the last tab; a step of 1 from index 2
    // gives 6 % 3 = 0.
    workspaceTabs->setCurrentIndex((workspaceTabs->currentIndex() + step + count) % count);
    if (QWidget *page = workspaceTabs->currentWidget())
        page->setFocus();
}

void MainWindow::closeCurrentWorkspaceTab()
{
    closeWorkspaceTab(workspaceTabs->currentIndex());
}

// Direction is 1 for in, -1 for out and 0 for reset. A page that has no SessionTab, for which of()
// gives null, ignores the zoom entries.
void MainWindow::zoomCurrentTab(int direction)
{
    if (SessionTab *tab = SessionTab::of(workspaceTabs->currentWidget()))
        tab->zoom(direction);
}

void MainWindow::showAboutDialog()
{
    // All three values go into one arg() call, so a percent sign in a version text is not taken
    // for a later placeholder. QT_VERSION_STR is the Qt compiled against and qVersion() the one
    // loaded at run time; the two can differ.
    QMessageBox::about(this, tr("About Velmora"),
                       tr("<h3>Velmora %1</h3><p>Saved SSH and VNC sessions in one window.</p>"
                          "<p>Built with Qt %2, running on Qt %3.</p>")
                           .arg(QApplication::applicationVersion().isEmpty()
                                    ? QStringLiteral(VELMORA_VERSION)
                                    : QApplication::applicationVersion(),
                                QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion())));
}

void MainWindow::showShortcutsDialog()
{
    // Lives on the stack while exec() blocks; its children, the list and the buttons, go with it
    // on return.
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Keyboard Shortcuts"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("shortcutsList"));
    list->setColumnCount(2);
    list->setHeaderLabels({tr("Action"), tr("Keys")});
    list->setRootIsDecorated(false);
    // Every menu entry with keys, as the menus name them.
    for (QAction *entry : menuBar()->actions()) {
        if (!entry->menu())
            continue;
        for (QAction *action : entry->menu()->actions()) {
            // Leaves out separators and entries without keys.
            if (action->shortcuts().isEmpty())
                continue;
            QStringList keys;
            for (const QKeySequence &key : action->shortcuts())
                keys << key.toString(QKeySequence::NativeText);
            // Passing the list as parent both appends the row and hands over ownership. The
            // ampersand is removed because it only marks the mnemonic letter in a menu.
            new QTreeWidgetItem(list, {QStringLiteral("%1 > %2").arg(
                                           entry->text(), action->text().remove(QLatin1Char('&'))),
                                       keys.join(QStringLiteral(", "))});
        }
    }
    // These keys and clicks belong to widgets, not to menu actions, so the loop above cannot find
    // them. Whoever changes one of them has to change its row here by hand.
    new QTreeWidgetItem(list, {tr("Sessions tree > Open the selected session"), tr("Return")});
    new QTreeWidgetItem(list, {tr("Sessions tree > Rename a folder"), tr("F2")});
    new QTreeWidgetItem(list, {tr("Sessions tree > Filter by typing"), tr("Any text")});
    new QTreeWidgetItem(list, {tr("Filter field > Clear the filter"), tr("Esc")});
    new QTreeWidgetItem(list, {tr("Tab strip > Close a tab"), tr("Middle click")});
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list->setMinimumSize(520, 380);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

// Counts the tabs in one state that have a profile id. Without a tab widget the loop does not
// start and the result is 0.
int MainWindow::sessionCount(SessionTab::State state) const
{
    // Tabs of profiles: a local terminal is no session of the store.
    int count = 0;
    for (int i = 1; workspaceTabs && i < workspaceTabs->count(); ++i) {
        const SessionTab *tab = SessionTab::of(workspaceTabs->widget(i));
        count += tab && !tab->profileId().isEmpty() && tab->state() == state ? 1 : 0;
    }
    return count;
}

int MainWindow::connectedSessionCount() const
{
    return sessionCount(SessionTab::State::Connected);
}

// Words the status from two counts, with separate texts for one and for several. Two connected and
// one open give "2 connected, 1 open"; both at zero give "Ready".
void MainWindow::updateConnectedStatus()
{
    const int connected = connectedSessionCount();
    const int open = sessionCount(SessionTab::State::Open);
    if (connected == 0 && open == 0)
        statusLabel->setText(tr("Ready"));
    else if (open == 0)
        statusLabel->setText(connected == 1 ? tr("1 session connected")
                                            : tr("%1 sessions connected").arg(connected));
    else if (connected == 0)
        statusLabel->setText(open == 1 ? tr("1 session open") : tr("%1 sessions open").arg(open));
    else
        statusLabel->setText(tr("%1 connected, %2 open").arg(connected).arg(open));
}

// An empty result means that closing needs no question. Unlike sessionCount, the running count
// does not ask for a profile id, so a local terminal with a program to end is included although
// the status text passes over it.
QString MainWindow::quitQuestion() const
{
    const int connected = connectedSessionCount();
    // A VNC tab that is not connected holds nothing to lose; a login under way or a shell does.
    int running = 0;
    for (int i = 1; workspaceTabs && i < workspaceTabs->count(); ++i) {
        const SessionTab *tab = SessionTab::of(workspaceTabs->widget(i));
        running += tab && tab->state() == SessionTab::State::Open && tab->endsAProgram() ? 1 : 0;
    }
    if (connected == 0 && running == 0)
        return QString();
    if (running == 0)
        return connected == 1
                   ? tr("1 session is connected. Quit and disconnect it?")
                   : tr("%1 sessions are connected. Quit and disconnect them?").arg(connected);
    if (connected == 0)
        return running == 1 ? tr("1 session is open. Quit and close it?")
                            : tr("%1 sessions are open. Quit and close them?").arg(running);
    // The arguments are sentence parts that already agree in number: 1 connected and 2 running
    // give "1 session is connected and 2 more are open. Quit and close them all?"
    return tr("%1 connected and %2 open. Quit and close them all?")
        .arg(connected == 1 ? tr("1 session is") : tr("%1 sessions are").arg(connected),
             running == 1 ? tr("1 more is") : tr("%1 more are").arg(running));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // No is the default button, and anything but Yes keeps the window open, so a stray Return does
    // not end running sessions.
    if (const QString question = quitQuestion();
        !question.isEmpty() && QMessageBox::question(this, tr("Quit Velmora"), question,
                                                     QMessageBox::Yes | QMessageBox::No,
                                                     QMessageBox::No) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // Saved only once the close is certain; a refused close has already returned above.
    saveRecentSessions();
    saveWindowPlacement();
    QMainWindow::closeEvent(event);
}
