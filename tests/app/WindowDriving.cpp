/*
 * Finds widgets in a window by object name, text or model role and acts on them the way a user
 * would, for tests that drive the whole window. The functions keep no state; each looks its widget
 * up anew in the window it is given. Where a row has to be acted on, it is first made current, and
 * then a key or a menu entry works on that current row. A failed QVERIFY or QFAIL returns from the
 * helper alone, so the calling test goes on to its next statement.
 */
#include "WindowDriving.h"

#include "MainWindowTest.h"
#include "domain/SessionRepository.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

QLineEdit *quickConnectFieldOf(const MainWindow &window)
{
    return window.findChild<QLineEdit *>(QStringLiteral("quickConnectEdit"));
}

QTreeWidget *recentListOf(const MainWindow &window)
{
    return window.findChild<QTreeWidget *>(QStringLiteral("recentSessionsList"));
}

void triggerMenuEntry(const MainWindow &window, const char *menu, const char *entry)
{
    QAction *action = menuEntry(window, QString::fromUtf8(menu), QString::fromUtf8(entry));
    QVERIFY2(action, entry);
    action->trigger();
}

void clickHomePageButton(const MainWindow &window, const char *text)
{
    const QWidget *home = window.findChild<QWidget *>(QStringLiteral("homePage"));
    QVERIFY(home);
    for (QPushButton *button : home->findChildren<QPushButton *>()) {
        // The text has to match exactly. The first match is clicked and ends the function, so
        // QFAIL is reached only when no button fits.
        if (button->text() == QString::fromUtf8(text))
            return button->click();
    }
    QFAIL(text);
}

std::unique_ptr<domain::SessionRepository> storeOnDisk()
{
    return std::make_unique<domain::SessionRepository>();
}

void openFromTree(const MainWindow &window, const QString &text)
{
    QTreeView *tree = sessionsTreeOf(window);
    const QModelIndex index = findTreeItem(tree, text);
    QVERIFY2(index.isValid(), qPrintable(text));
    tree->setCurrentIndex(index);
    QTest::keyClick(searchFieldOf(window), Qt::Key_Return);
}

void clickTabCloseButton(const MainWindow &window, int index)
{
    // tabButton() gives null for an index out of range or a tab without a close button; both end
    // in the failed check below.
    const QWidget *container = workspaceStripOf(window)->tabButton(index, QTabBar::RightSide);
    auto *button = container ? container->findChild<QToolButton *>() : nullptr;
    QVERIFY(button);
    button->click();
}

QModelIndex folderRowOf(const MainWindow &window, const QString &path)
{
    const QAbstractItemModel *model = sessionsTreeOf(window)->model();
    // Searches all levels from the first row and stops at one hit. The match is on the whole path,
    // so "User sessions/Lab" does not find "User sessions/Lab/Web".
    const QModelIndexList found = model->match(model->index(0, 0), MainWindow::FolderPathRole, path,
                                               1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

void editSession(const MainWindow &window, const QString &id)
{
    QTreeView *tree = sessionsTreeOf(window);
    const QAbstractItemModel *model = tree->model();
    const QModelIndexList found = model->match(model->index(0, 0), MainWindow::SessionIdRole, id, 1,
                                               Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY2(!found.isEmpty(), qPrintable(id));
    // The menu entry takes no id and works on the selected session, so the row has to be current
    // before it is triggered.
    tree->setCurrentIndex(found.first());
    triggerMenuEntry(window, "Sessions", "Edit Selected Session");
}
