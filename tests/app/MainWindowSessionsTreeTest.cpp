#include "MainWindowTest.h"

#include "domain/SessionRepository.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

using domain::SessionKind;

namespace {

const QString kRoot = QStringLiteral("User sessions");

QTreeWidgetItem *childNamed(const QTreeWidgetItem *item, const QString &text)
{
    for (int i = 0; i < item->childCount(); ++i) {
        if (item->child(i)->text(0) == text)
            return item->child(i);
    }
    return nullptr;
}

bool hasIcon(const QTreeWidgetItem *item, QStyle::StandardPixmap pixmap)
{
    const QIcon expected = QApplication::style()->standardIcon(pixmap);
    return item->icon(0).pixmap(16, 16).toImage() == expected.pixmap(16, 16).toImage();
}

void verifyFolderItem(const QTreeWidgetItem *item, const QString &text, const QString &path)
{
    QVERIFY2(item, qPrintable(path));
    QCOMPARE(item->text(0), text);
    QCOMPARE(item->data(0, MainWindow::FolderPathRole).toString(), path);
    QCOMPARE(item->data(0, MainWindow::IsFolderRole), QVariant(true));
    QVERIFY(!item->data(0, MainWindow::SessionIdRole).isValid());
    QCOMPARE(item->flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                                Qt::ItemIsDropEnabled);
    QVERIFY(hasIcon(item, QStyle::SP_DirIcon));
    QVERIFY(item->isExpanded());
}

} // namespace

void MainWindowTest::treeOfAnEmptyStore()
{
    const auto window = makeWindow();
    const QTreeWidget *tree = window->sessionsTree;
    QCOMPARE(tree->topLevelItemCount(), 1);
    const QTreeWidgetItem *root = tree->topLevelItem(0);
    QCOMPARE(root, window->sessionsRootItem);
    QCOMPARE(root->text(0), kRoot);
    QCOMPARE(root->childCount(), 0);
    QVERIFY(root->isExpanded());
    QCOMPARE(root->data(0, MainWindow::IsFolderRole), QVariant(true));
    QCOMPARE(root->data(0, MainWindow::FolderPathRole), QVariant(kRoot));
    QVERIFY(!root->data(0, MainWindow::SessionIdRole).isValid());
    QCOMPARE(root->flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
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
    const QTreeWidgetItem *root = window->sessionsRootItem;
    QCOMPARE(childTexts(root), QStringList({"Home", "Lab"}));
    const QTreeWidgetItem *lab = childNamed(root, QStringLiteral("Lab"));
    verifyFolderItem(lab, QStringLiteral("Lab"), QStringLiteral("User sessions/Lab"));
    QCOMPARE(childTexts(lab), QStringList({"Linux", "Windows"}));
    const QTreeWidgetItem *labLinux = childNamed(lab, QStringLiteral("Linux"));
    verifyFolderItem(labLinux, QStringLiteral("Linux"), QStringLiteral("User sessions/Lab/Linux"));
    verifyFolderItem(childNamed(labLinux, QStringLiteral("Debian")), QStringLiteral("Debian"),
                     QStringLiteral("User sessions/Lab/Linux/Debian"));
    // The same name under another parent is another folder.
    const QTreeWidgetItem *homeLinux =
        childNamed(childNamed(root, QStringLiteral("Home")), QStringLiteral("Linux"));
    verifyFolderItem(homeLinux, QStringLiteral("Linux"),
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
    const QTreeWidgetItem *root = window->sessionsRootItem;
    QCOMPARE(childTexts(root), QStringList({"Lab", "* router"}));

    const QTreeWidgetItem *lab = childNamed(root, QStringLiteral("Lab"));
    // Sub-folders come before the sessions of a folder.
    QCOMPARE(lab->childCount(), 3);
    QCOMPARE(lab->child(0)->text(0), QStringLiteral("Sub"));

    const QTreeWidgetItem *ssh = childNamed(lab, QStringLiteral("web server"));
    QVERIFY(ssh);
    QCOMPARE(ssh->data(0, MainWindow::SessionIdRole), QVariant(QStringLiteral("ssh-1")));
    QCOMPARE(ssh->data(0, MainWindow::IsFolderRole), QVariant(false));
    QVERIFY(!ssh->data(0, MainWindow::FolderPathRole).isValid());
    QCOMPARE(ssh->flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    QVERIFY(hasIcon(ssh, QStyle::SP_DriveNetIcon));
    QCOMPARE(ssh->childCount(), 0);

    // A favourite shows a star in front of its name.
    const QTreeWidgetItem *vnc = childNamed(lab, QStringLiteral("* desktop"));
    QVERIFY(vnc);
    QCOMPARE(vnc->data(0, MainWindow::SessionIdRole), QVariant(QStringLiteral("vnc-1")));
    QVERIFY(hasIcon(vnc, QStyle::SP_DesktopIcon));
    const QTreeWidgetItem *router = childNamed(root, QStringLiteral("* router"));
    QVERIFY(hasIcon(router, QStyle::SP_DriveNetIcon));
    QCOMPARE(window->repository.findById(QStringLiteral("vnc-1"))->name, QStringLiteral("desktop"));
}

void MainWindowTest::treeSortedAsAFileManagerSorts_data()
{
    // "/" before a name: a folder; "* " before a name: a favourite.
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("numbers by value")
        << QStringList{"srv-080", "srv-010", "srv-000", "srv-140", "srv-2", "srv-1", "srv-10"}
        << QStringList{"srv-000", "srv-1", "srv-2", "srv-010", "srv-10", "srv-080", "srv-140"};
    QTest::newRow("case and accents only break ties")
        << QStringList{"beta", "alpha", "Alpha", QString::fromUtf8("Émile"), "eve", "emile"}
        << QStringList{"Alpha", "alpha", "beta", "emile", QString::fromUtf8("Émile"), "eve"};
    QTest::newRow("folders first")
        << QStringList{"a-host", "/Zulu", "/alpha", "/Lab 10", "/Lab 9", "Beta"}
        << QStringList{"alpha", "Lab 9", "Lab 10", "Zulu", "a-host", "Beta"};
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
    for (QString name : std::as_const(given)) {
        if (name.startsWith(QLatin1Char('/'))) {
            makeFolderDirectory(QStringLiteral("Lab") + name);
            continue;
        }
        const bool favourite = name.startsWith(QLatin1String("* "));
        if (favourite)
            name.remove(0, 2);
        storeProfile(makeProfile(QStringLiteral("id-%1").arg(id++), name, folder, SessionKind::Ssh,
                                 favourite));
    }

    const auto window = makeWindow();
    const auto *tree = window->findChild<QTreeWidget *>(QStringLiteral("sessionsTree"));
    QVERIFY(tree);
    const QTreeWidgetItem *lab = childNamed(tree->topLevelItem(0), QStringLiteral("Lab"));
    QCOMPARE(childTexts(lab), shown);

    // A filter shows the matches in the same order.
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("sessionsSearchEdit"));
    QVERIFY(search);
    QTest::keyClicks(search, QStringLiteral("srv-0"));
    QStringList visible;
    for (int i = 0; i < lab->childCount(); ++i) {
        if (!lab->child(i)->isHidden())
            visible << lab->child(i)->text(0);
    }
    QStringList expectedVisible;
    for (const QString &text : std::as_const(shown)) {
        if (text.startsWith(QLatin1String("srv-0")))
            expectedVisible << text;
    }
    QCOMPARE(visible, expectedVisible);
}

void MainWindowTest::treeOrderHoldsAcrossChanges()
{
    for (int i = 0; i < 12; ++i)
        storeProfile(makeProfile(QStringLiteral("id-%1").arg(i),
                                 QStringLiteral("srv-%1").arg(i * 10, 3, 10, QLatin1Char('0')),
                                 QStringLiteral("User sessions/Lab")));
    makeFolderDirectory(QStringLiteral("Alpha"));
    makeFolderDirectory(QStringLiteral("Mid"));
    makeFolderDirectory(QStringLiteral("Zeta"));
    const auto window = makeWindow();
    const auto *tree = window->findChild<QTreeWidget *>(QStringLiteral("sessionsTree"));
    QVERIFY(tree);
    const QStringList folders{"Alpha", "Lab", "Mid", "Zeta"};
    QCOMPARE(childTexts(tree->topLevelItem(0)), folders);

    // Another program adds a profile: it lands in its place, and so does the rest.
    {
        domain::SessionRepository other;
        domain::SessionProfile added =
            makeProfile(QStringLiteral("outside"), QStringLiteral("srv-055"),
                        QStringLiteral("User sessions/Lab"));
        QVERIFY(other.upsert(added));
    }
    QTRY_COMPARE_WITH_TIMEOUT(
        childTexts(childNamed(tree->topLevelItem(0), QStringLiteral("Lab"))).value(6),
        QStringLiteral("srv-055"), 10000);
    QCOMPARE(childTexts(tree->topLevelItem(0)), folders);

    // A renamed folder keeps its place among its siblings by its new name.
    {
        domain::SessionRepository other;
        QVERIFY(other.renameFolder(QStringLiteral("User sessions/Mid"), QStringLiteral("Beta")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(childTexts(tree->topLevelItem(0)),
                              QStringList({"Alpha", "Beta", "Lab", "Zeta"}), 10000);
}

void MainWindowTest::treeProfileWhoseFolderHasNoDirectory()
{
    // Written by hand: the store itself always makes the folder of a profile it saves.
    QVERIFY(QDir().mkpath(sessionsDirectory()));
    QJsonObject document{{"id", "lost-1"},
                         {"name", "orphan"},
                         {"folderPath", "User sessions/Gone/Deeper"},
                         {"kind", "ssh"},
                         {"host", "localhost"}};
    QFile file(sessionsDirectory() + QStringLiteral("/lost-1.vmp"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(document).toJson());
    file.close();
    storeProfile(makeProfile(QStringLiteral("plain"), QStringLiteral("at the root"), QString()));

    const auto window = makeWindow();
    const QTreeWidgetItem *root = window->sessionsRootItem;
    QCOMPARE(childTexts(root).size(), 2);
    QVERIFY(childNamed(root, QStringLiteral("orphan")));
    QVERIFY(childNamed(root, QStringLiteral("at the root")));
}

void MainWindowTest::treeSiblingFoldersSortedByName()
{
    for (const char *name : {"gamma", "Beta", "alpha", "Delta", "beta"})
        makeFolderDirectory(QStringLiteral("Parent/%1").arg(QLatin1String(name)));
    makeFolderDirectory(QStringLiteral("zulu"));
    makeFolderDirectory(QStringLiteral("Echo"));

    const auto window = makeWindow();
    const QTreeWidgetItem *root = window->sessionsRootItem;
    QCOMPARE(childTexts(root), QStringList({"Echo", "Parent", "zulu"}));
    // Ignoring case; names that differ only in case in a fixed order.
    QCOMPARE(childTexts(childNamed(root, QStringLiteral("Parent"))),
             QStringList({"alpha", "Beta", "beta", "Delta", "gamma"}));
}

void MainWindowTest::treeFolderNamedLikeTheRoot()
{
    storeProfile(makeProfile(QStringLiteral("inner"), QStringLiteral("inside"),
                             QStringLiteral("User sessions/A/User sessions")));

    const auto window = makeWindow();
    const QTreeWidgetItem *a = childNamed(window->sessionsRootItem, QStringLiteral("A"));
    QVERIFY(a);
    const QTreeWidgetItem *inner = childNamed(a, kRoot);
    verifyFolderItem(inner, kRoot, QStringLiteral("User sessions/A/User sessions"));
    QCOMPARE(childTexts(inner), QStringList({"inside"}));
}

void MainWindowTest::treeKnownFolderPaths()
{
    makeFolderDirectory(QStringLiteral("Lab/Linux"));
    const auto window = makeWindow();
    QCOMPARE(window->knownFolderPaths,
             QSet<QString>({kRoot, "User sessions/Lab", "User sessions/Lab/Linux"}));
}

void MainWindowTest::treeFolderPathForItem()
{
    storeProfile(makeProfile(QStringLiteral("in-lab"), QStringLiteral("lab host"),
                             QStringLiteral("User sessions/Lab")));
    storeProfile(makeProfile(QStringLiteral("at-root"), QStringLiteral("root host"), kRoot));

    const auto window = makeWindow();
    QTreeWidgetItem *root = window->sessionsRootItem;
    QTreeWidgetItem *lab = childNamed(root, QStringLiteral("Lab"));
    QTreeWidgetItem *labHost = childNamed(lab, QStringLiteral("lab host"));
    QTreeWidgetItem *rootHost = childNamed(root, QStringLiteral("root host"));
    QVERIFY(lab && labHost && rootHost);

    QVERIFY(window->isFolderItem(root));
    QVERIFY(window->isFolderItem(lab));
    QVERIFY(!window->isFolderItem(labHost));
    QVERIFY(!window->isFolderItem(nullptr));

    QCOMPARE(window->folderPathForItem(nullptr), kRoot);
    QCOMPARE(window->folderPathForItem(root), kRoot);
    QCOMPARE(window->folderPathForItem(lab), QStringLiteral("User sessions/Lab"));
    QCOMPARE(window->folderPathForItem(labHost), QStringLiteral("User sessions/Lab"));
    QCOMPARE(window->folderPathForItem(rootHost), kRoot);

    // Items without usable roles fall back to the root.
    QTreeWidgetItem *loose = root->takeChild(root->indexOfChild(rootHost));
    QCOMPARE(window->folderPathForItem(loose), kRoot);
    delete loose;
    lab->setData(0, MainWindow::FolderPathRole, QString());
    QCOMPARE(window->folderPathForItem(lab), kRoot);
    QCOMPARE(window->folderPathForItem(labHost), kRoot);
}

void MainWindowTest::treeFolderPathFromTreeShape()
{
    makeFolderDirectory(QStringLiteral("A/B"));
    makeFolderDirectory(QStringLiteral("C"));
    storeProfile(makeProfile(QStringLiteral("s"), QStringLiteral("host"),
                             QStringLiteral("User sessions/A/B")));

    const auto window = makeWindow();
    QTreeWidgetItem *root = window->sessionsRootItem;
    QTreeWidgetItem *a = childNamed(root, QStringLiteral("A"));
    QTreeWidgetItem *c = childNamed(root, QStringLiteral("C"));
    QTreeWidgetItem *b = childNamed(a, QStringLiteral("B"));
    QTreeWidgetItem *session = childNamed(b, QStringLiteral("host"));
    QVERIFY(a && b && c && session);

    QCOMPARE(window->folderPathFromTreeItem(root), kRoot);
    QCOMPARE(window->folderPathFromTreeItem(b), QStringLiteral("User sessions/A/B"));
    QCOMPARE(window->folderPathFromTreeItem(session), kRoot);
    QCOMPARE(window->folderPathFromTreeItem(nullptr), kRoot);

    // Moved as a drag-and-drop would: the stored role is stale, the shape is what counts.
    c->addChild(a->takeChild(a->indexOfChild(b)));
    QCOMPARE(b->data(0, MainWindow::FolderPathRole).toString(),
             QStringLiteral("User sessions/A/B"));
    QCOMPARE(window->folderPathFromTreeItem(b), QStringLiteral("User sessions/C/B"));
    b->setText(0, QStringLiteral("  B 2  "));
    QCOMPARE(window->folderPathFromTreeItem(b), QStringLiteral("User sessions/C/B 2"));

    // A folder dropped beside the root still belongs below it.
    window->sessionsTree->addTopLevelItem(c->takeChild(0));
    QCOMPARE(window->folderPathFromTreeItem(b), QStringLiteral("User sessions/B 2"));
}
