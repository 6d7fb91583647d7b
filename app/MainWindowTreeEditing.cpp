#include "app/MainWindow.h"

#include "app/SessionsModel.h"
#include "app/SshConfigFolder.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTreeView>

#include <algorithm>

namespace {

// True only for a press of Yes; dismissing the box counts as No, so a deletion never follows from
// Escape.
bool askYesNo(QWidget *parent, const QString &title, const QString &question)
{
    return QMessageBox::question(parent, title, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton) == QMessageBox::Yes;
}

// The store's root "User sessions": a folder below it may have the same name, not the same path.
bool isRootIndex(const QModelIndex &index)
{
    return index.data(SessionsModel::FolderPathRole).toString() == domain::kRootFolderName;
}

} // namespace

void MainWindow::setupSessionsContextMenu()
{
    if (!sessionsTree)
        return;
    sessionsTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sessionsTree, &QTreeView::customContextMenuRequested, this,
            &MainWindow::onSessionsContextMenuRequested);
}

void MainWindow::onSessionsContextMenuRequested(const QPoint &pos)
{
    // Kept across the menu: the tree may follow the store meanwhile.
    const QPersistentModelIndex item = sessionsTree->indexAt(pos);
    // The hosts of the ssh configuration are read only.
    if (SshConfigFolder::isItem(item)) {
        showSshConfigContextMenu(item, pos);
        return;
    }
    // A file that cannot be read is the user's to mend: nothing here changes it.
    const QString unreadable = item.data(UnreadableFileRole).toString();
    if (!unreadable.isEmpty()) {
        QMenu menu(this);
        const QAction *copyPath = menu.addAction(tr("Copy File Path"));
        if (menu.exec(sessionsTree->viewport()->mapToGlobal(pos)) == copyPath)
            QGuiApplication::clipboard()->setText(unreadable);
        return;
    }
    const QString folder = folderPathForItem(item);
    const bool isRoot = isRootIndex(item);
    const bool isSession = item.isValid() && !isFolderItem(item);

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
    if (item.isValid() && !isRoot && !isSession)
        rename = menu.addAction(tr("Rename folder..."));
    QAction *remove = menu.addAction(tr("Delete"));
    menu.addSeparator();
    QAction *edit = menu.addAction(tr("Edit selected session"));
    QAction *grid = nullptr;
    if (!isSession || selectedSessionIds().size() > 1) {
        menu.addSeparator();
        grid = menu.addAction(isSession ? tr("Open Selected in a Grid") : tr("Open in a Grid"));
    }
    move->setEnabled(item.isValid() && !isRoot);
    remove->setEnabled(item.isValid() && !isRoot);
    edit->setEnabled(isSession);

    const QString sessionId = item.data(SessionIdRole).toString();
    const QAction *chosen = menu.exec(sessionsTree->viewport()->mapToGlobal(pos));
    if (!chosen)
        return;
    if (chosen == connectTo)
        onSessionItemDoubleClicked(item);
    else if (chosen == duplicate)
        duplicateSession(sessionId);
    else if (chosen == renameSession)
        askAndRenameSession(sessionId);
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
    followStore();
}

void MainWindow::askAndMoveTreeItem(const QModelIndex &index)
{
    const QPersistentModelIndex item = index;
    bool accepted = false;
    const QStringList folders = repository.loadFolderPaths();
    // Proposed: where the item is now (a folder's parent for a folder).
    QString current = folderPathForItem(item);
    if (isFolderItem(item) && !isRootIndex(item) && item.parent().isValid())
        current = folderPathForItem(item.parent());
    const QString target =
        QInputDialog::getItem(this, tr("Move item"), tr("Target folder:"), folders,
                              std::max(0, int(folders.indexOf(current))), false, &accepted);
    if (accepted && !target.trimmed().isEmpty() && item.isValid())
        moveTreeItemToFolder(item, target);
}

void MainWindow::askAndRenameFolder(const QModelIndex &index)
{
    if (!isFolderItem(index) || isRootIndex(index) || SshConfigFolder::isItem(index))
        return;
    const QString path = index.data(FolderPathRole).toString();
    const QString oldName = index.data(Qt::DisplayRole).toString();
    bool accepted = false;
    const QString name = QInputDialog::getText(this, tr("Rename folder"), tr("New name:"),
                                               QLineEdit::Normal, oldName, &accepted)
                             .trimmed();
    if (!accepted || name.isEmpty() || name == oldName)
        return;
    if (!repository.renameFolder(path, name)) {
        // The report makes the tree follow the store itself.
        if (!reportChangedOnDisk(viewIndexOfFolder(path))) {
            followStore();
            postStatusMessage(tr("Unable to rename folder"));
        }
        return;
    }
    followStore();
    const QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
    const QModelIndex renamed = viewIndexOfFolder(parent + QLatin1Char('/') + name);
    if (renamed.isValid())
        sessionsTree->setCurrentIndex(renamed);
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
    followStore();
    retitleProfileTabs(*saved);
    const QModelIndex shown = viewIndexOfSession(saved->id);
    if (shown.isValid())
        sessionsTree->setCurrentIndex(shown);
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
    followStore();
    const QModelIndex shown = viewIndexOfSession(copy.id);
    if (shown.isValid())
        sessionsTree->setCurrentIndex(shown);
}

void MainWindow::deleteTreeItem(const QModelIndex &index)
{
    if (!index.isValid() || isRootIndex(index) || SshConfigFolder::isItem(index))
        return;
    const QString shownName = index.data(Qt::DisplayRole).toString();

    if (isFolderItem(index)) {
        const QString path = index.data(FolderPathRole).toString();
        if (!askYesNo(this, tr("Delete folder"),
                      tr("Delete folder '%1' and all contained sessions?").arg(shownName)))
            return;
        const bool deleted = repository.deleteFolder(path);
        // The report makes the tree follow the store itself.
        if (!deleted && reportChangedOnDisk(viewIndexOfFolder(path)))
            return;
        // Also after a failure: the profiles deleted before it are gone.
        followStore();
        if (!deleted)
            postStatusMessage(tr("Unable to delete folder"));
        return;
    }

    const QString id = index.data(SessionIdRole).toString();
    if (id.isEmpty())
        return;
    if (!askYesNo(this, tr("Delete session"), tr("Delete session '%1'?").arg(shownName)))
        return;
    if (repository.deleteSession(id))
        followStore();
    else if (!deleteChangedSession(id))
        postStatusMessage(tr("Unable to delete session"));
}

void MainWindow::moveTreeItemToFolder(const QModelIndex &index, const QString &targetFolder)
{
    if (!index.isValid() || targetFolder.trimmed().isEmpty() || SshConfigFolder::isItem(index))
        return;

    if (isFolderItem(index)) {
        if (repository.moveFolder(index.data(FolderPathRole).toString(), targetFolder))
            followStore();
        else if (!reportChangedOnDisk(index))
            postStatusMessage(tr("Unable to move folder"));
        return;
    }

    const QString id = index.data(SessionIdRole).toString();
    if (id.isEmpty())
        return;
    if (repository.moveSessionToFolder(id, targetFolder))
        followStore();
    else if (!reportChangedOnDisk(index))
        postStatusMessage(tr("Unable to move session"));
}

void MainWindow::moveDropped(const QStringList &sessionIds, const QStringList &folderPaths,
                             const QString &targetFolder)
{
    bool foldersMoved = true;
    for (const QString &path : folderPaths) {
        if (!repository.moveFolder(path, targetFolder))
            foldersMoved = false;
    }
    // Also after a refused folder move the sessions land where the user dropped them. The store
    // writes only those not there yet, so a drop costs the profiles it moved, not the whole tree.
    bool sessionsMoved = true;
    for (const QString &id : sessionIds) {
        if (!repository.moveSessionToFolder(id, targetFolder))
            sessionsMoved = false;
    }
    followStore();
    if (!foldersMoved)
        postStatusMessage(tr("Unable to move folder"));
    else if (!sessionsMoved)
        postStatusMessage(tr("Unable to move session"));
}
