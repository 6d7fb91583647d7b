#include "app/MainWindow.h"

#include "app/FolderChanges.h"
#include "app/SshConfigFolder.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QQueue>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>

namespace {

// Every item below the root, breadth first: the root's children in order, then theirs.
template<typename Visit> void forEachItemBelow(QTreeWidgetItem *root, Visit visit)
{
    QQueue<QTreeWidgetItem *> queue;
    for (int i = 0; i < root->childCount(); ++i)
        queue.enqueue(root->child(i));
    while (!queue.isEmpty()) {
        QTreeWidgetItem *item = queue.dequeue();
        visit(item);
        for (int i = 0; i < item->childCount(); ++i)
            queue.enqueue(item->child(i));
    }
}

bool askYesNo(QWidget *parent, const QString &title, const QString &question)
{
    return QMessageBox::question(parent, title, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton) == QMessageBox::Yes;
}

} // namespace

void MainWindow::setupSessionsContextMenu()
{
    if (!sessionsTree)
        return;
    sessionsTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sessionsTree, &QTreeWidget::customContextMenuRequested, this,
            &MainWindow::onSessionsContextMenuRequested);
}

void MainWindow::onSessionsContextMenuRequested(const QPoint &pos)
{
    QTreeWidgetItem *item = sessionsTree->itemAt(pos);
    // The hosts of the ssh configuration are read only.
    if (SshConfigFolder::isItem(item)) {
        showSshConfigContextMenu(item, pos);
        return;
    }
    // A file that cannot be read is the user's to mend: nothing here changes it.
    const QString unreadable = item ? item->data(0, UnreadableFileRole).toString() : QString();
    if (!unreadable.isEmpty()) {
        QMenu menu(this);
        const QAction *copyPath = menu.addAction(tr("Copy File Path"));
        if (menu.exec(sessionsTree->viewport()->mapToGlobal(pos)) == copyPath)
            QGuiApplication::clipboard()->setText(unreadable);
        return;
    }
    const QString folder = folderPathForItem(item);
    const bool isRoot = item && item == sessionsRootItem;
    const bool isSession = item && !isFolderItem(item);

    QMenu menu(this);
    // A session's own actions come first, Connect at the top.
    QAction *connectTo = nullptr;
    QAction *duplicate = nullptr;
    QAction *renameSession = nullptr;
    if (isSession) {
        connectTo = menu.addAction(tr("Connect"));
        menu.setDefaultAction(connectTo);
        duplicate = menu.addAction(tr("Duplicate"));
        renameSession = menu.addAction(tr("Rename..."));
        menu.addSeparator();
    }
    QAction *newFolder = menu.addAction(tr("New folder"));
    QAction *newSsh = menu.addAction(tr("New SSH session"));
    QAction *newVnc = menu.addAction(tr("New VNC session"));
    QAction *move = menu.addAction(tr("Move to folder..."));
    QAction *rename = nullptr;
    if (item && !isRoot && !isSession)
        rename = menu.addAction(tr("Rename folder..."));
    QAction *remove = menu.addAction(tr("Delete"));
    menu.addSeparator();
    QAction *edit = menu.addAction(tr("Edit selected session"));
    QAction *grid = nullptr;
    if (!isSession || sessionsTree->selectedItems().size() > 1) {
        menu.addSeparator();
        grid = menu.addAction(isSession ? tr("Open Selected in a Grid") : tr("Open in a Grid"));
    }
    move->setEnabled(item && !isRoot);
    remove->setEnabled(item && !isRoot);
    edit->setEnabled(isSession);

    const QAction *chosen = menu.exec(sessionsTree->viewport()->mapToGlobal(pos));
    if (!chosen)
        return;
    if (chosen == connectTo)
        onSessionItemDoubleClicked(item, 0);
    else if (chosen == duplicate)
        duplicateSession(item->data(0, SessionIdRole).toString());
    else if (chosen == renameSession)
        askAndRenameSession(item->data(0, SessionIdRole).toString());
    else if (chosen == rename)
        askAndRenameFolder(item);
    else if (chosen == newFolder)
        createFolderIn(folder);
    else if (chosen == newSsh)
        openSessionEditor(domain::SessionKind::Ssh, QString(), folder);
    else if (chosen == newVnc)
        openSessionEditor(domain::SessionKind::Vnc, QString(), folder);
    else if (chosen == edit)
        onEditSelectedSession(); // the tree's current item, which the click has made current
    else if (chosen == move)
        askAndMoveTreeItem(item);
    else if (chosen == remove)
        deleteTreeItem(item);
    else if (chosen == grid)
        openGridFor(item);
}

void MainWindow::createFolderIn(const QString &parentFolder)
{
    bool accepted = false;
    const QString name = QInputDialog::getText(this, tr("New folder"), tr("Folder name:"),
                                               QLineEdit::Normal, QString(), &accepted)
                             .trimmed();
    if (!accepted || name.isEmpty())
        return;
    const QString path = QStringLiteral("%1/%2").arg(parentFolder, name);
    if (!repository.ensureFolder(path)) {
        postStatusMessage(tr("Unable to create folder"));
        return;
    }
    knownFolderPaths.insert(path);
    populateSessionsTree();
}

void MainWindow::askAndMoveTreeItem(QTreeWidgetItem *item)
{
    bool accepted = false;
    const QStringList folders = repository.loadFolderPaths();
    // Proposed: where the item is now (a folder's parent for a folder).
    QString current = folderPathForItem(item);
    if (isFolderItem(item) && item != sessionsRootItem && item->parent())
        current = folderPathForItem(item->parent());
    const QString target =
        QInputDialog::getItem(this, tr("Move item"), tr("Target folder:"), folders,
                              std::max(0, int(folders.indexOf(current))), false, &accepted);
    if (accepted && !target.trimmed().isEmpty())
        moveTreeItemToFolder(item, target);
}

void MainWindow::askAndRenameFolder(QTreeWidgetItem *item)
{
    if (!isFolderItem(item) || item == sessionsRootItem)
        return;
    const QString path = item->data(0, FolderPathRole).toString();
    bool accepted = false;
    const QString name = QInputDialog::getText(this, tr("Rename folder"), tr("New name:"),
                                               QLineEdit::Normal, item->text(0), &accepted)
                             .trimmed();
    if (!accepted || name.isEmpty() || name == item->text(0))
        return;
    if (!repository.renameFolder(path, name)) {
        // Asked while the item is still the tree's; the report rebuilds the tree itself.
        if (!reportChangedOnDisk(item)) {
            populateSessionsTree();
            postStatusMessage(tr("Unable to rename folder"));
        }
        return;
    }
    populateSessionsTree();
    const QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
    for (QTreeWidgetItem *candidate :
         sessionsTree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive)) {
        if (isFolderItem(candidate) && folderPathForItem(candidate->parent()) == parent)
            sessionsTree->setCurrentItem(candidate);
    }
}

void MainWindow::askAndRenameSession(const QString &id)
{
    const domain::SessionProfile *stored = findProfileById(id);
    if (!stored)
        return;
    bool accepted = false;
    const QString name = QInputDialog::getText(this, tr("Rename session"), tr("New name:"),
                                               QLineEdit::Normal, stored->name, &accepted)
                             .trimmed();
    // The editor's check: a profile always has a name.
    if (!accepted || name.isEmpty() || name == stored->name)
        return;
    domain::SessionProfile renamed = *stored;
    renamed.name = name;
    // As an edit of that one field: a file changed on disk meanwhile is asked about.
    const std::optional<domain::SessionProfile> saved =
        saveEditedProfile(renamed, repository.fileDigest(id), false);
    if (!saved)
        return;
    populateSessionsTree();
    retitleProfileTabs(*saved);
    for (QTreeWidgetItem *candidate :
         sessionsTree->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive)) {
        if (candidate->data(0, SessionIdRole).toString() == saved->id)
            sessionsTree->setCurrentItem(candidate);
    }
}

void MainWindow::duplicateSession(const QString &id)
{
    const domain::SessionProfile *stored = findProfileById(id);
    if (!stored)
        return;
    domain::SessionProfile copy = *stored;
    copy.id = createProfileId();
    copy.name = tr("%1 (copy)").arg(stored->name);
    if (!repository.upsert(copy)) {
        postStatusMessage(tr("Unable to save session"));
        return;
    }
    populateSessionsTree();
    for (QTreeWidgetItem *candidate :
         sessionsTree->findItems(copy.name, Qt::MatchExactly | Qt::MatchRecursive)) {
        if (candidate->data(0, SessionIdRole).toString() == copy.id)
            sessionsTree->setCurrentItem(candidate);
    }
}

void MainWindow::deleteTreeItem(QTreeWidgetItem *item)
{
    if (!item || item == sessionsRootItem || SshConfigFolder::isItem(item))
        return;

    if (isFolderItem(item)) {
        const QString path = item->data(0, FolderPathRole).toString();
        if (!askYesNo(this, tr("Delete folder"),
                      tr("Delete folder '%1' and all contained sessions?").arg(item->text(0))))
            return;
        const bool deleted = repository.deleteFolder(path);
        // The report rebuilds the tree itself.
        if (!deleted && reportChangedOnDisk(item))
            return;
        // Also after a failure: the profiles deleted before it are gone.
        populateSessionsTree();
        if (!deleted)
            postStatusMessage(tr("Unable to delete folder"));
        return;
    }

    const QString id = item->data(0, SessionIdRole).toString();
    if (id.isEmpty())
        return;
    if (!askYesNo(this, tr("Delete session"), tr("Delete session '%1'?").arg(item->text(0))))
        return;
    if (repository.deleteSession(id))
        populateSessionsTree();
    else if (!deleteChangedSession(id))
        postStatusMessage(tr("Unable to delete session"));
}

void MainWindow::moveTreeItemToFolder(QTreeWidgetItem *item, const QString &targetFolder)
{
    if (!item || targetFolder.trimmed().isEmpty() || SshConfigFolder::isItem(item))
        return;

    if (isFolderItem(item)) {
        if (repository.moveFolder(item->data(0, FolderPathRole).toString(), targetFolder))
            populateSessionsTree();
        else if (!reportChangedOnDisk(item))
            postStatusMessage(tr("Unable to move folder"));
        return;
    }

    const QString id = item->data(0, SessionIdRole).toString();
    if (id.isEmpty())
        return;
    if (repository.moveSessionToFolder(id, targetFolder))
        populateSessionsTree();
    else if (!reportChangedOnDisk(item))
        postStatusMessage(tr("Unable to move session"));
}

void MainWindow::persistTreeReorder()
{
    if (!sessionsTree || !sessionsRootItem)
        return;

    // The moved items still carry the paths they had before the drop.
    QList<FolderChange> changes;
    forEachItemBelow(sessionsRootItem, [&](QTreeWidgetItem *item) {
        if (!isFolderItem(item))
            return;
        const QString storedPath = item->data(0, FolderPathRole).toString();
        const QString newPath = folderPathFromTreeItem(item);
        if (!storedPath.isEmpty() && storedPath != domain::kRootFolderName && storedPath != newPath)
            changes.append({storedPath, newPath});
        item->setData(0, FolderPathRole, newPath);
    });

    const bool foldersMoved =
        applyFolderChanges(changes, [this](const QString &folder, const QString &newParent) {
            return repository.moveFolder(folder, newParent);
        });

    // Also after a refused folder move every profile lands where the user dropped it. The store
    // writes only those not there yet, so a drop costs the profiles it moved, not the whole tree.
    knownFolderPaths.clear();
    knownFolderPaths.insert(domain::kRootFolderName);
    bool sessionsMoved = true;
    forEachItemBelow(sessionsRootItem, [&](QTreeWidgetItem *item) {
        if (isFolderItem(item)) {
            const QString path = item->data(0, FolderPathRole).toString();
            if (!path.isEmpty()) {
                repository.ensureFolder(path);
                knownFolderPaths.insert(path);
            }
            return;
        }
        const QString id = item->data(0, SessionIdRole).toString();
        if (!id.isEmpty() && !repository.moveSessionToFolder(id, folderPathForItem(item)))
            sessionsMoved = false;
    });

    populateSessionsTree();
    if (!foldersMoved)
        postStatusMessage(tr("Unable to move folder"));
    else if (!sessionsMoved)
        postStatusMessage(tr("Unable to move session"));
}
