#include "app/MainWindow.h"

#include "app/ChangedOnDiskPrompt.h"
#include "app/SessionsModel.h"
#include "app/SessionsProxyModel.h"
#include "app/UnreadableFiles.h"
#include "domain/SessionTreeWatcher.h"

#include <QApplication>
#include <QStatusBar>
#include <QTimer>

namespace {

// While a dialog, a menu or a drag runs, code further up the stack holds indexes of the tree; it
// follows the store once that is done.
bool userIsBusy()
{
    return QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
           QGuiApplication::mouseButtons() != Qt::NoButton;
}

constexpr int kBusyRetryMs = 300;

} // namespace

void MainWindow::watchSessionsDirectory()
{
    sessionsWatcher = new domain::SessionTreeWatcher(repository.sessionsRootPath(), this);
    externalChangeRetry = new QTimer(this);
    externalChangeRetry->setSingleShot(true);
    externalChangeRetry->setInterval(kBusyRetryMs);
    connect(externalChangeRetry, &QTimer::timeout, this, &MainWindow::onSessionsDirectoryChanged);
    connect(sessionsWatcher, &domain::SessionTreeWatcher::changed, this,
            &MainWindow::onSessionsDirectoryChanged);
    connect(sessionsWatcher, &domain::SessionTreeWatcher::problemChanged, this,
            &MainWindow::reportTreeProblem);
    reportTreeProblem(sessionsWatcher->problem());
    // The sessions tree was built from the folders on disk moments ago.
    watchedFolderPaths = treeFolderPaths;
}

void MainWindow::reportTreeProblem(const QString &problem)
{
    // Stays until another message replaces it: the tree may not show what is on disk.
    if (!problem.isEmpty())
        statusBar()->showMessage(problem);
}

void MainWindow::onSessionsDirectoryChanged()
{
    if (userIsBusy()) {
        // Starting a running timer restarts it, so a burst of signals ends in one retry, 300 ms
        // after the last. The retry comes back through this method and waits again if the user is
        // still busy.
        externalChangeRetry->start();
        return;
    }
    // The store's own writes leave the files as it knows them: no reload for those.
    const bool filesChanged = repository.changedOutside();
    // Folders are compared on their own, because adding or removing an empty one touches no
    // session file but does change the tree.
    const QStringList folders = repository.loadFolderPaths();
    if (!filesChanged && folders == watchedFolderPaths)
        return;
    refreshSessionsTree(filesChanged);
}

void MainWindow::refreshSessionsTree(bool reloadStore)
{
    // One keyring search per reload; tabs keep the copies they were opened with.
    if (reloadStore)
        repository.reloadFromDisk();
    watchedFolderPaths = repository.loadFolderPaths();
    // Changed in place: the view keeps its selection, expansion and scroll position.
    followStore();
}

std::optional<domain::SessionProfile>
MainWindow::saveEditedProfile(const domain::SessionProfile &edited, const QByteArray &baseDigest,
                              bool untouched)
{
    using Status = domain::SaveResult::Status;
    // The name the user knows the profile by, for the question.
    const domain::SessionProfile *known = repository.findById(edited.id);
    const QString shownName = known ? known->name : edited.name;
    const domain::SaveResult result = repository.saveEdited(edited, baseDigest);
    if (result.status == Status::Saved)
        return result.saved;
    if (result.status == Status::Failed) {
        postStatusMessage(tr("Unable to save session: %1").arg(result.reason));
        return std::nullopt;
    }

    // The store has read the disk anew: the tree shows what the question is about.
    refreshSessionsTree(false);
    const std::optional<domain::SessionProfile> &theirs = result.onDisk;
    QString onDisk = theirs ? tr("'%1' in %2, %3:%4")
                                  .arg(theirs->name, theirs->folderPath, theirs->host)
                                  .arg(theirs->port)
                            : QString();
    if (!theirs) {
        // Its file can no longer be read (a merge left conflict markers in it).
        for (const domain::UnreadableFile &file : repository.unreadableFiles()) {
            if (file.path == result.unreadableFile)
                onDisk = describeUnreadableFile(file, repository.sessionsRootPath());
        }
    }

    // Without an edit there is nothing of the user's to keep.
    const ChangedOnDiskChoice choice =
        untouched ? ChangedOnDiskChoice::TakeFile : askAboutChangedProfile(this, shownName, onDisk);
    switch (choice) {
    case ChangedOnDiskChoice::TakeFile:
        return theirs;
    case ChangedOnDiskChoice::KeepMine: {
        // Over what the file holds now, which the user has just seen.
        const domain::SaveResult over = repository.saveEdited(edited, result.onDiskDigest);
        if (over.ok())
            return over.saved;
        postStatusMessage(tr("Unable to save session: %1")
                              .arg(over.status == Status::Failed
                                       ? over.reason
                                       : tr("its file changed on disk again")));
        return std::nullopt;
    }
    case ChangedOnDiskChoice::KeepBoth: {
        domain::SessionProfile mine = edited;
        mine.id = createProfileId();
        mine.name = tr("%1 (mine)").arg(edited.name);
        const domain::SaveResult copy = repository.saveEdited(mine, QByteArray());
        if (copy.ok())
            return copy.saved;
        postStatusMessage(tr("Unable to save session: %1").arg(copy.reason));
        return std::nullopt;
    }
    }
    return std::nullopt;
}

// Returns false when the file is unchanged, which leaves the ordinary deletion to the caller. True
// means the matter is settled here, even if the user kept the file or the deletion failed.
bool MainWindow::deleteChangedSession(const QString &id)
{
    if (!repository.changedOnDisk(id))
        return false;
    const domain::SessionProfile *profile = repository.findById(id);
    const QString name = profile ? profile->name : id;
    if (askDeleteChangedProfile(this, name)) {
        // The user has agreed to lose the file's version, so the change is accepted before the
        // deletion is tried.
        repository.acceptChangeOnDisk(id);
        if (repository.deleteSession(id))
            refreshSessionsTree(false);
        else
            postStatusMessage(tr("Unable to delete session"));
    } else {
        refreshSessionsTree(true);
        postStatusMessage(tr("Kept the version of '%1' that is on disk").arg(name));
    }
    return true;
}

bool MainWindow::reportChangedOnDisk(const QModelIndex &index)
{
    if (!index.isValid())
        return false;
    // In the model, not the view: what the filter hides counts as well.
    QString changedName;
    QModelIndexList pending{sessionsProxy->mapToSource(index)};
    while (!pending.isEmpty() && changedName.isEmpty()) {
        const QModelIndex next = pending.takeLast();
        const QString id = next.data(SessionIdRole).toString();
        if (!id.isEmpty() && repository.changedOnDisk(id))
            changedName = next.data(Qt::DisplayRole).toString();
        for (int row = 0; row < sessionsModel->rowCount(next); ++row)
            pending.append(sessionsModel->index(row, 0, next));
    }
    if (changedName.isEmpty())
        return false;
    refreshSessionsTree(true);
    postStatusMessage(
        tr("'%1' was changed on disk by another program: the tree shows that version now")
            .arg(changedName));
    return true;
}
