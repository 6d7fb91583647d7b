#include "MainWindowTest.h"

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
    QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
    QCoreApplication::processEvents();
}

void sendEnter(QWidget *widget)
{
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
    movePointerTo(destination);
    sendLeave(left);
}

} // namespace

// Checks shared by the sidebar tests, as macros so that a failure names the test's line.
#define VERIFY_EXPANDED(window, width)                                                             \
    do {                                                                                           \
        QCOMPARE((window)->mainSplitter->sizes().value(0), (width));                               \
        QVERIFY((window)->sidebarTabs->findChild<QStackedWidget *>()->isVisible());                \
        QCOMPARE((window)->sidebarTabs->minimumWidth(), 220);                                      \
        QCOMPARE((window)->sidebarTabs->maximumWidth(), QWIDGETSIZE_MAX);                          \
        QCOMPARE((window)->sessionsTree->minimumWidth(), 220);                                     \
    } while (false)

#define VERIFY_COLLAPSED(window)                                                                   \
    do {                                                                                           \
        QCOMPARE((window)->mainSplitter->sizes().value(0), 30);                                    \
        QVERIFY(!(window)->sidebarTabs->findChild<QStackedWidget *>()->isVisible());               \
        QCOMPARE((window)->sidebarTabs->minimumWidth(), 30);                                       \
        QCOMPARE((window)->sidebarTabs->maximumWidth(), 30);                                       \
        QCOMPARE((window)->sessionsTree->minimumWidth(), 0);                                       \
    } while (false)

#define VERIFY_BUTTON_PLACED(window)                                                               \
    do {                                                                                           \
        const QTabBar *bar = (window)->sidebarTabs->tabBar();                                      \
        const QToolButton *button = (window)->sidebarToggleButton;                                 \
        QCOMPARE(button->parentWidget(), bar);                                                     \
        QCOMPARE(button->pos(), QPoint(qMax(0, (bar->width() - button->width()) / 2), 6));         \
        QVERIFY(button->isVisible());                                                              \
    } while (false)

std::unique_ptr<MainWindow> MainWindowTest::makeOpenAutoHideWindow()
{
    auto window = makeShownWindow();
    if (window) {
        QTest::mouseClick(window->sidebarToggleButton, Qt::LeftButton);
        pointerEnters(window->sidebarToggleButton);
    }
    return window;
}

void MainWindowTest::sidebarStartsPinned()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QVERIFY(!window->sidebarAutoHide);
    VERIFY_EXPANDED(window, 240);
    VERIFY_BUTTON_PLACED(window);
    QCOMPARE(window->sidebarToggleButton->text(), QStringLiteral("<<"));
    QCOMPARE(window->sidebarToggleButton->toolTip(), kPinnedTip);
    QVERIFY(window->sidebarToggleButton->icon().isNull());
    QCOMPARE(window->sidebarHideTimer->interval(), 650);
    QVERIFY(window->sidebarHideTimer->isSingleShot());
}

void MainWindowTest::sidebarToggleCollapsesAndPins()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QToolButton *toggle = window->sidebarToggleButton;
    movePointerTo(toggle);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(window->sidebarAutoHide);
    // Although the pointer is on the button, the sidebar opens only when it enters it anew.
    QCoreApplication::processEvents();
    VERIFY_COLLAPSED(window);
    VERIFY_BUTTON_PLACED(window);
    QCOMPARE(toggle->text(), QStringLiteral(">>"));
    QCOMPARE(toggle->toolTip(), kAutoHideTip);

    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!window->sidebarAutoHide);
    VERIFY_EXPANDED(window, 240);
    VERIFY_BUTTON_PLACED(window);
    QCOMPARE(toggle->text(), QStringLiteral("<<"));
    QCOMPARE(toggle->toolTip(), kPinnedTip);
}

void MainWindowTest::sidebarOpensWhenThePointerEntersTheButton()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QToolButton *toggle = window->sidebarToggleButton;
    QTest::mouseClick(toggle, Qt::LeftButton);
    pointerEnters(toggle);

    VERIFY_EXPANDED(window, 240);
    VERIFY_BUTTON_PLACED(window);
    QVERIFY(toggle->text().isEmpty());
    QCOMPARE(toggle->iconSize(), QSize(16, 16));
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
    QToolButton *toggle = window->sidebarToggleButton;

    // From the button onto the sidebar.
    pointerLeaves(toggle, window->sessionsTree);
    QCOMPARE(toggle->text(), QStringLiteral(">>"));
    QVERIFY(toggle->icon().isNull());
    QVERIFY(!window->sidebarHideTimer->isActive());
    sendEnter(window->sidebarTabs);
    QVERIFY(!window->sidebarHideTimer->isActive());

    // A time-out that finds the pointer on the sidebar leaves it open.
    window->hideFloatingSidebar();
    VERIFY_EXPANDED(window, 240);
    movePointerTo(toggle);
    window->hideFloatingSidebar();
    VERIFY_EXPANDED(window, 240);
}

void MainWindowTest::sidebarClosesAfterThePointerLeft()
{
    const auto window = makeOpenAutoHideWindow();
    QVERIFY(window);
    QToolButton *toggle = window->sidebarToggleButton;
    pointerLeaves(toggle, window->sessionsTree);
    sendEnter(window->sidebarTabs);

    pointerLeaves(window->sidebarTabs, window->workspaceTabs);
    QVERIFY(window->sidebarHideTimer->isActive());
    QCOMPARE(window->sidebarHideTimer->interval(), 650);
    VERIFY_EXPANDED(window, 240);
    QTRY_COMPARE(window->mainSplitter->sizes().value(0), 30);
    VERIFY_COLLAPSED(window);
    VERIFY_BUTTON_PLACED(window);
    QCOMPARE(toggle->text(), QStringLiteral(">>"));

    // Leaving the button itself for the workspace closes it as well.
    pointerEnters(toggle);
    pointerLeaves(toggle, window->workspaceTabs);
    QVERIFY(window->sidebarHideTimer->isActive());
    QTRY_COMPARE(window->mainSplitter->sizes().value(0), 30);
}

void MainWindowTest::sidebarComingBackInTimeKeepsItOpen()
{
    const auto window = makeOpenAutoHideWindow();
    QVERIFY(window);
    QToolButton *toggle = window->sidebarToggleButton;
    pointerLeaves(toggle, window->workspaceTabs);
    QVERIFY(window->sidebarHideTimer->isActive());

    movePointerTo(window->sessionsTree);
    sendEnter(window->sidebarTabs);
    QVERIFY(!window->sidebarHideTimer->isActive());
    VERIFY_EXPANDED(window, 240);

    // Back onto the button, after leaving once more.
    pointerLeaves(window->sidebarTabs, window->workspaceTabs);
    QVERIFY(window->sidebarHideTimer->isActive());
    pointerEnters(toggle);
    QVERIFY(!window->sidebarHideTimer->isActive());
    VERIFY_EXPANDED(window, 240);
}

void MainWindowTest::sidebarCollapsedTabsDoNotOpenIt()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTest::mouseClick(window->sidebarToggleButton, Qt::LeftButton);
    movePointerTo(window->sidebarTabs->tabBar());
    sendEnter(window->sidebarTabs);
    VERIFY_COLLAPSED(window);
    QCOMPARE(window->sidebarToggleButton->text(), QStringLiteral(">>"));
}

void MainWindowTest::sidebarPinnedModeIgnoresHover()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QToolButton *toggle = window->sidebarToggleButton;
    pointerEnters(toggle);
    QCOMPARE(toggle->text(), QStringLiteral("<<"));
    QVERIFY(toggle->icon().isNull());
    pointerLeaves(toggle, window->workspaceTabs);
    sendLeave(window->sidebarTabs);
    QVERIFY(!window->sidebarHideTimer->isActive());
    VERIFY_EXPANDED(window, 240);
}

void MainWindowTest::sidebarRemembersTheSplitterWidth()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    QToolButton *toggle = window->sidebarToggleButton;
    // As if the user had dragged the splitter handle while pinned.
    window->mainSplitter->setSizes({320, 1000});
    QCOMPARE(window->mainSplitter->sizes().value(0), 320);

    QTest::mouseClick(toggle, Qt::LeftButton);
    VERIFY_COLLAPSED(window);
    pointerEnters(toggle);
    VERIFY_EXPANDED(window, 320);

    // Clicking while it is open pins it at that width.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!window->sidebarAutoHide);
    QVERIFY(!window->sidebarHideTimer->isActive());
    VERIFY_EXPANDED(window, 320);
    QCOMPARE(toggle->text(), QStringLiteral("<<"));

    // Switching again from a pinned width keeps using it.
    QTest::mouseClick(toggle, Qt::LeftButton);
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
    QTest::mouseClick(window->sidebarToggleButton, Qt::LeftButton);
    window->resize(1000, 700);
    QTRY_COMPARE(window->size(), QSize(1000, 700));
    VERIFY_BUTTON_PLACED(window);
    VERIFY_COLLAPSED(window);
}
