/*
 * Types into the session search field and checks which rows stay, which one becomes current, which
 * folders are open and where the focus goes. The tests start from the same four stored profiles,
 * written before the window is made so that its first load has them. A changed query filters the
 * tree, and the tests read the result through the tree's model and expansion state. Later tests
 * change the store or close folders to see that a search and the folders' state survive it.
 */
#include "MainWindowTest.h"
#include "WindowDriving.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <qtermwidget.h>

using domain::SessionKind;
using domain::SessionProfile;

namespace {

// The texts of the rows the view shows below index, depth first, folders included.
QStringList visibleTexts(const QModelIndex &index)
{
    QStringList texts;
    // An invalid index has a null model; the check in the loop turns that into an empty list
    // instead of a crash.
    const QAbstractItemModel *model = index.model();
    for (int row = 0; model && row < model->rowCount(index); ++row) {
        const QModelIndex child = model->index(row, 0, index);
        texts << child.data().toString();
        texts << visibleTexts(child);
    }
    return texts;
}

// Shown, with every ancestor expanded: the row is really on screen.
bool reachable(const QTreeView *tree, const QModelIndex &index)
{
    if (!index.isValid())
        return false;
    // The walk starts at the parent, so a folder that is itself closed still counts as reachable.
    // The parent of the top row is invalid, which ends the loop.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        if (!tree->isExpanded(up))
            return false;
    }
    return true;
}

} // namespace

// Spreads distinct words over names, hosts, user names and folders, so that queries can hit them
// separately or together. The row lists in searchFilter_data depend on these profiles and have to
// change with them.
void MainWindowTest::storeSearchProfiles()
{
    SessionProfile prod = makeProfile(QStringLiteral("p1"), QStringLiteral("Production DB"),
                                      QStringLiteral("User sessions/Servers/Prod"));
    prod.host = QStringLiteral("db1.example.com");
    prod.auth.username = QStringLiteral("postgres");
    storeProfile(prod);
    SessionProfile staging = makeProfile(QStringLiteral("p2"), QStringLiteral("Staging DB"),
                                         QStringLiteral("User sessions/Servers/Staging"));
    staging.host = QStringLiteral("db2.internal");
    storeProfile(staging);
    SessionProfile cv = makeProfile(QStringLiteral("p3"), QString::fromUtf8("Résumé box"),
                                    QStringLiteral("User sessions/Personal"), SessionKind::Vnc);
    cv.host = QStringLiteral("cv.local");
    cv.auth.username = QStringLiteral("anna");
    storeProfile(cv);
    SessionProfile web = makeProfile(QStringLiteral("p4"), QStringLiteral("web"), kRootFolder());
    web.host = QStringLiteral("web.example.com");
    web.auth.username = QStringLiteral("deploy");
    storeProfile(web);
}

// Each row gives a query, the rows expected below the root and the session expected to be current.
// Where several sessions match, the first in tree order is expected.
void MainWindowTest::searchFilter_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("visible"); // below the root, depth first
    QTest::addColumn<QString>("selected");    // empty: nothing

    const QString resume = QString::fromUtf8("Résumé box");
    QTest::newRow("empty shows all")
        << "" << QStringList{"Personal",      resume,    "Servers",    "Prod",
                             "Production DB", "Staging", "Staging DB", "web"}
        << "";
    QTest::newRow("name, two matches, folders kept")
        << "db" << QStringList{"Servers", "Prod", "Production DB", "Staging", "Staging DB"}
        << "Production DB";
    QTest::newRow("case ignored") << "PRODUCTION" << QStringList{"Servers", "Prod", "Production DB"}
                                  << "Production DB";
    QTest::newRow("accents ignored in the name")
        << "resume" << QStringList{"Personal", resume} << resume;
    QTest::newRow("accents ignored in the query")
        << QString::fromUtf8("RÉSUMÉ") << QStringList{"Personal", resume} << resume;
    QTest::newRow("host") << "example.com" << QStringList{"Servers", "Prod", "Production DB", "web"}
                          << "Production DB";
    QTest::newRow("user name") << "postgres" << QStringList{"Servers", "Prod", "Production DB"}
                               << "Production DB";
    QTest::newRow("folder name shows its sessions")
        << "staging" << QStringList{"Servers", "Staging", "Staging DB"} << "Staging DB";
    // Neither session has this word in its name or host; both match through their folder path, as
    // in User sessions/Servers/Prod.
    QTest::newRow("parent folder shows everything below")
        << "servers" << QStringList{"Servers", "Prod", "Production DB", "Staging", "Staging DB"}
        << "Production DB";
    // Both sessions match db, but only the host db2.internal also has internal, so Production DB
    // drops out.
    QTest::newRow("every word must match")
        << "db internal" << QStringList{"Servers", "Staging", "Staging DB"} << "Staging DB";
    // anna is the user name and personal comes from the folder, so the words need not be in the
    // same field.
    QTest::newRow("words across fields")
        << "anna personal" << QStringList{"Personal", resume} << resume;
    QTest::newRow("no match hides everything") << "nowhere" << QStringList{} << "";
    QTest::newRow("blanks only is no filter")
        << "   " << QStringList{"Personal",      resume,    "Servers",    "Prod",
                                "Production DB", "Staging", "Staging DB", "web"}
        << "";
}

// Types one query and checks the rows, then that they are on screen, then the selection. Two
// folders are closed first, so the search has something to open.
void MainWindowTest::searchFilter()
{
    QFETCH(QString, query);
    QFETCH(QStringList, visible);
    QFETCH(QString, selected);
    storeSearchProfiles();
    const auto window = makeShownWindow();
    QVERIFY(window);
    // Matches inside collapsed folders are found too.
    sessionsTreeOf(*window)->collapse(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("Servers")));
    sessionsTreeOf(*window)->collapse(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("Personal")));

    // The keys arrive one by one, so the field passes through partial texts. No wait follows: the
    // filter must have taken effect when keyClicks returns.
    QTest::keyClicks(searchFieldOf(*window), query);
    QCOMPARE(searchFieldOf(*window)->text(), query);
    const QModelIndex root = sessionsTreeOf(*window)->model()->index(0, 0);
    QCOMPARE(root.data().toString(), kRootFolder());
    QCOMPARE(visibleTexts(root), visible);
    // Without a real query nothing has to open, and the two folders closed above may hide their
    // rows.
    if (!query.trimmed().isEmpty()) {
        for (const QString &text : visible)
            QVERIFY2(
                reachable(sessionsTreeOf(*window), findTreeItem(sessionsTreeOf(*window), text)),
                qPrintable(text));
    }
    if (!selected.isEmpty()) {
        QVERIFY(sessionsTreeOf(*window)->currentIndex().isValid());
        QCOMPARE(sessionsTreeOf(*window)->currentIndex().data().toString(), selected);
    } else if (!query.trimmed().isEmpty()) {
        QVERIFY(sessionsTreeOf(*window)->selectionModel()->selectedIndexes().isEmpty());
    }
}

// Works from within the search field: Return or Enter opens the current match, Down moves it,
// Escape empties the field. The tab counts add up through the test, starting from the home page
// alone at index 0.
void MainWindowTest::searchEnterOpensEscapeClears()
{
    storeSearchProfiles();
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTest::keyClicks(searchFieldOf(*window), QStringLiteral("resu"));
    QTest::keyClick(searchFieldOf(*window), Qt::Key_Return);
    QCOMPARE(workspaceTabsOf(*window)->count(), 2);
    QCOMPARE(workspaceTabsOf(*window)->tabText(1), QString::fromUtf8("VNC:Résumé box"));

    // Down moves to the next match without leaving the field; Enter opens that one.
    searchFieldOf(*window)->clear();
    QTest::keyClicks(searchFieldOf(*window), QStringLiteral("example"));
    // Neither name contains example; the matches are the hosts db1.example.com and
    // web.example.com, in tree order.
    QCOMPARE(sessionsTreeOf(*window)->currentIndex().data().toString(),
             QStringLiteral("Production DB"));
    QTest::keyClick(searchFieldOf(*window), Qt::Key_Down);
    QCOMPARE(sessionsTreeOf(*window)->currentIndex().data().toString(), QStringLiteral("web"));
    // Key_Enter is the keypad's key and Key_Return the main one; Qt reports them apart, so both
    // are tried.
    QTest::keyClick(searchFieldOf(*window), Qt::Key_Enter);
    QCOMPARE(workspaceTabsOf(*window)->count(), 3);
    QCOMPARE(workspaceTabsOf(*window)->tabText(2), QStringLiteral("SSH:web"));

    // Enter with no match opens nothing.
    searchFieldOf(*window)->clear();
    QTest::keyClicks(searchFieldOf(*window), QStringLiteral("nowhere"));
    QTest::keyClick(searchFieldOf(*window), Qt::Key_Return);
    QCOMPARE(workspaceTabsOf(*window)->count(), 3);

    QTest::keyClick(searchFieldOf(*window), Qt::Key_Escape);
    QVERIFY(searchFieldOf(*window)->text().isEmpty());
    // Four folders and four sessions are back; the root is not counted.
    QCOMPARE(visibleTexts(sessionsTreeOf(*window)->model()->index(0, 0)).size(), 8);
}

void MainWindowTest::searchTypingInTheTreeAndCtrlF()
{
    storeSearchProfiles();
    const auto window = makeShownWindow();
    QVERIFY(window);
    // hasFocus() is false in an inactive window, so the focus checks below need this wait first.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // Typing while the tree has the focus filters.
    sessionsTreeOf(*window)->setFocus();
    QTRY_VERIFY(sessionsTreeOf(*window)->hasFocus());
    // The keys are sent to the tree, so the tree has to hand all four over for the field to read
    // stag.
    QTest::keyClicks(sessionsTreeOf(*window), QStringLiteral("stag"));
    QCOMPARE(searchFieldOf(*window)->text(), QStringLiteral("stag"));
    QVERIFY(searchFieldOf(*window)->hasFocus());
    QCOMPARE(sessionsTreeOf(*window)->currentIndex().data().toString(),
             QStringLiteral("Staging DB"));
    // Esc clears and gives the tree the focus back; Enter in the tree opens the current session.
    QTest::keyClick(searchFieldOf(*window), Qt::Key_Escape);
    QVERIFY(searchFieldOf(*window)->text().isEmpty());
    QVERIFY(sessionsTreeOf(*window)->hasFocus());
    // Clearing the filter leaves Staging DB current, so Return in the tree opens that session.
    QTest::keyClick(sessionsTreeOf(*window), Qt::Key_Return);
    QCOMPARE(workspaceTabsOf(*window)->count(), 2);
    QCOMPARE(workspaceTabsOf(*window)->tabText(1), QStringLiteral("SSH:Staging DB"));

    // Ctrl+F from the tree and from the home page goes to the field.
    workspaceTabsOf(*window)->setCurrentIndex(0);
    sessionsTreeOf(*window)->setFocus();
    QTRY_VERIFY(sessionsTreeOf(*window)->hasFocus());
    QTest::keyClick(sessionsTreeOf(*window), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(searchFieldOf(*window)->hasFocus());
    QWidget *home = workspaceTabsOf(*window)->widget(0);
    home->setFocusPolicy(Qt::StrongFocus);
    home->setFocus();
    QTRY_VERIFY(home->hasFocus());
    QTest::keyClick(home, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(searchFieldOf(*window)->hasFocus());

    // In a terminal Ctrl+F stays the terminal's.
    clickHomePageButton(*window, "Start local terminal");
    auto *terminal = qobject_cast<QTermWidget *>(workspaceTabsOf(*window)->currentWidget());
    QVERIFY(terminal);
    // A QTermWidget may pass its focus to a child; the key must go to the widget that really gets
    // it, or to the terminal itself if it has no proxy.
    QWidget *display = terminal->focusProxy() ? terminal->focusProxy() : terminal;
    display->setFocus();
    QTRY_VERIFY(display->hasFocus());
    QTest::keyClick(display, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!searchFieldOf(*window)->hasFocus());
    QVERIFY(display->hasFocus());
}

void MainWindowTest::searchSurvivesARebuild()
{
    storeSearchProfiles();
    const auto window = makeWindow();
    searchFieldOf(*window)->setText(QStringLiteral("db"));
    // A change of the store reaches the tree; the filter still holds for the new rows.
    storeProfile(makeProfile(QStringLiteral("p5"), QStringLiteral("Reports DB"), kRootFolder()));
    // The window sees the file another program wrote.
    QTRY_VERIFY_WITH_TIMEOUT(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("Reports DB")).isValid(), 15000);
    // Reports DB lies at the root and comes after the folder Servers. Personal and web are still
    // hidden, so the filter holds for old and new rows alike.
    QCOMPARE(
        visibleTexts(sessionsTreeOf(*window)->model()->index(0, 0)),
        QStringList({"Servers", "Prod", "Production DB", "Staging", "Staging DB", "Reports DB"}));
}

// A search opens folders and hides rows, which would wipe the view's own record of what was
// closed. The test closes two folders, searches, clears, and expects the state from before the
// search.
void MainWindowTest::searchKeepsTheFoldersTheUserClosed()
{
    storeSearchProfiles();
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTreeView *tree = sessionsTreeOf(*window);
    tree->collapse(findTreeItem(tree, QStringLiteral("Staging")));
    tree->collapse(findTreeItem(tree, QStringLiteral("Personal")));

    // A search opens the folders on the way to its matches, and hides the others' rows: the
    // view forgets how those were.
    QTest::keyClicks(searchFieldOf(*window), QStringLiteral("staging"));
    QVERIFY(tree->isExpanded(findTreeItem(tree, QStringLiteral("Staging"))));
    QVERIFY(!findTreeItem(tree, QStringLiteral("Personal")).isValid());
    // A folder the user opens or closes while searching keeps what it was.
    tree->collapse(findTreeItem(tree, QStringLiteral("Servers")));

    QTest::keyClick(searchFieldOf(*window), Qt::Key_Escape);
    QVERIFY(searchFieldOf(*window)->text().isEmpty());
    for (const char *closed : {"Staging", "Personal"})
        QVERIFY2(!tree->isExpanded(findTreeItem(tree, QLatin1String(closed))), closed);
    // Servers was closed during the search but open before it, and Prod was hidden in between;
    // both must be open.
    for (const char *open : {"Servers", "Prod"})
        QVERIFY2(tree->isExpanded(findTreeItem(tree, QLatin1String(open))), open);
    QVERIFY(tree->isExpanded(tree->model()->index(0, 0)));

    // Also across a change of the store while the search runs.
    searchFieldOf(*window)->setText(QStringLiteral("db"));
    storeProfile(makeProfile(QStringLiteral("p5"), QStringLiteral("Reports DB"),
                             QStringLiteral("User sessions/Personal")));
    QTRY_VERIFY_WITH_TIMEOUT(findTreeItem(tree, QStringLiteral("Reports DB")).isValid(), 15000);
    // Personal had no match for db until Reports DB arrived in it. Now it is on the path to one
    // and opens, although it was closed before the search.
    QVERIFY(tree->isExpanded(findTreeItem(tree, QStringLiteral("Personal"))));
    searchFieldOf(*window)->clear();
    QVERIFY(!tree->isExpanded(findTreeItem(tree, QStringLiteral("Personal"))));
    QVERIFY(findTreeItem(tree, QStringLiteral("Reports DB")).isValid());
}

// name is what the folder is called afterwards: Hosts for the rename, still Servers for the move.
void MainWindowTest::closedFoldersStayClosedWhenRenamedOrMoved_data()
{
    QTest::addColumn<bool>("rename"); // or move into Personal
    QTest::addColumn<QString>("name");
    QTest::newRow("renamed") << true << QStringLiteral("Hosts");
    QTest::newRow("moved") << false << QStringLiteral("Servers");
}

// Changes the path of a closed folder that has a closed subfolder and checks that both stay
// closed, across a search as well.
void MainWindowTest::closedFoldersStayClosedWhenRenamedOrMoved()
{
    QFETCH(bool, rename);
    QFETCH(QString, name);
    storeSearchProfiles();
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTreeView *tree = sessionsTreeOf(*window);
    tree->collapse(findTreeItem(tree, QStringLiteral("Staging")));
    tree->collapse(findTreeItem(tree, QStringLiteral("Servers")));

    const QString servers = QStringLiteral("User sessions/Servers");
    // Goes straight to the window's own repository; followStore then brings the tree up to date at
    // once, without waiting for the change to be noticed.
    QVERIFY(rename
                ? window->repository.renameFolder(servers, name)
                : window->repository.moveFolder(servers, QStringLiteral("User sessions/Personal")));
    window->followStore();
    const QModelIndex moved = findTreeItem(tree, name);
    QVERIFY(moved.isValid());
    // The new paths are User sessions/Hosts and User sessions/Personal/Servers, so the parent
    // tells the two cases apart.
    QCOMPARE(moved.parent().data().toString(), rename ? kRootFolder() : QStringLiteral("Personal"));
    QVERIFY(!tree->isExpanded(moved));

    // Across a search, which opens every folder on its way, the folder and its closed subfolder
    // are known by their new paths.
    QTest::keyClicks(searchFieldOf(*window), QStringLiteral("db"));
    QVERIFY(tree->isExpanded(findTreeItem(tree, QStringLiteral("Staging"))));
    QTest::keyClick(searchFieldOf(*window), Qt::Key_Escape);
    QVERIFY(searchFieldOf(*window)->text().isEmpty());
    QVERIFY(!tree->isExpanded(findTreeItem(tree, name)));
    // Opening the folder must not open what was closed inside it: the state kept for User
    // sessions/Servers/Staging has to follow to, say, User sessions/Hosts/Staging.
    tree->expand(findTreeItem(tree, name));
    QVERIFY(!tree->isExpanded(findTreeItem(tree, QStringLiteral("Staging"))));
    // Prod and Personal were not closed here, so restoring the state must not close them.
    QVERIFY(tree->isExpanded(findTreeItem(tree, QStringLiteral("Prod"))));
    QVERIFY(tree->isExpanded(findTreeItem(tree, QStringLiteral("Personal"))));
}
