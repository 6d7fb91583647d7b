#include "app/MainWindow.h"

#include "app/SessionFilter.h"
#include "app/SessionsChangeNotifier.h"
#include "app/SessionsModel.h"
#include "app/SessionsProxyModel.h"
#include "app/SshConfigFolder.h"
#include "app/UnreadableFiles.h"

#include <QApplication>
#include <QHeaderView>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QTreeView>

namespace {

// Long enough to be read: unlike a refusal, the user did not just ask for something.
constexpr int kUnreadableMessageTimeoutMs = 10000;

// What the expansion of a folder is remembered by: its path; the ssh configuration's folder has
// none of the store's, an empty key.
QString expansionKey(const QModelIndex &index)
{
    return index.data(SessionsModel::FolderPathRole).toString();
}

} // namespace

void MainWindow::createSessionsTree(QWidget *parent)
{
    sessionsModel = new SessionsModel(this);
    const QStyle *style = QApplication::style();
    sessionsModel->setIcons(
        {style->standardIcon(QStyle::SP_DirHomeIcon), style->standardIcon(QStyle::SP_DirIcon),
         style->standardIcon(QStyle::SP_DriveNetIcon), style->standardIcon(QStyle::SP_DesktopIcon),
         style->standardIcon(QStyle::SP_MessageBoxWarning)});
    sessionsNotifier = new SessionsChangeNotifier(repository, this);
    treeFolderPaths = sessionsNotifier->folderPaths();
    sessionsModel->reset(sessionsNotifier->told());
    // The window's first: the model's rows come back under their new paths.
    connect(sessionsNotifier, &SessionsChangeNotifier::changed, this,
            &MainWindow::carryCollapsedFolders);
    connect(sessionsNotifier, &SessionsChangeNotifier::changed, sessionsModel,
            &SessionsModel::apply);
    // Once the view is done with its drop.
    connect(sessionsModel, &SessionsModel::moveRequested, this, &MainWindow::moveDropped,
            Qt::QueuedConnection);
    sessionsProxy = new SessionsProxyModel(this);
    sessionsProxy->setSourceModel(sessionsModel);

    sessionsTree = new QTreeView(parent);
    sessionsTree->setObjectName(QStringLiteral("sessionsTree"));
    sessionsTree->setHeaderHidden(true);
    // Every row is one icon and one line: the view need not measure each of thousands.
    sessionsTree->setUniformRowHeights(true);
    sessionsTree->header()->setStretchLastSection(true);
    // F2 is the window's: rename the folder, edit the session.
    sessionsTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sessionsTree->setDragEnabled(true);
    sessionsTree->viewport()->setAcceptDrops(true);
    sessionsTree->setDropIndicatorShown(true);
    // The model moves nothing itself: a drop asks the store, whose change comes back.
    sessionsTree->setDragDropMode(QAbstractItemView::InternalMove);
    sessionsTree->setDefaultDropAction(Qt::MoveAction);
    // Several sessions can open together in a grid, or be dragged together.
    sessionsTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sessionsTree->setModel(sessionsProxy);
    // After the view's own handling of the rows.
    connect(sessionsTree, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { onFolderExpandedChanged(index, true); });
    connect(sessionsTree, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { onFolderExpandedChanged(index, false); });
    connect(sessionsProxy, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                for (int row = first; row <= last; ++row)
                    restoreExpansion(sessionsProxy->index(row, 0, parent));
            });
    connect(sessionsTree, &QTreeView::doubleClicked, this, &MainWindow::onSessionItemDoubleClicked);
    restoreExpansion(QModelIndex());
    addSshConfigFolder();
    reportUnreadableFiles();
}

void MainWindow::followStore()
{
    sessionsNotifier->refresh();
    treeFolderPaths = sessionsNotifier->folderPaths();
    refreshRecentSessions();
    reportUnreadableFiles();
}

QModelIndex MainWindow::viewIndexOfSession(const QString &id) const
{
    return sessionsProxy->mapFromSource(sessionsModel->sessionIndex(id));
}

QModelIndex MainWindow::viewIndexOfFolder(const QString &path) const
{
    return sessionsProxy->mapFromSource(sessionsModel->folderIndex(path));
}

void MainWindow::restoreExpansion(const QModelIndex &index)
{
    // Everything open: one pass of the view's, not one layout per folder.
    if (!index.isValid() &&
        (collapsedFolders.isEmpty() || !sessionsProxy->sessionFilter().isEmpty())) {
        settingExpansion = true;
        sessionsTree->expandAll();
        settingExpansion = false;
        return;
    }
    // The invalid index stands for the top level, which is no folder of its own.
    if (index.isValid()) {
        if (!isFolderItem(index))
            return;
        const bool open = !sessionsProxy->sessionFilter().isEmpty() ||
                          !collapsedFolders.contains(expansionKey(index));
        if (sessionsTree->isExpanded(index) != open) {
            settingExpansion = true;
            sessionsTree->setExpanded(index, open);
            settingExpansion = false;
        }
    }
    // Only the folders, a few hundred among tens of thousands of sessions: the rows that never
    // hold others are passed over without asking for their data.
    const int rows = sessionsProxy->rowCount(index);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = sessionsProxy->index(row, 0, index);
        if (!(child.flags() & Qt::ItemNeverHasChildren))
            restoreExpansion(child);
    }
}

void MainWindow::onFolderExpandedChanged(const QModelIndex &index, bool expanded)
{
    // Only what the user chose: not the folders a search opens.
    if (settingExpansion || !sessionsProxy->sessionFilter().isEmpty())
        return;
    if (expanded)
        collapsedFolders.remove(expansionKey(index));
    else
        collapsedFolders.insert(expansionKey(index));
}

void MainWindow::carryCollapsedFolders(const SessionsChanges &changes)
{
    for (const auto &rename : changes.foldersRenamed) {
        const QString &from = rename.first;
        const QString below = from + QLatin1Char('/');
        QStringList carried;
        for (auto it = collapsedFolders.begin(); it != collapsedFolders.end();) {
            if (*it == from || it->startsWith(below)) {
                carried << rename.second + it->mid(from.size());
                it = collapsedFolders.erase(it);
            } else {
                ++it;
            }
        }
        // Into a folder already shown: that one stays as the user left it.
        for (const QString &path : std::as_const(carried)) {
            if (!sessionsModel->folderIndex(path).isValid())
                collapsedFolders.insert(path);
        }
    }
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

bool MainWindow::isFolderItem(const QModelIndex &index)
{
    return index.data(SessionsModel::IsFolderRole).toBool();
}

QString MainWindow::folderPathForItem(const QModelIndex &index)
{
    const QModelIndex folder = isFolderItem(index) ? index : index.parent();
    const QString path = folder.data(SessionsModel::FolderPathRole).toString();
    return path.isEmpty() ? domain::kRootFolderName : path;
}
