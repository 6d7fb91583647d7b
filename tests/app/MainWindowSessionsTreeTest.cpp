/*
 * Builds a main window over a prepared session store and checks the tree it shows: nesting, order,
 * item roles, flags and icons, and the folder path a row stands for. Except for the empty store,
 * the tests first write folders and profiles to disk, then make the window, then walk down from
 * the root row at index (0, 0). Two tests also change the store while the window is open, either
 * through a second repository, which the window has to notice, or through the window itself, where
 * the tree follows at once.
 */
#include "MainWindowTest.h"
#include "WindowDriving.h"

#include "app/SessionsModel.h"
#include "domain/SessionRepository.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyle>
#include <QTest>
#include <QTreeView>

using domain::SessionKind;

namespace {

const QString kRoot = QStringLiteral("User sessions");

// QIcon has no comparison of its own, so both icons are drawn at 16 by 16 and compared as images.
// The expected one comes from the application's current style, which keeps the check independent
// of the platform's look.
bool hasIcon(const QModelIndex &index, QStyle::StandardPixmap pixmap)
{
    const QIcon expected = QApplication::style()->standardIcon(pixmap);
    return index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage() ==
           expected.pixmap(16, 16).toImage();
}

// Checks what a folder row below the root must have. A failed check returns from this helper
// alone; the test is marked as failed, but the caller goes on with its next line.
void verifyFolderItem(const QTreeView *tree, const QModelIndex &index, const QString &text,
                      const QString &path)
{
    QVERIFY2(index.isValid(), qPrintable(path));
    QCOMPARE(index.data().toString(), text);
    // The text is the folder's own name, the role holds the full path: Linux against User
    // sessions/Lab/Linux.
    QCOMPARE(index.data(MainWindow::FolderPathRole).toString(), path);
    QCOMPARE(index.data(MainWindow::IsFolderRole), QVariant(true));
    // The id is absent rather than empty, so validity alone tells a folder from a session.
    QVERIFY(!index.data(MainWindow::SessionIdRole).isValid());
    QCOMPARE(index.flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                                Qt::ItemIsDropEnabled);
    QVERIFY(hasIcon(index, QStyle::SP_DirIcon));
    QVERIFY(tree->isExpanded(index));
}

} // namespace

void MainWindowTest::treeOfAnEmptyStore()
{
    const auto window = makeWindow();
    const QTreeView *tree = sessionsTreeOf(*window);
    QCOMPARE(tree->model()->rowCount(), 1);
    const QModelIndex root = tree->model()->index(0, 0);
    QCOMPARE(root.data().toString(), kRoot);
    QCOMPARE(tree->model()->rowCount(root), 0);
    QVERIFY(tree->isExpanded(root));
    QCOMPARE(root.data(MainWindow::IsFolderRole), QVariant(true));
    QCOMPARE(root.data(MainWindow::FolderPathRole), QVariant(kRoot));
    QVERIFY(!root.data(MainWindow::SessionIdRole).isValid());
    // Unlike the folders below it, the root lacks ItemIsDragEnabled: it takes drops but cannot be
    // dragged itself.
    QCOMPARE(root.flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
    QVERIFY(hasIcon(root, QStyle::SP_DirHomeIcon));
    QVERIFY(tree->isHeaderHidden());
    // The start-up step makes the store's root directory.
    QVERIFY(QFileInfo(sessionsDirectory()).isDir());
}

void MainWindowTest::treeOfNestedFolders()
{
    // Only the innermost directories are made explicitly; their parents come with them.
    makeFolderDirectory(QStringLiteral("Lab/Linux/Debian"));
    makeFolderDirectory(QStringLiteral("Lab/Windows"));
    makeFolderDirectory(QStringLiteral("Home/Linux"));

    const auto window = makeWindow();
    const QModelIndex root = sessionsTreeOf(*window)->model()->index(0, 0);
    // Home was made last but comes first: the order is by name, not by creation.
    QCOMPARE(childTexts(root), QStringList({"Home", "Lab"}));
    const QModelIndex lab = childNamed(root, QStringLiteral("Lab"));
    verifyFolderItem(sessionsTreeOf(*window), lab, QStringLiteral("Lab"),
                     QStringLiteral("User sessions/Lab"));
    QCOMPARE(childTexts(lab), QStringList({"Linux", "Windows"}));
    const QModelIndex labLinux = childNamed(lab, QStringLiteral("Linux"));
    verifyFolderItem(sessionsTreeOf(*window), labLinux, QStringLiteral("Linux"),
                     QStringLiteral("User sessions/Lab/Linux"));
    verifyFolderItem(sessionsTreeOf(*window), childNamed(labLinux, QStringLiteral("Debian")),
                     QStringLiteral("Debian"), QStringLiteral("User sessions/Lab/Linux/Debian"));
    // The same name under another parent is another folder.
    const QModelIndex homeLinux =
        childNamed(childNamed(root, QStringLiteral("Home")), QStringLiteral("Linux"));
    verifyFolderItem(sessionsTreeOf(*window), homeLinux, QStringLiteral("Linux"),
                     QStringLiteral("User sessions/Home/Linux"));
    QVERIFY(homeLinux != labLinux);
}

void MainWindowTest::treeSessionItems()
{
    storeProfile(makeProfile(QStringLiteral("ssh-1"), QStringLiteral("web server"),
                             QStringLiteral("User sessions/Lab")));
    storeProfile(makeProfile(QStringLiteral("vnc-1"), QStringLiteral("desktop"),
                             QStringLiteral("User sessions/Lab"), SessionKind::Vnc, true));
    storeProfile(makeProfile(QStringLiteral("ssh-2"), QStringLiteral("router"), kRoot,
                             SessionKind::Ssh, true));
    makeFolderDirectory(QStringLiteral("Lab/Sub"));

    const auto window = makeWindow();
    const QModelIndex root = sessionsTreeOf(*window)->model()->index(0, 0);
    QCOMPARE(childTexts(root), QStringList({"Lab", "* router"}));

    const QModelIndex lab = childNamed(root, QStringLiteral("Lab"));
    // Sub-folders come before the sessions of a folder.
    QCOMPARE(childTexts(lab).size(), 3);
    QCOMPARE(childTexts(lab).value(0), QStringLiteral("Sub"));

    const QModelIndex ssh = childNamed(lab, QStringLiteral("web server"));
    QVERIFY(ssh.isValid());
    QCOMPARE(ssh.data(MainWindow::SessionIdRole), QVariant(QStringLiteral("ssh-1")));
    QCOMPARE(ssh.data(MainWindow::IsFolderRole), QVariant(false));
    // A session carries no folder path of its own; folderPathForItem still answers for it with the
    // path of the folder it is in.
    QVERIFY(!ssh.data(MainWindow::FolderPathRole).isValid());
    // Sessions can be dragged but take no drops, and ItemNeverHasChildren tells the view not to
    // look for rows below them.
    QCOMPARE(ssh.flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                              Qt::ItemNeverHasChildren);
    QVERIFY(hasIcon(ssh, QStyle::SP_DriveNetIcon));
    QCOMPARE(childTexts(ssh).size(), 0);

    // A favourite shows a star in front of its name.
    const QModelIndex vnc = childNamed(lab, QStringLiteral("* desktop"));
    QVERIFY(vnc.isValid());
    QCOMPARE(vnc.data(MainWindow::SessionIdRole), QVariant(QStringLiteral("vnc-1")));
    QVERIFY(hasIcon(vnc, QStyle::SP_DesktopIcon));
    const QModelIndex router = childNamed(root, QStringLiteral("* router"));
    QVERIFY(hasIcon(router, QStyle::SP_DriveNetIcon));
    // The star is added for display; the stored name must stay without it.
    QCOMPARE(storeOnDisk()->findById(QStringLiteral("vnc-1"))->name, QStringLiteral("desktop"));
}

// given is the order of creation, shown the order expected inside Lab. The test below reads the
// marks in front and turns them into folders and favourites.
void MainWindowTest::treeSortedAsAFileManagerSorts_data()
{
    // "/" before a name: a folder; "* " before a name: a favourite.
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("shown");
    // Digits count as a number: 2 sorts before 010, although a comparison by character would put
    // 010 first. 010 and 10 are both ten, and there the padded one comes first.
    QTest::newRow("numbers by value")
        << QStringList{"srv-080", "srv-010", "srv-000", "srv-140", "srv-2", "srv-1", "srv-10"}
        << QStringList{"srv-000", "srv-1", "srv-2", "srv-010", "srv-10", "srv-080", "srv-140"};
    // Émile sorts as emile and so before eve. Accent and case decide only between names that are
    // otherwise equal: Alpha before alpha, emile before Émile.
    QTest::newRow("case and accents only break ties")
        << QStringList{"beta", "alpha", "Alpha", QString::fromUtf8("Émile"), "eve", "emile"}
        << QStringList{"Alpha", "alpha", "beta", "emile", QString::fromUtf8("Émile"), "eve"};
    QTest::newRow("folders first")
        << QStringList{"a-host", "/Zulu", "/alpha", "/Lab 10", "/Lab 9", "Beta"}
        << QStringList{"alpha", "Lab 9", "Lab 10", "Zulu", "a-host", "Beta"};
    // web-2 is placed between web-1 and web-10 as if it had no star, and * db is first because of
    // its d.
    QTest::newRow("the favourite mark is not part of the name")
        << QStringList{"* web-2", "web-10", "* db", "web-1"}
        << QStringList{"* db", "web-1", "* web-2", "web-10"};
}

void MainWindowTest::treeSortedAsAFileManagerSorts()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, shown);
    const QString folder = QStringLiteral("User sessions/Lab");
    makeFolderDirectory(QStringLiteral("Lab"));
    int id = 0;
    // A copy, because the star is cut from the name below; as_const keeps the loop from detaching
    // the list.
    for (QString name : std::as_const(given)) {
        // The slash doubles as the path separator: /Lab 9 becomes Lab/Lab 9.
        if (name.startsWith(QLatin1Char('/'))) {
            makeFolderDirectory(QStringLiteral("Lab") + name);
            continue;
        }
        // * web-2 is stored as web-2 with the favourite flag set, so the star in the shown list
        // has to come from the tree.
        const bool favourite = name.startsWith(QLatin1String("* "));
        if (favourite)
            name.remove(0, 2);
        storeProfile(makeProfile(QStringLiteral("id-%1").arg(id++), name, folder, SessionKind::Ssh,
                                 favourite));
    }

    const auto window = makeWindow();
    const auto *tree = window->findChild<QTreeView *>(QStringLiteral("sessionsTree"));
    QVERIFY(tree);
    const QModelIndex lab = childNamed(tree->model()->index(0, 0), QStringLiteral("Lab"));
    QCOMPARE(childTexts(lab), shown);

    // A filter shows the matches in the same order.
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("sessionsSearchEdit"));
    QVERIFY(search);
    // Matches srv-000, srv-010 and srv-080 in the first data row. No name in the other rows has
    // this text, so there the expected list is empty.
    QTest::keyClicks(search, QStringLiteral("srv-0"));
    // What the view shows of the folder, as it shows it.
    const QModelIndex shownLab = childNamed(tree->model()->index(0, 0), QStringLiteral("Lab"));
    const QStringList visible = childTexts(shownLab);
    QStringList expectedVisible;
    for (const QString &text : std::as_const(shown)) {
        if (text.startsWith(QLatin1String("srv-0")))
            expectedVisible << text;
    }
    QCOMPARE(visible, expectedVisible);
}

// Keeps one window open while a second repository changes the store, first by adding a session,
// then by renaming a folder. Both must land in their sorted place without a new window.
void MainWindowTest::treeOrderHoldsAcrossChanges()
{
    // Zero padding to three digits gives srv-000, srv-010 and so on up to srv-110, with a gap of
    // ten between neighbours in which srv-055 fits.
    for (int i = 0; i < 12; ++i)
        storeProfile(makeProfile(QStringLiteral("id-%1").arg(i),
                                 QStringLiteral("srv-%1").arg(i * 10, 3, 10, QLatin1Char('0')),
                                 QStringLiteral("User sessions/Lab")));
    makeFolderDirectory(QStringLiteral("Alpha"));
    makeFolderDirectory(QStringLiteral("Mid"));
    makeFolderDirectory(QStringLiteral("Zeta"));
    const auto window = makeWindow();
    const auto *tree = window->findChild<QTreeView *>(QStringLiteral("sessionsTree"));
    QVERIFY(tree);
    const QStringList folders{"Alpha", "Lab", "Mid", "Zeta"};
    QCOMPARE(childTexts(tree->model()->index(0, 0)), folders);

    // Another program adds a profile: it lands in its place, and so does the rest.
    {
        // A repository of its own on the same store acts as the other program; it is gone before
        // the wait begins.
        domain::SessionRepository other;
        domain::SessionProfile added =
            makeProfile(QStringLiteral("outside"), QStringLiteral("srv-055"),
                        QStringLiteral("User sessions/Lab"));
        QVERIFY(other.upsert(added));
    }
    // srv-000 to srv-050 take places 0 to 5, so the new row belongs at 6, where srv-060 was. The
    // macro evaluates the whole expression again on each try, so the indexes are looked up afresh
    // after the tree changes.
    QTRY_COMPARE_WITH_TIMEOUT(
        childTexts(childNamed(tree->model()->index(0, 0), QStringLiteral("Lab"))).value(6),
        QStringLiteral("srv-055"), 10000);
    QCOMPARE(childTexts(tree->model()->index(0, 0)), folders);

    // A renamed folder keeps its place among its siblings by its new name.
    {
        domain::SessionRepository other;
        QVERIFY(other.renameFolder(QStringLiteral("User sessions/Mid"), QStringLiteral("Beta")));
    }
    // Mid stood third, after Lab; as Beta it has to move up to second place.
    QTRY_COMPARE_WITH_TIMEOUT(childTexts(tree->model()->index(0, 0)),
                              QStringList({"Alpha", "Beta", "Lab", "Zeta"}), 10000);
}

// Stores two profiles without a usable folder: one names directories that do not exist, the other
// has an empty path. Both must show at the root instead of being lost.
void MainWindowTest::treeProfileWhoseFolderHasNoDirectory()
{
    // Written by hand: the store itself always makes the folder of a profile it saves.
    QVERIFY(QDir().mkpath(sessionsDirectory()));
    QJsonObject document{{"id", "lost-1"},
                         {"name", "orphan"},
                         {"folderPath", "User sessions/Gone/Deeper"},
                         {"kind", "ssh"},
                         {"host", "localhost"}};
    // The file is named after the id and lies in the root directory itself, while its folderPath
    // claims Gone/Deeper.
    QFile file(sessionsDirectory() + QStringLiteral("/lost-1.vmp"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(document).toJson());
    file.close();
    storeProfile(makeProfile(QStringLiteral("plain"), QStringLiteral("at the root"), QString()));

    const auto window = makeWindow();
    const QModelIndex root = sessionsTreeOf(*window)->model()->index(0, 0);
    // Exactly two rows: no folder Gone is made up for the path.
    QCOMPARE(childTexts(root).size(), 2);
    QVERIFY(childNamed(root, QStringLiteral("orphan")).isValid());
    QVERIFY(childNamed(root, QStringLiteral("at the root")).isValid());
}

void MainWindowTest::treeSiblingFoldersSortedByName()
{
    // Beta and beta are two directories here, which needs a file system that tells case apart.
    for (const char *name : {"gamma", "Beta", "alpha", "Delta", "beta"})
        makeFolderDirectory(QStringLiteral("Parent/%1").arg(QLatin1String(name)));
    makeFolderDirectory(QStringLiteral("zulu"));
    makeFolderDirectory(QStringLiteral("Echo"));

    const auto window = makeWindow();
    const QModelIndex root = sessionsTreeOf(*window)->model()->index(0, 0);
    QCOMPARE(childTexts(root), QStringList({"Echo", "Parent", "zulu"}));
    // Ignoring case; names that differ only in case in a fixed order.
    QCOMPARE(childTexts(childNamed(root, QStringLiteral("Parent"))),
             QStringList({"alpha", "Beta", "beta", "Delta", "gamma"}));
}

// A nested folder with the root's name must be an ordinary folder. A lookup by text alone could
// take it for the root; its path User sessions/A/User sessions keeps them apart.
void MainWindowTest::treeFolderNamedLikeTheRoot()
{
    storeProfile(makeProfile(QStringLiteral("inner"), QStringLiteral("inside"),
                             QStringLiteral("User sessions/A/User sessions")));

    const auto window = makeWindow();
    const QModelIndex a =
        childNamed(sessionsTreeOf(*window)->model()->index(0, 0), QStringLiteral("A"));
    QVERIFY(a.isValid());
    const QModelIndex inner = childNamed(a, kRoot);
    verifyFolderItem(sessionsTreeOf(*window), inner, kRoot,
                     QStringLiteral("User sessions/A/User sessions"));
    QCOMPARE(childTexts(inner), QStringList({"inside"}));
}

void MainWindowTest::treeKnownFolderPaths()
{
    makeFolderDirectory(QStringLiteral("Lab/Linux"));
    const auto window = makeWindow();
    // Every folder on disk is one of the model's, and no other.
    const QStringList expected{kRoot, "User sessions/Lab", "User sessions/Lab/Linux"};
    // These lookups show that no folder is missing; the child lists after them show that there is
    // none too many.
    for (const QString &path : expected)
        QVERIFY2(folderRowOf(*window, path).isValid(), qPrintable(path));
    const QModelIndex root = sessionsTreeOf(*window)->model()->index(0, 0);
    QCOMPARE(childTexts(root), QStringList({"Lab"}));
    QCOMPARE(childTexts(childNamed(root, QStringLiteral("Lab"))), QStringList({"Linux"}));
}

// Asks for the folder a row belongs to: a folder answers with its own path, a session with that of
// the folder around it, and an invalid index with the root.
void MainWindowTest::treeFolderPathForItem()
{
    storeProfile(makeProfile(QStringLiteral("in-lab"), QStringLiteral("lab host"),
                             QStringLiteral("User sessions/Lab")));
    storeProfile(makeProfile(QStringLiteral("at-root"), QStringLiteral("root host"), kRoot));

    const auto window = makeWindow();
    const QModelIndex root = sessionsTreeOf(*window)->model()->index(0, 0);
    const QModelIndex lab = childNamed(root, QStringLiteral("Lab"));
    const QModelIndex labHost = childNamed(lab, QStringLiteral("lab host"));
    const QModelIndex rootHost = childNamed(root, QStringLiteral("root host"));
    QVERIFY(lab.isValid() && labHost.isValid() && rootHost.isValid());

    QVERIFY(window->isFolderItem(root));
    QVERIFY(window->isFolderItem(lab));
    QVERIFY(!window->isFolderItem(labHost));
    QVERIFY(!window->isFolderItem(QModelIndex()));

    QCOMPARE(window->folderPathForItem(QModelIndex()), kRoot);
    QCOMPARE(window->folderPathForItem(root), kRoot);
    QCOMPARE(window->folderPathForItem(lab), QStringLiteral("User sessions/Lab"));
    QCOMPARE(window->folderPathForItem(labHost), QStringLiteral("User sessions/Lab"));
    QCOMPARE(window->folderPathForItem(rootHost), kRoot);

    // Indexes without usable roles fall back to the root: the ssh configuration's hosts, or any
    // other model's.
    QStandardItemModel other;
    // This item has the folder mark but no FolderPathRole, and its child has no such roles at all.
    // Neither text nor nesting may be taken as a path, so both give the root.
    auto *folder = new QStandardItem(QStringLiteral("Lab"));
    folder->setData(true, MainWindow::IsFolderRole);
    folder->appendRow(new QStandardItem(QStringLiteral("lab host")));
    other.appendRow(folder);
    QCOMPARE(window->folderPathForItem(other.index(0, 0)), kRoot);
    QCOMPARE(window->folderPathForItem(other.index(0, 0, other.index(0, 0))), kRoot);
}

// Follows the same rows through a move, a rename and a second move. The paths have to change with
// the folder, and the rows have to survive.
void MainWindowTest::treeFolderPathFromTreeShape()
{
    makeFolderDirectory(QStringLiteral("A/B"));
    makeFolderDirectory(QStringLiteral("C"));
    storeProfile(makeProfile(QStringLiteral("s"), QStringLiteral("host"),
                             QStringLiteral("User sessions/A/B")));

    const auto window = makeWindow();
    const QAbstractItemModel *model = sessionsTreeOf(*window)->model();
    // Kept as the view keeps its indexes: the proxy's plain ones last until the next change.
    const QPersistentModelIndex root = model->index(0, 0);
    const QPersistentModelIndex b =
        childNamed(childNamed(root, QStringLiteral("A")), QStringLiteral("B"));
    const QPersistentModelIndex session = childNamed(b, QStringLiteral("host"));
    QVERIFY(b.isValid() && session.isValid());
    QCOMPARE(window->folderPathForItem(b), QStringLiteral("User sessions/A/B"));

    // Moved as a drop asks: the rows stay and their paths follow at once.
    window->moveDropped({}, {QStringLiteral("User sessions/A/B")},
                        QStringLiteral("User sessions/C"));
    // Persistent indexes stay valid when rows are moved but become invalid when rows are removed,
    // so this rules out removing the folder and adding it again.
    QVERIFY(b.isValid() && session.isValid());
    QCOMPARE(window->folderPathForItem(b), QStringLiteral("User sessions/C/B"));
    // The session was not named in the move; its path changes because its folder's did.
    QCOMPARE(window->folderPathForItem(session), QStringLiteral("User sessions/C/B"));
    QCOMPARE(b.parent(), childNamed(root, QStringLiteral("C")));

    // Renamed, with spaces around the name: the store's trimmed name is the path's.
    QVERIFY(window->repository.renameFolder(QStringLiteral("User sessions/C/B"),
                                            QStringLiteral("  B 2  ").trimmed()));
    // The rename went straight to the repository, so the tree has to be brought along; moveDropped
    // needed no such call.
    window->followStore();
    QCOMPARE(window->folderPathForItem(b), QStringLiteral("User sessions/C/B 2"));

    // A folder dropped at the root lands below it.
    window->moveDropped({}, {QStringLiteral("User sessions/C/B 2")}, kRoot);
    // Only the last part of the path goes along: C/B 2 becomes B 2 directly below the root.
    QCOMPARE(window->folderPathForItem(b), QStringLiteral("User sessions/B 2"));
    QCOMPARE(b.parent(), QModelIndex(root));
}
