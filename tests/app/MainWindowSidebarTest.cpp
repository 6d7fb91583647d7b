/*
 * Drives the sidebar of a shown window through its pinned and auto-hide modes and checks its
 * width, its page, its button and its hide timer after each step. Every test builds its own
 * window, switches the mode by clicking the toggle button and imitates hovering in two steps: the
 * cursor moves first, then an enter or leave event is sent. Both parts count, because a leave
 * event alone does not say where the pointer went. The macros hold the two complete layouts, so a
 * test gives at most the expected width.
 */
#include "MainWindowTest.h"

#include <QAction>
#include <QCursor>
#include <QEnterEvent>
#include <QIcon>
#include <QImage>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

const QString kPinnedTip = QStringLiteral("Sidebar: Pinned (click to auto-hide)");
const QString kAutoHideTip = QStringLiteral("Sidebar: Auto-hide (hover to open, click to pin)");

// The pointer really moves (the platform reports the move to the window); the enter and leave
// events are then sent explicitly, so that the test does not depend on how the platform
// synthesises them.
void movePointerTo(const QWidget *widget)
{
    // QCursor works in screen coordinates, hence the mapping of the centre. The event loop runs
    // once so that the platform's own move is handled before any event the caller sends next.
    QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
    QCoreApplication::processEvents();
}

void sendEnter(QWidget *widget)
{
    // The event is delivered synchronously, so the window has already reacted when this returns
    // and the event may live on the stack.
    const QPointF local(2, 2);
    QEnterEvent event(local, local, widget->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(widget, &event);
}

void sendLeave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

void pointerEnters(QWidget *widget)
{
    movePointerTo(widget);
    sendEnter(widget);
}

void pointerLeaves(QWidget *left, const QWidget *destination)
{
    // The order matters: a leave event carries no position, so whoever handles it can learn the
    // destination only from the cursor, which must be there already.
    movePointerTo(destination);
    sendLeave(left);
}

// The timer that closes the auto-hidden sidebar after the pointer left it.
QTimer *hideTimerOf(const MainWindow &window)
{
    return window.findChild<QTimer *>(QStringLiteral("sidebarHideTimer"));
}

// The auto-hide mode, as the View menu shows it.
bool autoHides(const MainWindow &window)
{
    const QAction *entry =
        menuEntry(window, QStringLiteral("View"), QStringLiteral("Auto-hide Sidebar"));
    // A missing entry reads as false, so only a true result also proves that the entry exists.
    return entry && entry->isChecked();
}

} // namespace

// Checks shared by the sidebar tests, as macros so that a failure names the test's line.
#define VERIFY_EXPANDED(window, width)                                                             \
    do {                                                                                           \
        QCOMPARE(mainSplitterOf(*(window))->sizes().value(0), (width));                            \
        QVERIFY(sidebarTabsOf(*(window))->findChild<QStackedWidget *>()->isVisible());             \
        QCOMPARE(sidebarTabsOf(*(window))->minimumWidth(), 220);                                   \
        QCOMPARE(sidebarTabsOf(*(window))->maximumWidth(), QWIDGETSIZE_MAX);                       \
        QCOMPARE(sessionsTreeOf(*(window))->minimumWidth(), 220);                                  \
    } while (false)

// Minimum and maximum are both 30, which also keeps the splitter handle from widening a collapsed
// sidebar. The tree's minimum drops from 220 to 0 with it. As a macro, a failed comparison returns
// from the test itself, where a helper function would only return from the helper.
#define VERIFY_COLLAPSED(window)                                                                   \
    do {                                                                                           \
        QCOMPARE(mainSplitterOf(*(window))->sizes().value(0), 30);                                 \
        QVERIFY(!sidebarTabsOf(*(window))->findChild<QStackedWidget *>()->isVisible());            \
        QCOMPARE(sidebarTabsOf(*(window))->minimumWidth(), 30);                                    \
        QCOMPARE(sidebarTabsOf(*(window))->maximumWidth(), 30);                                    \
        QCOMPARE(sessionsTreeOf(*(window))->minimumWidth(), 0);                                    \
    } while (false)

// The button is centred across the tab bar and sits 6 pixels below its top. A bar 30 wide with a
// button 24 wide gives x = (30 - 24) / 2 = 3; a bar narrower than the button gives 0 instead of a
// negative position.
#define VERIFY_BUTTON_PLACED(window)                                                               \
    do {                                                                                           \
        const QTabBar *bar = sidebarTabsOf(*(window))->tabBar();                                   \
        const QToolButton *button = sidebarToggleOf(*(window));                                    \
        QCOMPARE(button->parentWidget(), bar);                                                     \
        QCOMPARE(button->pos(), QPoint(qMax(0, (bar->width() - button->width()) / 2), 6));         \
        QVERIFY(button->isVisible());                                                              \
    } while (false)

// Returns a window in auto-hide mode with the sidebar open and the pointer on the button, or null
// when the window was not exposed, so callers check it first. The click has to precede the enter
// event, since hovering does nothing while the sidebar is pinned.
std::unique_ptr<MainWindow> MainWindowTest::makeOpenAutoHideWindow()
{
    auto window = makeShownWindow();
    if (window) {
        QTest::mouseClick(sidebarToggleOf(*window), Qt::LeftButton);
        pointerEnters(sidebarToggleOf(*window));
    }
    return window;
}

// Fixes the starting state the other tests build on: pinned at 240, so that a single click leads
// to auto-hide.
void MainWindowTest::sidebarStartsPinned()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QVERIFY(!autoHides(*window));
    VERIFY_EXPANDED(window, 240);
    VERIFY_BUTTON_PLACED(window);
    QCOMPARE(sidebarToggleOf(*window)->text(), QStringLiteral("<<"));
    QCOMPARE(sidebarToggleOf(*window)->toolTip(), kPinnedTip);
    QVERIFY(sidebarToggleOf(*window)->icon().isNull());
    QCOMPARE(hideTimerOf(*window)->interval(), 650);
    QVERIFY(hideTimerOf(*window)->isSingleShot());
}

void MainWindowTest::sidebarToggleCollapsesAndPins()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QToolButton *toggle = sidebarToggleOf(*window);
    movePointerTo(toggle);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(autoHides(*window));
    // Although the pointer is on the button, the sidebar opens only when it enters it anew.
    QCoreApplication::processEvents();
    VERIFY_COLLAPSED(window);
    VERIFY_BUTTON_PLACED(window);
    QCOMPARE(toggle->text(), QStringLiteral(">>"));
    QCOMPARE(toggle->toolTip(), kAutoHideTip);

    // The second click goes from collapsed straight to pinned, without a hover in between, and
    // must bring back the 240 from before.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!autoHides(*window));
    VERIFY_EXPANDED(window, 240);
    VERIFY_BUTTON_PLACED(window);
    QCOMPARE(toggle->text(), QStringLiteral("<<"));
    QCOMPARE(toggle->toolTip(), kPinnedTip);
}

void MainWindowTest::sidebarOpensWhenThePointerEntersTheButton()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QToolButton *toggle = sidebarToggleOf(*window);
    QTest::mouseClick(toggle, Qt::LeftButton);
    pointerEnters(toggle);

    VERIFY_EXPANDED(window, 240);
    VERIFY_BUTTON_PLACED(window);
    QVERIFY(toggle->text().isEmpty());
    QCOMPARE(toggle->iconSize(), QSize(16, 16));
    // The size is compared before the pixels: at a higher device pixel ratio the image could be
    // larger, and the coordinates below would hit other spots. The transparent corner shows that
    // the icon has no filled background.
    const QImage pin = toggle->icon().pixmap(16, 16).toImage();
    QCOMPARE(pin.size(), QSize(16, 16));
    QCOMPARE(pin.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(pin.pixelColor(8, 12), QColor(58, 96, 148)); // the needle
    QCOMPARE(pin.pixelColor(8, 3), QColor(58, 96, 148));  // the head
}

void MainWindowTest::sidebarStaysOpenWhileThePointerIsOnIt()
{
    const auto window = makeOpenAutoHideWindow();
    QVERIFY(window);
    QToolButton *toggle = sidebarToggleOf(*window);

    // From the button onto the sidebar.
    pointerLeaves(toggle, sessionsTreeOf(*window));
    QCOMPARE(toggle->text(), QStringLiteral(">>"));
    QVERIFY(toggle->icon().isNull());
    QVERIFY(!hideTimerOf(*window)->isActive());
    sendEnter(sidebarTabsOf(*window));
    QVERIFY(!hideTimerOf(*window)->isActive());

    // A time-out that finds the pointer on the sidebar leaves it open.
    QTimer *hideTimer = hideTimerOf(*window);
    // Started by hand, because with the pointer on the sidebar no event starts it. A single-shot
    // timer becomes inactive in the same event that reports its time-out, so once the wait ends
    // the time-out has been handled.
    hideTimer->start();
    QTRY_VERIFY(!hideTimer->isActive());
    VERIFY_EXPANDED(window, 240);
    movePointerTo(toggle);
    hideTimer->start();
    QTRY_VERIFY(!hideTimer->isActive());
    VERIFY_EXPANDED(window, 240);
}

void MainWindowTest::sidebarClosesAfterThePointerLeft()
{
    const auto window = makeOpenAutoHideWindow();
    QVERIFY(window);
    QToolButton *toggle = sidebarToggleOf(*window);
    pointerLeaves(toggle, sessionsTreeOf(*window));
    sendEnter(sidebarTabsOf(*window));

    pointerLeaves(sidebarTabsOf(*window), workspaceTabsOf(*window));
    QVERIFY(hideTimerOf(*window)->isActive());
    QCOMPARE(hideTimerOf(*window)->interval(), 650);
    // Nothing since the leave event has run the event loop, so the timer cannot have fired yet and
    // the sidebar must still be fully open.
    VERIFY_EXPANDED(window, 240);
    QTRY_COMPARE(mainSplitterOf(*window)->sizes().value(0), 30);
    VERIFY_COLLAPSED(window);
    VERIFY_BUTTON_PLACED(window);
    QCOMPARE(toggle->text(), QStringLiteral(">>"));

    // Leaving the button itself for the workspace closes it as well.
    pointerEnters(toggle);
    pointerLeaves(toggle, workspaceTabsOf(*window));
    QVERIFY(hideTimerOf(*window)->isActive());
    QTRY_COMPARE(mainSplitterOf(*window)->sizes().value(0), 30);
}

void MainWindowTest::sidebarComingBackInTimeKeepsItOpen()
{
    const auto window = makeOpenAutoHideWindow();
    QVERIFY(window);
    QToolButton *toggle = sidebarToggleOf(*window);
    pointerLeaves(toggle, workspaceTabsOf(*window));
    QVERIFY(hideTimerOf(*window)->isActive());

    movePointerTo(sessionsTreeOf(*window));
    // The cursor is over the tree, but the event goes to the tab widget around it, as Qt also
    // sends enter events to the ancestors of the widget under the pointer.
    sendEnter(sidebarTabsOf(*window));
    QVERIFY(!hideTimerOf(*window)->isActive());
    VERIFY_EXPANDED(window, 240);

    // Back onto the button, after leaving once more.
    pointerLeaves(sidebarTabsOf(*window), workspaceTabsOf(*window));
    QVERIFY(hideTimerOf(*window)->isActive());
    pointerEnters(toggle);
    QVERIFY(!hideTimerOf(*window)->isActive());
    VERIFY_EXPANDED(window, 240);
}

void MainWindowTest::sidebarCollapsedTabsDoNotOpenIt()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTest::mouseClick(sidebarToggleOf(*window), Qt::LeftButton);
    // The tab widget also gets enter events while the sidebar is open, where they stop the timer.
    // While collapsed the same event must change nothing.
    movePointerTo(sidebarTabsOf(*window)->tabBar());
    sendEnter(sidebarTabsOf(*window));
    VERIFY_COLLAPSED(window);
    QCOMPARE(sidebarToggleOf(*window)->text(), QStringLiteral(">>"));
}

void MainWindowTest::sidebarPinnedModeIgnoresHover()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QToolButton *toggle = sidebarToggleOf(*window);
    pointerEnters(toggle);
    QCOMPARE(toggle->text(), QStringLiteral("<<"));
    QVERIFY(toggle->icon().isNull());
    pointerLeaves(toggle, workspaceTabsOf(*window));
    // The pointer is now over the workspace, where a leave event would start the timer in
    // auto-hide mode; pinned, neither of the two may do so.
    sendLeave(sidebarTabsOf(*window));
    QVERIFY(!hideTimerOf(*window)->isActive());
    VERIFY_EXPANDED(window, 240);
}

void MainWindowTest::sidebarRemembersTheSplitterWidth()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QToolButton *toggle = sidebarToggleOf(*window);
    // As if the user had dragged the splitter handle while pinned.
    mainSplitterOf(*window)->setSizes({320, 1000});
    // The sizes passed add up to 1320, not to the splitter's real width, so the splitter shares
    // out the difference. This makes sure that the sidebar got exactly 320 before the test relies
    // on it.
    QCOMPARE(mainSplitterOf(*window)->sizes().value(0), 320);

    QTest::mouseClick(toggle, Qt::LeftButton);
    VERIFY_COLLAPSED(window);
    pointerEnters(toggle);
    VERIFY_EXPANDED(window, 320);

    // Clicking while it is open pins it at that width.
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The click leads from open to pinned without collapsing. The timer must be idle, as one still
    // running would time out in pinned mode.
    QVERIFY(!autoHides(*window));
    QVERIFY(!hideTimerOf(*window)->isActive());
    VERIFY_EXPANDED(window, 320);
    QCOMPARE(toggle->text(), QStringLiteral("<<"));

    // Switching again from a pinned width keeps using it.
    QTest::mouseClick(toggle, Qt::LeftButton);
    // Two clicks with no hover between them: the width restored must be the 320 from before the
    // collapse, not the 30 of the collapsed sidebar.
    QTest::mouseClick(toggle, Qt::LeftButton);
    VERIFY_EXPANDED(window, 320);
}

void MainWindowTest::sidebarButtonStaysCentredOnResize()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    window->resize(900, 600);
    QTRY_COMPARE(window->size(), QSize(900, 600));
    VERIFY_BUTTON_PLACED(window);
    window->resize(1600, 1000);
    QTRY_COMPARE(window->size(), QSize(1600, 1000));
    VERIFY_BUTTON_PLACED(window);
    // The last resize happens while collapsed, to show that the sidebar keeps its 30 pixels and
    // gets none of the changed width.
    QTest::mouseClick(sidebarToggleOf(*window), Qt::LeftButton);
    window->resize(1000, 700);
    QTRY_COMPARE(window->size(), QSize(1000, 700));
    VERIFY_BUTTON_PLACED(window);
    VERIFY_COLLAPSED(window);
}
