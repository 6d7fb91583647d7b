/*
 * Tests a workspace strip, a QTabBar that repeats the tabs of the window's QTabWidget and carries
 * the close buttons. Each test builds its own window, adds pages named S1, S2 and so on after Home
 * at index 0, changes one of the two widgets and checks the other. A close goes either through a
 * tab's button, which holds its tab number in the property tabIndex, or through the strip's
 * tabCloseRequested signal. Most checks come straight after the action, without an event loop in
 * between, so objects given to deleteLater survive until deleteDeferred() runs.
 */
#include "MainWindowTest.h"

#include <QAbstractButton>
#include <QLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

QStringList stripTexts(const QTabBar *strip)
{
    QStringList texts;
    for (int i = 0; i < strip->count(); ++i)
        texts << strip->tabText(i);
    return texts;
}

QStringList workspaceTexts(const QTabWidget *tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// The tab's side widget is a container with the tool button inside it, so the button is looked up
// one level down. Null for a tab without a container, such as Home.
QToolButton *closeButton(const QTabBar *strip, int index)
{
    QWidget *container = strip->tabButton(index, QTabBar::RightSide);
    return container ? container->findChild<QToolButton *>() : nullptr;
}

// Destroys at once what deleteLater() has queued. A test function that never returns to an event
// loop would otherwise still see those objects as alive.
void deleteDeferred()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

void MainWindowTest::stripWithOnlyTheHomePage()
{
    const auto window = makeWindow();
    const QTabBar *strip = workspaceStripOf(*window);
    QCOMPARE(stripTexts(strip), QStringList({"Home"}));
    QCOMPARE(strip->currentIndex(), 0);
    QVERIFY(!strip->tabButton(0, QTabBar::RightSide));
    QVERIFY(!strip->tabButton(0, QTabBar::LeftSide));
    // Icons cannot be compared directly; equal cache keys mean that both tabs hold the same icon
    // data.
    QCOMPARE(strip->tabIcon(0).cacheKey(), workspaceTabsOf(*window)->tabIcon(0).cacheKey());
}

void MainWindowTest::stripMirrorsTheWorkspace()
{
    const auto window = makeWindow();
    addWorkspacePages(*window, 3);
    workspaceTabsOf(*window)->setTabText(2, QStringLiteral("SSH:renamed"));
    workspaceTabsOf(*window)->setCurrentIndex(2);
    // QTabWidget emits no signal when a tab's text changes, so the rename reaches the strip only
    // through an explicit rebuild.
    window->rebuildWorkspaceStripTabs();

    QCOMPARE(stripTexts(workspaceStripOf(*window)), workspaceTexts(workspaceTabsOf(*window)));
    QCOMPARE(workspaceStripOf(*window)->currentIndex(), 2);
}

void MainWindowTest::stripCloseButtons()
{
    // The window has to be shown here, as isVisible() below is true only when all the button's
    // parents are visible too.
    const auto window = makeShownWindow();
    QVERIFY(window);
    addWorkspacePages(*window, 3);
    const QTabBar *strip = workspaceStripOf(*window);
    QVERIFY(!strip->tabButton(0, QTabBar::RightSide));
    for (int i = 1; i < strip->count(); ++i) {
        const QWidget *container = strip->tabButton(i, QTabBar::RightSide);
        QVERIFY(container);
        // The size follows from the button and the margins: 14 + 8 on the right makes 22 wide, and
        // 14 + 1 above + 1 below makes 16 high.
        QCOMPARE(container->size(), QSize(22, 16));
        QCOMPARE(container->layout()->contentsMargins(), QMargins(0, 1, 8, 1));
        const QToolButton *button = closeButton(strip, i);
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("x"));
        QCOMPARE(button->size(), QSize(14, 14));
        QVERIFY(button->autoRaise());
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(button->property("tabIndex"), QVariant(i));
        QVERIFY(button->isVisible());
    }
}

// The expected current tab is the one at the closed index, or the last one left when that index is
// gone. With Home and three pages, closing index 3 leaves indexes 0 to 2, so S2 at index 2 becomes
// current.
void MainWindowTest::stripClosingATab_data()
{
    QTest::addColumn<bool>("throughButton");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("closed");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("newCurrent");

    for (const bool throughButton : {true, false}) {
        const char *how = throughButton ? "close button" : "close request";
        // The tab that moves into the closed tab's place, or the new last one, becomes current.
        QTest::addRow("%s: S1 current, S3 closed", how)
            << throughButton << 3 << 1 << 3 << QStringList{"Home", "S1", "S2"} << "S2";
        // S3 moves from index 3 to the closed index 2 and becomes current, although S1 was current
        // and is still there.
        QTest::addRow("%s: S1 current, S2 closed", how)
            << throughButton << 3 << 1 << 2 << QStringList{"Home", "S1", "S3"} << "S3";
        QTest::addRow("%s: the current last tab closed", how)
            << throughButton << 3 << 3 << 3 << QStringList{"Home", "S1", "S2"} << "S2";
        // Closing takes the selection away from Home as well: S2 slides into index 1 and is
        // selected.
        QTest::addRow("%s: Home current, S1 closed", how)
            << throughButton << 3 << 0 << 1 << QStringList{"Home", "S2", "S3"} << "S2";
    }
    // Index 1 is gone and only index 0 remains, so the selection falls back to Home.
    QTest::addRow("the only session tab closed")
        << true << 1 << 1 << 1 << QStringList{"Home"} << "Home";
}

void MainWindowTest::stripClosingATab()
{
    QFETCH(bool, throughButton);
    QFETCH(int, pages);
    QFETCH(int, current);
    QFETCH(int, closed);
    QFETCH(QStringList, remaining);
    QFETCH(QString, newCurrent);

    const auto window = makeWindow();
    addWorkspacePages(*window, pages);
    workspaceTabsOf(*window)->setCurrentIndex(current);

    QTabBar *strip = workspaceStripOf(*window);
    if (throughButton) {
        QToolButton *button = closeButton(strip, closed);
        QVERIFY(button);
        button->click();
    } else {
        // Emits the strip's own signal, so the close handler is reached without any button or its
        // stored number.
        emit strip->tabCloseRequested(closed);
    }

    QCOMPARE(workspaceTexts(workspaceTabsOf(*window)), remaining);
    QCOMPARE(stripTexts(strip), remaining);
    QCOMPARE(workspaceTabsOf(*window)->tabText(workspaceTabsOf(*window)->currentIndex()),
             newCurrent);
    QCOMPARE(strip->currentIndex(), workspaceTabsOf(*window)->currentIndex());
    // The buttons are renumbered with the tabs.
    for (int i = 1; i < strip->count(); ++i)
        QCOMPARE(closeButton(strip, i)->property("tabIndex"), QVariant(i));
}

// The index is a QVariant so that a row can also give a text or no value. For both, toInt() yields
// 0, which is Home's index. With Home and three pages the valid indexes are 0 to 3, so 4 is the
// first one past the end.
void MainWindowTest::stripHomeAndInvalidIndexesNeverClose_data()
{
    QTest::addColumn<bool>("throughButton");
    QTest::addColumn<QVariant>("index");

    QTest::newRow("button for Home") << true << QVariant(0);
    QTest::newRow("button with a negative index") << true << QVariant(-1);
    QTest::newRow("button with the tab count") << true << QVariant(4);
    QTest::newRow("button far out of range") << true << QVariant(99);
    QTest::newRow("button with a text") << true << QVariant(QStringLiteral("two"));
    QTest::newRow("button without an index") << true << QVariant();
    QTest::newRow("request for Home") << false << QVariant(0);
    QTest::newRow("request with a negative index") << false << QVariant(-1);
    QTest::newRow("request with the tab count") << false << QVariant(4);
}

void MainWindowTest::stripHomeAndInvalidIndexesNeverClose()
{
    QFETCH(bool, throughButton);
    QFETCH(QVariant, index);

    const auto window = makeWindow();
    addWorkspacePages(*window, 3);
    workspaceTabsOf(*window)->setCurrentIndex(2);
    if (throughButton) {
        QToolButton *button = closeButton(workspaceStripOf(*window), 2);
        // Overwrites the number on an otherwise working button. An invalid QVariant removes the
        // dynamic property, which gives the row without an index.
        button->setProperty("tabIndex", index);
        button->click();
    } else {
        emit workspaceStripOf(*window)->tabCloseRequested(index.toInt());
    }
    QCOMPARE(workspaceTexts(workspaceTabsOf(*window)), QStringList({"Home", "S1", "S2", "S3"}));
    QCOMPARE(stripTexts(workspaceStripOf(*window)), QStringList({"Home", "S1", "S2", "S3"}));
    // Tab 2 owns the clicked button and is current, so this also shows that the selection did not
    // move.
    QCOMPARE(workspaceTabsOf(*window)->currentIndex(), 2);
}

void MainWindowTest::stripClosedPageIsDestroyed()
{
    const auto window = makeWindow();
    addWorkspacePages(*window, 2);
    // A QPointer turns null when its object is destroyed, so it can be asked about a page that may
    // be gone. Taking a page out of a QTabWidget does not delete it by itself.
    QPointer<QWidget> closedPage = workspaceTabsOf(*window)->widget(1);
    QPointer<QWidget> keptPage = workspaceTabsOf(*window)->widget(2);
    closeButton(workspaceStripOf(*window), 1)->click();
    deleteDeferred();
    // Destroying the page is what ends the session that ran in it.
    QVERIFY(closedPage.isNull());
    QVERIFY(!keptPage.isNull());
    // The kept page moves from index 2 to index 1 as the same widget, not as a new one.
    QCOMPARE(workspaceTabsOf(*window)->widget(1), keptPage.data());
}

void MainWindowTest::stripSelectionFollowsBothWays()
{
    const auto window = makeWindow();
    addWorkspacePages(*window, 3);
    workspaceStripOf(*window)->setCurrentIndex(2);
    QCOMPARE(workspaceTabsOf(*window)->currentIndex(), 2);
    workspaceTabsOf(*window)->setCurrentIndex(3);
    QCOMPARE(workspaceStripOf(*window)->currentIndex(), 3);
    workspaceStripOf(*window)->setCurrentIndex(0);
    QCOMPARE(workspaceTabsOf(*window)->currentIndex(), 0);
}

void MainWindowTest::stripRebuildDoesNotEchoSelection()
{
    const auto window = makeWindow();
    addWorkspacePages(*window, 3);
    workspaceTabsOf(*window)->setCurrentIndex(2);
    // The spies start after the setup, so they count only what the rebuild emits. Removing and
    // adding tabs normally makes a QTabBar emit currentChanged, which would carry passing
    // selections over to the workspace.
    QSignalSpy stripChanges(workspaceStripOf(*window), &QTabBar::currentChanged);
    QSignalSpy workspaceChanges(workspaceTabsOf(*window), &QTabWidget::currentChanged);
    window->rebuildWorkspaceStripTabs();
    QCOMPARE(stripChanges.count(), 0);
    QCOMPARE(workspaceChanges.count(), 0);
    QCOMPARE(workspaceTabsOf(*window)->currentIndex(), 2);
    QCOMPARE(workspaceStripOf(*window)->currentIndex(), 2);
}

void MainWindowTest::stripRebuildReleasesReplacedButtons()
{
    const auto window = makeWindow();
    addWorkspacePages(*window, 3);
    // Clears buttons still queued for deletion from adding the pages, so that the starting count
    // holds only live ones.
    deleteDeferred();
    // The count is compared with an earlier one and not with 3, because a QTabBar has scroll
    // buttons of its own among its children.
    const int buttonsAfterOneRebuild =
        int(workspaceStripOf(*window)->findChildren<QAbstractButton *>().size());
    for (int i = 0; i < 5; ++i)
        window->rebuildWorkspaceStripTabs();
    // Replaced buttons may still be waiting for deletion. If they were kept instead, five rebuilds
    // with three closable tabs would leave 15 extra buttons.
    deleteDeferred();
    QCOMPARE(int(workspaceStripOf(*window)->findChildren<QAbstractButton *>().size()),
             buttonsAfterOneRebuild);
}
