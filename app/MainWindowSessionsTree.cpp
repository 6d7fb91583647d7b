#include "app/MainWindow.h"

#include "app/SessionFilter.h"
#include "app/SessionOrder.h"
#include "app/SessionsSnapshot.h"
#include "app/UnreadableFiles.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Parents before their children, siblings in the tree's order.
bool segmentsLess(const SessionOrder &order, const QStringList &a, const QStringList &b)
{
    const int common = int(std::min(a.size(), b.size()));
    for (int i = 0; i < common; ++i) {
        const int byName = order.compareNames(a.at(i), b.at(i));
        if (byName != 0)
            return byName < 0;
    }
    return a.size() < b.size();
}

// Long enough to be read: unlike a refusal, the user did not just ask for something.
constexpr int kUnreadableMessageTimeoutMs = 10000;

} // namespace

void MainWindow::populateSessionsTree()
{
    sessionsTree->clear();
    sessionsTree->setHeaderHidden(true);

    knownFolderPaths.clear();
    treeFolderPaths = repository.loadFolderPaths();
    for (const QString &path : std::as_const(treeFolderPaths))
        knownFolderPaths.insert(path);
    knownFolderPaths.insert(domain::kRootFolderName);

    // Looked up once per rebuild: each lookup loads the style's icon images again.
    const QStyle *style = QApplication::style();
    const QIcon folderIcon = style->standardIcon(QStyle::SP_DirIcon);
    const QIcon vncIcon = style->standardIcon(QStyle::SP_DesktopIcon);
    const QIcon sshIcon = style->standardIcon(QStyle::SP_DriveNetIcon);

    sessionsRootItem = new QTreeWidgetItem(sessionsTree);
    sessionsRootItem->setText(0, domain::kRootFolderName);
    sessionsRootItem->setIcon(0, style->standardIcon(QStyle::SP_DirHomeIcon));
    sessionsRootItem->setData(0, IsFolderRole, true);
    sessionsRootItem->setData(0, FolderPathRole, domain::kRootFolderName);
    sessionsRootItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);

    QList<QStringList> folders;
    for (const QString &path : std::as_const(knownFolderPaths)) {
        QStringList segments = folderSegments(path);
        if (!segments.isEmpty())
            folders << std::move(segments);
    }
    const SessionOrder &order = sessionOrder;
    std::sort(folders.begin(), folders.end(), [&order](const QStringList &a, const QStringList &b) {
        return segmentsLess(order, a, b);
    });

    // Levels missing from the list are created on the way down.
    QHash<QString, QTreeWidgetItem *> folderItems{{domain::kRootFolderName, sessionsRootItem}};
    for (const QStringList &segments : std::as_const(folders)) {
        QTreeWidgetItem *parent = sessionsRootItem;
        QString path = domain::kRootFolderName;
        for (const QString &segment : segments) {
            path += QLatin1Char('/') + segment;
            QTreeWidgetItem *&item = folderItems[path];
            if (!item) {
                item = new QTreeWidgetItem(parent);
                item->setText(0, segment);
                item->setIcon(0, folderIcon);
                item->setData(0, IsFolderRole, true);
                item->setData(0, FolderPathRole, path);
                item->setData(0, SearchTextRole,
                              SessionFilter::fold(path.mid(domain::kRootFolderName.size() + 1)));
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                               Qt::ItemIsDropEnabled);
            }
            parent = item;
        }
    }

    // Each folder's profiles are gathered first and added with one call: adding children one by
    // one costs the tree a notification each.
    using Child = std::pair<SessionOrder::Entry, QTreeWidgetItem *>;
    QHash<QTreeWidgetItem *, std::vector<Child>> childrenByFolder;
    QHash<QString, QString> belowRootByFolder;
    for (const domain::SessionProfile &profile : repository.loadAll()) {
        const QString folder =
            profile.folderPath.isEmpty() ? domain::kRootFolderName : profile.folderPath;
        auto belowRoot = belowRootByFolder.find(folder);
        if (belowRoot == belowRootByFolder.end())
            belowRoot =
                belowRootByFolder.insert(folder, folderSegments(folder).join(QLatin1Char('/')));
        auto *item = new QTreeWidgetItem;
        item->setText(0,
                      profile.favorite ? QStringLiteral("* %1").arg(profile.name) : profile.name);
        item->setIcon(0, profile.kind == domain::SessionKind::Vnc ? vncIcon : sshIcon);
        item->setData(0, SessionIdRole, profile.id);
        item->setData(0, IsFolderRole, false);
        // Name, host, user name and the folder below the root, one per line so that a query
        // never matches across two of them.
        item->setData(
            0, SearchTextRole,
            foldedSearchText(
                QStringList{profile.name, profile.host, profile.auth.username, *belowRoot}.join(
                    QLatin1Char('\n'))));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        childrenByFolder[folderItems.value(folder, sessionsRootItem)].push_back(
            {{false, profile.name, profile.id}, item});
    }
    // A file that cannot be read is named in its folder, so that it never vanishes without a
    // word; it stands for no session until it is mended.
    const QIcon warningIcon = style->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const domain::UnreadableFile &file : repository.unreadableFiles()) {
        auto *item = new QTreeWidgetItem;
        const QString name = QFileInfo(file.path).fileName();
        const QString reason = unreadableReasonText(file.reason);
        item->setText(0, tr("%1 (%2)").arg(name, reason));
        item->setIcon(0, warningIcon);
        item->setToolTip(0, tr("%1 %2. Velmora leaves it as it is; once it is mended it shows "
                               "as a session again.")
                                .arg(file.path, reason));
        item->setData(0, IsFolderRole, false);
        item->setData(0, UnreadableFileRole, file.path);
        item->setData(0, SearchTextRole, SessionFilter::fold(name));
        item->setFlags(Qt::ItemIsEnabled);
        item->setForeground(0, sessionsTree->palette().brush(QPalette::Disabled, QPalette::Text));
        childrenByFolder[folderItems.value(file.folderPath, sessionsRootItem)].push_back(
            {{false, name, file.path}, item});
    }
    for (auto it = childrenByFolder.begin(); it != childrenByFolder.end(); ++it) {
        std::sort(it->begin(), it->end(), [&order](const Child &a, const Child &b) {
            return order.lessThan(a.first, b.first);
        });
        QList<QTreeWidgetItem *> items;
        items.reserve(int(it->size()));
        for (const auto &child : std::as_const(*it))
            items << child.second;
        it.key()->addChildren(items);
    }

    sessionsTree->expandAll();
    addSshConfigFolder();
    applySessionsFilter();
    refreshRecentSessions();
    reportUnreadableFiles();
}

QString MainWindow::foldedSearchText(const QString &text)
{
    // Bounded: texts of profiles that are gone are forgotten now and then.
    constexpr int kMostTexts = 100000;
    if (foldedTexts.size() >= kMostTexts)
        foldedTexts.clear();
    auto found = foldedTexts.constFind(text);
    if (found == foldedTexts.cend())
        found = foldedTexts.insert(text, SessionFilter::fold(text));
    return *found;
}

void MainWindow::reportUnreadableFiles()
{
    QStringList fresh;
    QSet<QString> now;
    for (const domain::UnreadableFile &file : repository.unreadableFiles()) {
        now.insert(file.path);
        if (!reportedUnreadableFiles.contains(file.path))
            fresh << describeUnreadableFile(file, repository.sessionsRootPath());
    }
    // A file mended and broken again is said again.
    reportedUnreadableFiles = now;
    if (fresh.isEmpty())
        return;
    const QString text =
        fresh.size() == 1
            ? tr("%1: it is marked in the sessions tree").arg(fresh.first())
            : tr("%1 session files cannot be read (%2, ...): they are marked in the sessions tree")
                  .arg(fresh.size())
                  .arg(fresh.first());
    statusBar()->showMessage(text, kUnreadableMessageTimeoutMs);
}

bool MainWindow::isFolderItem(const QTreeWidgetItem *item) const
{
    return item && item->data(0, IsFolderRole).toBool();
}

QString MainWindow::folderPathForItem(const QTreeWidgetItem *item) const
{
    if (!item)
        return domain::kRootFolderName;
    const QTreeWidgetItem *folder = isFolderItem(item) ? item : item->parent();
    const QString path = folder ? folder->data(0, FolderPathRole).toString() : QString();
    return path.isEmpty() ? domain::kRootFolderName : path;
}

QString MainWindow::folderPathFromTreeItem(const QTreeWidgetItem *item) const
{
    if (!isFolderItem(item))
        return domain::kRootFolderName;
    QStringList names;
    for (const QTreeWidgetItem *level = item; level; level = level->parent()) {
        const QString name = level->text(0).trimmed();
        if (!name.isEmpty())
            names.prepend(name);
    }
    if (names.isEmpty())
        return domain::kRootFolderName;
    if (names.first() != domain::kRootFolderName)
        names.prepend(domain::kRootFolderName);
    return names.join(QLatin1Char('/'));
}
