/*
 * Checks the main window's first size, its placement across restarts, its menus, top strip,
 * sidebar tabs, home page and status bar, and defines the lookup and input helpers that the
 * sidebar tests share. Before each test init points HOME at a fresh temporary directory, so files
 * stored there by one test do not reach the next. A test then builds its window with makeWindow,
 * which waits for the sessions folder to be watched, or with makeShownWindow, which also shows it
 * and lets the layout settle. Windows are locals of the test functions and so are gone before
 * cleanup deletes the directory.
 */
#include "MainWindowTest.h"

#include "app/WindowPlacement.h"
#include "domain/SessionRepository.h"
#include "domain/SessionTreeWatcher.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

namespace {

// QIcon has no comparison, so both icons are rendered at 16 x 16 and their images compared. The
// null check comes first because two empty images are equal, and a missing icon would pass where
// the style has none either.
bool isStandardIcon(const QIcon &icon, QStyle::StandardPixmap pixmap)
{
    const QIcon expected = QApplication::style()->standardIcon(pixmap);
    return !icon.isNull() && icon.pixmap(16, 16).toImage() == expected.pixmap(16, 16).toImage();
}

// The first label or button below the parent that shows the text.
template<typename Widget> Widget *findWithText(const QWidget *parent, const QString &text)
{
    // The search covers all levels below the parent, and the text must match in full, so "Dark"
    // does not find a longer text that contains it.
    const QList<Widget *> candidates = parent->findChildren<Widget *>();
    for (Widget *candidate : candidates) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

QLabel *findLabel(const QWidget *parent, const QString &text)
{
    return findWithText<QLabel>(parent, text);
}

QPushButton *findButton(const QWidget *parent, const QString &text)
{
    return findWithText<QPushButton>(parent, text);
}

} // namespace

namespace {

// Widget and native window share no direct mapping, so the position goes through screen
// coordinates. The native window exists only once the top-level widget has been created, normally
// by showing it, so this needs a shown window.
QPoint inWindow(const QWidget *widget, const QPoint &pos)
{
    return widget->window()->windowHandle()->mapFromGlobal(widget->mapToGlobal(pos));
}

} // namespace

// The click goes to the native window and not to the widget, so Qt picks the receiver as it does
// for a real mouse: a widget covered by another one does not get it. Note that QTest takes the
// modifiers before the position, the reverse of the order here.
void clickThroughWindow(QWidget *widget, Qt::MouseButton button, const QPoint &pos,
                        Qt::KeyboardModifiers modifiers)
{
    QTest::mouseClick(widget->window()->windowHandle(), button, modifiers, inWindow(widget, pos));
}

void doubleClickThroughWindow(QWidget *widget, const QPoint &pos)
{
    QTest::mouseDClick(widget->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       inWindow(widget, pos));
}

QModelIndex findTreeItem(const QTreeView *tree, const QString &text)
{
    const QAbstractItemModel *model = tree->model();
    // The search starts at the first top-level row and descends into children before going on to
    // the next row, stopping at one hit. If two folders hold the same name, the upper one is
    // found. An empty model gives no match and so an invalid index.
    const QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, text, 1,
                                               Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

QStringList childTexts(const QModelIndex &index)
{
    QStringList texts;
    const QAbstractItemModel *model = index.model();
    // An invalid index has no model, so the loop is skipped. A folder that was not found therefore
    // yields the same empty list as a folder without children.
    for (int row = 0; model && row < model->rowCount(index); ++row)
        texts << model->index(row, 0, index).data().toString();
    return texts;
}

// Looks only at direct children, unlike findTreeItem. An invalid index in gives an invalid index
// out, so calls can be nested to walk down a path and the result checked once at the end.
QModelIndex childNamed(const QModelIndex &index, const QString &text)
{
    const QAbstractItemModel *model = index.model();
    for (int row = 0; model && row < model->rowCount(index); ++row) {
        const QModelIndex child = model->index(row, 0, index);
        if (child.data().toString() == text)
            return child;
    }
    return QModelIndex();
}

domain::SessionProfile makeProfile(const QString &id, const QString &name,
                                   const QString &folderPath, domain::SessionKind kind,
                                   bool favorite)
{
    domain::SessionProfile profile;
    profile.id = id;
    profile.name = name;
    profile.folderPath = folderPath;
    profile.kind = kind;
    profile.host = QStringLiteral("localhost");
    // A Vnc profile gets 5900 and any other kind 22. Fields not set in this function keep the
    // defaults of the profile type.
    profile.port = kind == domain::SessionKind::Vnc ? 5900 : 22;
    profile.favorite = favorite;
    return profile;
}

// This lookup and those that follow depend on both the object name and the widget class; if either
// changes in the window, they return nullptr.
QTreeView *sessionsTreeOf(const MainWindow &window)
{
    return window.findChild<QTreeView *>(QStringLiteral("sessionsTree"));
}

QLineEdit *searchFieldOf(const MainWindow &window)
{
    return window.findChild<QLineEdit *>(QStringLiteral("sessionsSearchEdit"));
}

QTabWidget *workspaceTabsOf(const MainWindow &window)
{
    return window.findChild<QTabWidget *>(QStringLiteral("workspaceTabs"));
}

QTabBar *workspaceStripOf(const MainWindow &window)
{
    return window.findChild<QTabBar *>(QStringLiteral("workspaceStrip"));
}

QTabWidget *sidebarTabsOf(const MainWindow &window)
{
    return window.findChild<QTabWidget *>(QStringLiteral("sidebarTabs"));
}

QSplitter *mainSplitterOf(const MainWindow &window)
{
    return window.findChild<QSplitter *>(QStringLiteral("mainSplitter"));
}

QToolButton *sidebarToggleOf(const MainWindow &window)
{
    return window.findChild<QToolButton *>(QStringLiteral("sidebarToggleButton"));
}

QLabel *statusLabelOf(const MainWindow &window)
{
    return window.findChild<QLabel *>(QStringLiteral("statusLabel"));
}

// Both texts are compared in full, including any ampersand that marks a mnemonic. Only the direct
// entries of a top-level menu are searched, not those of submenus, and nullptr means that the menu
// or the entry was not found.
QAction *menuEntry(const MainWindow &window, const QString &menu, const QString &entry)
{
    for (QAction *top : window.menuBar()->actions()) {
        if (top->text() != menu || !top->menu())
            continue;
        for (QAction *action : top->menu()->actions()) {
            if (action->text() == entry)
                return action;
        }
    }
    return nullptr;
}

// QTest runs this before every test function and every data row. HOME has to be set before a
// window or repository is created, so that paths derived from it lead into the temporary
// directory. If the check fails, QTest skips the test function.
void MainWindowTest::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    qputenv("HOME", QFile::encodeName(home->path()));
}

void MainWindowTest::cleanup()
{
    // Deletes the directory with its contents. HOME keeps naming the deleted path until the next
    // init.
    home.reset();
}

// The wait runs the event loop for up to 15 seconds. A time-out only prints a warning and the
// window is returned all the same, so the result is not null and tests that need no watcher can go
// on. The window is not shown yet.
std::unique_ptr<MainWindow> MainWindowTest::makeWindow()
{
    auto window = std::make_unique<MainWindow>();
    // Changes are seen once the first watches are in place, which are made off the GUI thread.
    if (!QTest::qWaitFor([&] { return window->sessionsWatcher->isWatching(); }, 15000))
        qWarning("the window does not watch its sessions folder");
    return window;
}

// Returns null when the window is not exposed, because QVERIFY cannot be used in a function that
// returns a value; callers verify the pointer instead. The size is requested explicitly, since the
// window's own first size depends on the screen.
std::unique_ptr<MainWindow> MainWindowTest::makeShownWindow()
{
    auto window = makeWindow();
    window->resize(1440, 900);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    // Lets the toggle button be placed once the tab bar has its size.
    QCoreApplication::processEvents();
    return window;
}

// Built from the temporary home, so it may be called only between init and cleanup.
QString MainWindowTest::sessionsDirectory() const
{
    return home->path() + QStringLiteral("/.velmora/userprofile/sessions");
}

void MainWindowTest::storeProfile(const domain::SessionProfile &profile)
{
    domain::SessionRepository store;
    store.upsert(profile);
    // Reads the profile back to prove that it was stored. A failure marks the test as failed but
    // returns only from this helper, so the calling test goes on.
    QVERIFY(store.findById(profile.id));
}

void MainWindowTest::makeFolderDirectory(const QString &relativePath)
{
    // Creates missing parents too, so it works before the sessions folder exists, and succeeds if
    // the directory is already there. "a/b" creates both levels.
    QVERIFY(QDir().mkpath(sessionsDirectory() + QLatin1Char('/') + relativePath));
}

// Pages are named S1, S2 and so on, and the tab widget takes ownership of them. They are added to
// it directly, so the strip is rebuilt by hand afterwards to show them.
void MainWindowTest::addWorkspacePages(MainWindow &window, int count)
{
    for (int i = 1; i <= count; ++i)
        workspaceTabsOf(window)->addTab(new QWidget, QStringLiteral("S%1").arg(i));
    window.rebuildWorkspaceStripTabs();
}

void MainWindowTest::titleAndFirstSize()
{
    const auto window = makeWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Velmora"));
    // 1440 x 900 where the screen holds it with a frame, else smaller; centred.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected size comes from the same function and the real screen, so the test also works
    // on a screen smaller than 1440 x 900. The position is checked further down, once the window
    // is shown and its frame can be measured.
    QCOMPARE(window->size(), firstWindowGeometry(QSize(1440, 900), available).size());
    QVERIFY(!window->isMaximized());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY2(available.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(window->frameGeometry().x())
                            .arg(window->frameGeometry().y())
                            .arg(window->frameGeometry().width())
                            .arg(window->frameGeometry().height())));
    QVERIFY(window->findChildren<QToolBar *>().isEmpty());
}

// Three windows in turn stand for three runs with one HOME. The first is moved and closed, the
// second must come back in place and is closed maximised, and the third must start maximised yet
// still know its normal size. Each block destroys its window before the next one is built.
void MainWindowTest::placementAcrossRestarts()
{
    QRect closedGeometry;
    // Wider than the sidebar's least width, within what the home page leaves on a small screen.
    const int sidebarWidth = 250;
    {
        const auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Moves it off its first position, as otherwise a window that restored nothing would land
        // in the same place and pass.
        window->move(window->pos() + QPoint(-3, -2));
        auto *splitter = window->findChild<QSplitter *>();
        QVERIFY(splitter);
        splitter->setSizes({sidebarWidth, window->width() - sidebarWidth});
        QCOMPARE(splitter->sizes().value(0), sidebarWidth);
        closedGeometry = window->geometry();
        QVERIFY(window->close());
    }
    {
        const auto window = makeWindow();
        // Qt keeps room for a title bar above a restored window; the offscreen screen is small.
        QCOMPARE(window->size(), closedGeometry.size());
        QCOMPARE(window->x(), closedGeometry.x());
        QVERIFY(!window->isMaximized());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The splitter hands out its sizes during layout, so the width is read only after the
        // window is exposed.
        QCOMPARE(window->findChild<QSplitter *>()->sizes().value(0), sidebarWidth);
        window->showMaximized();
        QTRY_VERIFY(window->isMaximized());
        QVERIFY(window->close());
    }
    {
        const auto window = makeWindow();
        QVERIFY(window->isMaximized());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->findChild<QSplitter *>()->sizes().value(0), sidebarWidth);
        // Back to where it was before it was maximised.
        window->showNormal();
        QTRY_COMPARE(window->size(), closedGeometry.size());
    }
}

// The position counts separators as well, which puts Close at 3 after the separator at 2. The icon
// is passed as an int so that -1 can stand for a separator, and an empty shortcut means that the
// action must have none.
void MainWindowTest::menuEntries_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon"); // -1: a separator
    QTest::addColumn<QString>("shortcut");

    QTest::newRow("Terminal / New SSH")
        << "Terminal" << 0 << "New SSH" << int(QStyle::SP_DriveNetIcon) << "Ctrl+Shift+N";
    QTest::newRow("Terminal / New VNC")
        << "Terminal" << 1 << "New VNC" << int(QStyle::SP_DesktopIcon) << "";
    QTest::newRow("Terminal / separator") << "Terminal" << 2 << "" << -1 << "";
    QTest::newRow("Terminal / Close")
        << "Terminal" << 3 << "Close" << int(QStyle::SP_DialogCloseButton) << "Ctrl+Shift+Q";
    QTest::newRow("Sessions / New SSH Session")
        << "Sessions" << 0 << "New SSH Session" << int(QStyle::SP_DriveNetIcon) << "Ctrl+Alt+S";
    QTest::newRow("Sessions / New VNC Session")
        << "Sessions" << 1 << "New VNC Session" << int(QStyle::SP_DesktopIcon) << "Ctrl+Alt+V";
    QTest::newRow("Sessions / separator") << "Sessions" << 2 << "" << -1 << "";
    QTest::newRow("Sessions / Edit Selected Session")
        << "Sessions" << 3 << "Edit Selected Session" << int(QStyle::SP_FileDialogDetailedView)
        << "F2";
}

void MainWindowTest::menuEntries()
{
    QFETCH(QString, menu);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(QString, shortcut);

    const auto window = makeWindow();
    QMenu *found = nullptr;
    for (QAction *entry : window->menuBar()->actions()) {
        if (entry->text() == menu)
            found = entry->menu();
    }
    QVERIFY(found);
    const QList<QAction *> actions = found->actions();
    // Checked before the access by position, which must stay within the list. An entry added to
    // either menu changes this count and may shift the positions in the rows.
    QCOMPARE(actions.size(), 4);
    QAction *action = actions.at(position);
    if (icon < 0) {
        QVERIFY(action->isSeparator());
        return;
    }
    QCOMPARE(action->text(), text);
    QVERIFY(isStandardIcon(action->icon(), QStyle::StandardPixmap(icon)));
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
}

void MainWindowTest::noMenuOpensEmpty()
{
    const auto window = makeWindow();
    QStringList titles;
    for (QAction *entry : window->menuBar()->actions()) {
        QVERIFY(entry->menu());
        titles << entry->text();
        const QList<QAction *> actions = entry->menu()->actions();
        QVERIFY2(!actions.isEmpty(), qPrintable(entry->text()));
        // Every other menu has entries that do something; without a local display (as here),
        // the X server menu's one entry is off and a line beside it says why.
        int enabled = 0;
        QStringList disabledTexts;
        for (const QAction *action : actions) {
            // Separators count neither as enabled nor as disabled, so a menu made only of
            // separators fails the check below.
            enabled += !action->isSeparator() && action->isEnabled() ? 1 : 0;
            if (!action->isSeparator() && !action->isEnabled())
                disabledTexts << action->text();
        }
        // The exception holds only while nothing in this menu is enabled. With a display the menu
        // falls through to the ordinary check like the others.
        if (entry->text() == QLatin1String("X server") && enabled == 0) {
            QVERIFY(disabledTexts.contains(QStringLiteral("Forward X11 for New SSH Sessions")));
            QVERIFY2(disabledTexts.join(QLatin1Char('\n')).contains(QLatin1String("DISPLAY")),
                     qPrintable(disabledTexts.join(QLatin1Char('\n'))));
            continue;
        }
        QVERIFY2(enabled > 0, qPrintable(entry->text()));
    }
    QCOMPARE(titles, QStringList({"Terminal", "Sessions", "View", "X server", "Tools", "Settings",
                                  "Macros", "Help"}));
}

void MainWindowTest::closeShortcutClosesTheWindow()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    // Shortcuts reach only the active window, so the key press has to wait until the window is
    // active.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!window->isVisible());
}

void MainWindowTest::topStrip()
{
    const auto window = makeWindow();
    const auto *top = window->findChild<QWidget *>(QStringLiteral("topStrip"));
    QVERIFY(top);
    const auto *quickConnect = window->findChild<QLineEdit *>(QStringLiteral("quickConnectEdit"));
    QVERIFY(quickConnect);
    const QTabBar *strip = workspaceStripOf(*window);
    QVERIFY(strip);
    QCOMPARE(top->height(), 32);
    QCOMPARE(top->maximumHeight(), 32);

    const QLineEdit *edit = quickConnect;
    QCOMPARE(edit->parentWidget(), top);
    QCOMPARE(edit->placeholderText(), QStringLiteral("Quick connect..."));
    QCOMPARE(edit->minimumSize(), QSize(236, 26));
    QCOMPARE(edit->maximumSize(), QSize(236, 26));
    QCOMPARE(edit->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(edit->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(edit->isClearButtonEnabled());
    // The action is recognised by its image, since QLineEdit does not report on which side an
    // action stands. Exactly one may carry this icon.
    int leadingIcons = 0;
    for (const QAction *action : edit->actions()) {
        if (isStandardIcon(action->icon(), QStyle::SP_FileDialogContentsView))
            ++leadingIcons;
    }
    QCOMPARE(leadingIcons, 1);

    // The field at the left, the strip taking the rest.
    const auto *layout = qobject_cast<QHBoxLayout *>(top->layout());
    QVERIFY(layout);
    QCOMPARE(layout->itemAt(0)->widget(), quickConnect);
    QCOMPARE(layout->itemAt(1)->widget(), strip);
    // With stretch 0 the field keeps its fixed 236 pixels, and with stretch 1 the strip takes
    // whatever width is left.
    QCOMPARE(layout->stretch(0), 0);
    QCOMPARE(layout->stretch(1), 1);

    QVERIFY(!strip->drawBase());
    QVERIFY(!strip->isMovable());
    QVERIFY(!strip->expanding());
    QVERIFY(strip->usesScrollButtons());
    QVERIFY(strip->tabsClosable());
    QCOMPARE(strip->iconSize(), QSize(14, 14));
}

void MainWindowTest::sidebarTabs()
{
    const auto window = makeWindow();
    QTabWidget *tabs = sidebarTabsOf(*window);
    QVERIFY(tabs);
    const QSplitter *splitter = mainSplitterOf(*window);
    QVERIFY(splitter);
    const auto *sidebar = window->findChild<QWidget *>(QStringLiteral("sidebarPanel"));
    QVERIFY(sidebar);
    const QToolButton *toggle = sidebarToggleOf(*window);
    QVERIFY(toggle);
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    QCOMPARE(splitter->count(), 2);
    // The sidebar has to be the first widget: the tests read its width as entry 0 of the
    // splitter's sizes.
    QCOMPARE(splitter->widget(0), sidebar);
    QCOMPARE(splitter->widget(1), workspaceTabsOf(*window));
    // Without this, dragging the handle far enough would fold a side away entirely despite its
    // minimum width.
    QVERIFY(!splitter->childrenCollapsible());
    QCOMPARE(tabs->parentWidget(), sidebar);

    QCOMPARE(tabs->tabPosition(), QTabWidget::West);
    QVERIFY(tabs->documentMode());
    QVERIFY(!tabs->isMovable());
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 0);
    const QList<QPair<QString, QStyle::StandardPixmap>> expected = {
        {QStringLiteral("Sessions"), QStyle::SP_DirOpenIcon},
        {QStringLiteral("Tools"), QStyle::SP_FileDialogDetailedView},
        {QStringLiteral("Macros"), QStyle::SP_ArrowRight}};
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->tabText(i), expected.at(i).first);
        QVERIFY(isStandardIcon(tabs->tabIcon(i), expected.at(i).second));
    }
    QVERIFY(tabs->widget(0)->isAncestorOf(sessionsTreeOf(*window)));
    // The Tools page offers what the Tools menu does.
    QStringList toolButtons;
    for (const QPushButton *button : tabs->widget(1)->findChildren<QPushButton *>())
        toolButtons << button->text();
    QCOMPARE(toolButtons, QStringList({"Tunnels...", "Check Ports...", "SSH Keys..."}));
    QVERIFY(tabs->widget(2)->findChild<QWidget *>(QStringLiteral("macrosPanel")));

    const QTreeView *tree = sessionsTreeOf(*window);
    QCOMPARE(tree->model()->columnCount(), 1);
    QVERIFY(tree->isHeaderHidden());
    QVERIFY(tree->dragEnabled());
    // Drops on an item view arrive at its viewport, so that is the widget which has to accept
    // them.
    QVERIFY(tree->viewport()->acceptDrops());
    QCOMPARE(tree->dragDropMode(), QAbstractItemView::InternalMove);
    QCOMPARE(tree->defaultDropAction(), Qt::MoveAction);

    QCOMPARE(toggle->parentWidget(), tabs->tabBar());
    QCOMPARE(toggle->size(), QSize(24, 28));
}

void MainWindowTest::homePage()
{
    const auto window = makeWindow();
    const QTabWidget *workspace = workspaceTabsOf(*window);
    QVERIFY(workspace);
    QCOMPARE(workspace->count(), 1);
    QCOMPARE(workspace->tabText(0), QStringLiteral("Home"));
    QVERIFY(isStandardIcon(workspace->tabIcon(0), QStyle::SP_DirHomeIcon));

    const QWidget *page = workspace->widget(0);
    const QLabel *title = findLabel(page, QStringLiteral("Velmora"));
    QVERIFY(title);
    QCOMPARE(title->parentWidget()->width(), 520);
    int logos = 0;
    for (const QLabel *label : page->findChildren<QLabel *>()) {
        // Labels with text only have no pixmap and are passed over. The pixmap's size is in device
        // pixels, hence the division below: at a ratio of 2, an image of 112 x 112 counts as 56 x
        // 56.
        const QPixmap logo = label->pixmap(Qt::ReturnByValue);
        if (logo.isNull())
            continue;
        ++logos;
        // Also where the style has the icon only in a smaller size.
        QCOMPARE(logo.size() / logo.devicePixelRatio(), QSize(56, 56));
    }
    QCOMPARE(logos, 1);

    const QPushButton *startTerminal = findButton(page, QStringLiteral("Start local terminal"));
    QVERIFY(startTerminal);
    QCOMPARE(startTerminal->size(), QSize(160, 28));
    QVERIFY(isStandardIcon(startTerminal->icon(), QStyle::SP_MediaPlay));
    const QPushButton *newSession = findButton(page, QStringLiteral("New session"));
    QVERIFY(newSession);
    QCOMPARE(newSession->size(), QSize(140, 28));
    QVERIFY(isStandardIcon(newSession->icon(), QStyle::SP_FileDialogNewFolder));

    QVERIFY(findLabel(page, QStringLiteral("Select your favorite theme")));
    QVERIFY(findLabel(page, QStringLiteral("Light")));
    QVERIFY(findLabel(page, QStringLiteral("Dark")));
    int swatches = 0;
    for (const QFrame *frame : page->findChildren<QFrame *>()) {
        // QLabel derives from QFrame, so the search returns labels too and they are excluded here.
        // Minimum and maximum must both be 170 x 78, which means a fixed size.
        if (!qobject_cast<const QLabel *>(frame) && frame->minimumSize() == QSize(170, 78) &&
            frame->maximumSize() == QSize(170, 78))
            ++swatches;
    }
    QCOMPARE(swatches, 2);
}

void MainWindowTest::workspaceOwnTabBarStaysHidden()
{
    // The window has to be shown: in a hidden window no child is visible, and the checks for a
    // hidden tab bar would pass for nothing.
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTabWidget *workspace = workspaceTabsOf(*window);
    QVERIFY(workspace);
    QCOMPARE(workspace->objectName(), QStringLiteral("workspaceTabs"));
    QVERIFY(!workspace->tabBar()->isVisible());
    addWorkspacePages(*window, 2);
    // Home is at index 0, so the two added pages are at 1 and 2 and this selects S2. The bar is
    // checked again because adding pages or switching between them must not bring it up.
    workspace->setCurrentIndex(2);
    QVERIFY(!workspace->tabBar()->isVisible());
    QVERIFY(workspaceStripOf(*window)->isVisible());
}

void MainWindowTest::statusBarIsShown()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QVERIFY(window->statusBar()->isVisible());
    const QLabel *status = statusLabelOf(*window);
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("Ready"));
    QVERIFY(status->isVisible());
    QVERIFY(window->statusBar()->isAncestorOf(status));
}

// Creates the application and runs all test slots of the class, including the sidebar tests, which
// are members of the same class.
QTEST_MAIN(MainWindowTest)
