/*
 * Types into the session search field, then reads back which tree items are still visible, which
 * one is current and which tabs were opened. Each test puts the same four profiles into the store
 * before it creates the window, because the window fills its tree from what is stored by then. A
 * filtered-out item counts as gone when it is hidden, so the helpers walk the real tree and look
 * at the hidden and expanded flags. The later tests add keyboard focus: which widget a key is sent
 * to, and where the focus is afterwards.
 */
#include "MainWindowTest.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <qtermwidget.h>

using domain::SessionKind;
using domain::SessionProfile;

namespace {

// The texts of the visible items below the root, depth first, folders included.
QStringList visibleTexts(const QTreeWidgetItem *item)
{
    // A hidden child is skipped together with its whole subtree, so a visible session below a
    // hidden folder is not listed. The item passed in is neither listed nor checked, which is why
    // searchFilter tests the root's hidden flag separately.
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem *child = item->child(i);
        if (child->isHidden())
            continue;
        // A folder goes in before its contents, as in Servers, Prod, Production DB. The expected
        // lists compare equal only in this order.
        texts << child->text(0);
        texts << visibleTexts(child);
    }
    return texts;
}

// Every ancestor expanded: the item is really on screen.
bool reachable(const QTreeWidgetItem *item)
{
    // The item's own expanded state plays no part, as it affects only what lies below it. A
    // top-level item has no parent, so the loop ends at once and its hidden flag decides.
    for (const QTreeWidgetItem *up = item->parent(); up; up = up->parent()) {
        if (up->isHidden() || !up->isExpanded())
            return false;
    }
    return !item->isHidden();
}

} // namespace

// The profiles differ in name, host, user name and folder so that a query can aim at one field.
// Changing a value here can change the expected rows of searchFilter_data and the matches the
// other search tests count on.
void MainWindowTest::storeSearchProfiles()
{
    SessionProfile prod = makeProfile(QStringLiteral("p1"), QStringLiteral("Production DB"),
                                      QStringLiteral("User sessions/Servers/Prod"));
    prod.host = QStringLiteral("db1.example.com");
    prod.auth.username = QStringLiteral("postgres");
    storeProfile(prod);
    // No user name is set here, and the host shares no "example.com" with the others, so the host
    // and user name queries must leave this one out.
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

void MainWindowTest::searchFilter_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("visible"); // below the root, depth first
    QTest::addColumn<QString>("selected");    // empty: nothing

    // The expected texts keep their accents: matching ignores them, but the item still shows the
    // name as stored.
    const QString resume = QString::fromUtf8("Résumé box");
    QTest::newRow("empty shows all")
        << "" << QStringList{"Personal",      resume,    "Servers",    "Prod",
                             "Production DB", "Staging", "Staging DB", "web"}
        << "";
    // "db" is in both names. The match that comes first in the tree becomes current, so Production
    // DB is expected and not Staging DB.
    QTest::newRow("name, two matches, folders kept")
        << "db" << QStringList{"Servers", "Prod", "Production DB", "Staging", "Staging DB"}
        << "Production DB";
    QTest::newRow("case ignored") << "PRODUCTION" << QStringList{"Servers", "Prod", "Production DB"}
                                  << "Production DB";
    QTest::newRow("accents ignored in the name")
        << "resume" << QStringList{"Personal", resume} << resume;
    QTest::newRow("accents ignored in the query")
        << QString::fromUtf8("RÉSUMÉ") << QStringList{"Personal", resume} << resume;
    // Two hosts contain the text, db1.example.com and web.example.com. The folders above the first
    // stay visible, while db2.internal drops out and takes its folder Staging with it.
    QTest::newRow("host") << "example.com" << QStringList{"Servers", "Prod", "Production DB", "web"}
                          << "Production DB";
    QTest::newRow("user name") << "postgres" << QStringList{"Servers", "Prod", "Production DB"}
                               << "Production DB";
    QTest::newRow("folder name shows its sessions")
        << "staging" << QStringList{"Servers", "Staging", "Staging DB"} << "Staging DB";
    // None of the names, hosts or user names contains "servers", so these sessions can match only
    // through their folder path, here two levels up.
    QTest::newRow("parent folder shows everything below")
        << "servers" << QStringList{"Servers", "Prod", "Production DB", "Staging", "Staging DB"}
        << "Production DB";
    // "db" alone fits both databases; "internal" is found only in the host db2.internal, which
    // leaves one.
    QTest::newRow("every word must match")
        << "db internal" << QStringList{"Servers", "Staging", "Staging DB"} << "Staging DB";
    // "anna" is the user name and "personal" the folder, so the words are looked up separately and
    // need not be in the same field.
    QTest::newRow("words across fields")
        << "anna personal" << QStringList{"Personal", resume} << resume;
    QTest::newRow("no match hides everything") << "nowhere" << QStringList{} << "";
    QTest::newRow("blanks only is no filter")
        << "   " << QStringList{"Personal",      resume,    "Servers",    "Prod",
                                "Production DB", "Staging", "Staging DB", "web"}
        << "";
}

void MainWindowTest::searchFilter()
{
    QFETCH(QString, query);
    QFETCH(QStringList, visible);
    QFETCH(QString, selected);
    storeSearchProfiles();
    const auto window = makeShownWindow();
    QVERIFY(window);
    // Matches inside collapsed folders are found too.
    findTreeItem(window->sessionsTree, QStringLiteral("Servers"))->setExpanded(false);
    findTreeItem(window->sessionsTree, QStringLiteral("Personal"))->setExpanded(false);

    // For the empty query no key is sent at all, so that row checks the tree as it was built.
    QTest::keyClicks(window->sessionsSearchEdit, query);
    QCOMPARE(window->sessionsSearchEdit->text(), query);
    QCOMPARE(visibleTexts(window->sessionsRootItem), visible);
    QVERIFY(!window->sessionsRootItem->isHidden());
    // A blank query is left out because nothing has to open the two folders collapsed above; their
    // items are not hidden, but they are not on screen either.
    if (!query.trimmed().isEmpty()) {
        for (const QString &text : visible)
            QVERIFY2(reachable(findTreeItem(window->sessionsTree, text)), qPrintable(text));
    }
    if (!selected.isEmpty()) {
        QVERIFY(window->sessionsTree->currentItem());
        QCOMPARE(window->sessionsTree->currentItem()->text(0), selected);
    } else if (!query.trimmed().isEmpty()) {
        // Only the selection is checked, not the current item. For the blank queries neither
        // branch runs, so their empty "selected" column asserts nothing.
        QVERIFY(window->sessionsTree->selectedItems().isEmpty());
    }
}

void MainWindowTest::searchEnterOpensEscapeClears()
{
    storeSearchProfiles();
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTest::keyClicks(window->sessionsSearchEdit, QStringLiteral("resu"));
    QTest::keyClick(window->sessionsSearchEdit, Qt::Key_Return);
    // The home page is tab 0, so one opened session makes two tabs and the new one has index 1.
    QCOMPARE(window->workspaceTabs->count(), 2);
    QCOMPARE(window->workspaceTabs->tabText(1), QString::fromUtf8("VNC:Résumé box"));

    // Down moves to the next match without leaving the field; Enter opens that one.
    window->sessionsSearchEdit->clear();
    QTest::keyClicks(window->sessionsSearchEdit, QStringLiteral("example"));
    QCOMPARE(window->sessionsTree->currentItem()->text(0), QStringLiteral("Production DB"));
    QTest::keyClick(window->sessionsSearchEdit, Qt::Key_Down);
    QCOMPARE(window->sessionsTree->currentItem()->text(0), QStringLiteral("web"));
    // Key_Enter is the keypad key and Key_Return the main one; Qt reports them as different keys,
    // so both are used in this test.
    QTest::keyClick(window->sessionsSearchEdit, Qt::Key_Enter);
    QCOMPARE(window->workspaceTabs->count(), 3);
    QCOMPARE(window->workspaceTabs->tabText(2), QStringLiteral("SSH:web"));

    // Enter with no match opens nothing.
    window->sessionsSearchEdit->clear();
    QTest::keyClicks(window->sessionsSearchEdit, QStringLiteral("nowhere"));
    QTest::keyClick(window->sessionsSearchEdit, Qt::Key_Return);
    QCOMPARE(window->workspaceTabs->count(), 3);

    QTest::keyClick(window->sessionsSearchEdit, Qt::Key_Escape);
    QVERIFY(window->sessionsSearchEdit->text().isEmpty());
    // Four folders and four sessions: the whole tree is visible again.
    QCOMPARE(visibleTexts(window->sessionsRootItem).size(), 8);
}

void MainWindowTest::searchTypingInTheTreeAndCtrlF()
{
    storeSearchProfiles();
    const auto window = makeShownWindow();
    QVERIFY(window);
    window->activateWindow();
    // A widget has the focus only while its window is active, so the focus checks below would fail
    // without this wait.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // Typing while the tree has the focus filters.
    window->sessionsTree->setFocus();
    QTRY_VERIFY(window->sessionsTree->hasFocus());
    // QTest sends each of the four keys to the tree itself, even after the focus has moved, so the
    // field holds "stag" only if the tree passes every one on.
    QTest::keyClicks(window->sessionsTree, QStringLiteral("stag"));
    QCOMPARE(window->sessionsSearchEdit->text(), QStringLiteral("stag"));
    QVERIFY(window->sessionsSearchEdit->hasFocus());
    QCOMPARE(window->sessionsTree->currentItem()->text(0), QStringLiteral("Staging DB"));
    // Esc clears and gives the tree the focus back; Enter in the tree opens the current session.
    QTest::keyClick(window->sessionsSearchEdit, Qt::Key_Escape);
    QVERIFY(window->sessionsSearchEdit->text().isEmpty());
    QVERIFY(window->sessionsTree->hasFocus());
    // This relies on Staging DB still being the current item after the filter was cleared.
    QTest::keyClick(window->sessionsTree, Qt::Key_Return);
    QCOMPARE(window->workspaceTabs->count(), 2);
    QCOMPARE(window->workspaceTabs->tabText(1), QStringLiteral("SSH:Staging DB"));

    // Ctrl+F from the tree and from the home page goes to the field.
    window->workspaceTabs->setCurrentIndex(0);
    window->sessionsTree->setFocus();
    QTRY_VERIFY(window->sessionsTree->hasFocus());
    QTest::keyClick(window->sessionsTree, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(window->sessionsSearchEdit->hasFocus());
    QWidget *home = window->workspaceTabs->widget(0);
    home->setFocusPolicy(Qt::StrongFocus);
    // The field has the focus from the step before, so it has to lose it first; otherwise the
    // check after Ctrl+F would pass without the shortcut.
    home->setFocus();
    QTRY_VERIFY(home->hasFocus());
    QTest::keyClick(home, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(window->sessionsSearchEdit->hasFocus());

    // In a terminal Ctrl+F stays the terminal's.
    window->onStartLocalTerminal();
    auto *terminal = qobject_cast<QTermWidget *>(window->workspaceTabs->currentWidget());
    QVERIFY(terminal);
    // The terminal may hand its focus to an inner widget. The key has to go to that one, as real
    // typing would.
    QWidget *display = terminal->focusProxy() ? terminal->focusProxy() : terminal;
    display->setFocus();
    QTRY_VERIFY(display->hasFocus());
    QTest::keyClick(display, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!window->sessionsSearchEdit->hasFocus());
    QVERIFY(display->hasFocus());
}

void MainWindowTest::searchSurvivesARebuild()
{
    storeSearchProfiles();
    const auto window = makeWindow();
    // Setting the text directly needs neither key events nor focus, so the window does not have to
    // be shown.
    window->sessionsSearchEdit->setText(QStringLiteral("db"));
    // A change of the store rebuilds the tree; the filter still holds for the new items.
    storeProfile(makeProfile(QStringLiteral("p5"), QStringLiteral("Reports DB"), kRootFolder()));
    // The order matters: the window's repository has to read the new profile before the tree is
    // filled from it.
    window->repository.reloadFromDisk();
    window->populateSessionsTree();
    // Reports DB comes last because folders precede the sessions beside them. The session "web"
    // and the folder Personal must stay hidden although their items are new.
    QCOMPARE(
        visibleTexts(window->sessionsRootItem),
        QStringList({"Servers", "Prod", "Production DB", "Staging", "Staging DB", "Reports DB"}));
}
