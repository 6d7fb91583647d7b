#include "domain/SessionRepository.h"

#include "domain/SessionPaths.h"
#include "domain/StoreFiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

// The folder operations of the store: deleting and moving whole folders.
namespace domain {

bool SessionRepository::deleteFolder(const QString &folderPath)
{
    const QString folder = normalizeFolderPath(folderPath);
    if (folder == kRootFolderName)
        return false;
    const QString directory = QDir::cleanPath(folderDirectory(folder));
    if (!pathWithinRoot(rootPath, directory))
        return false;
    // A folder inside a linked folder belongs to the tree the link points to, not to the store.
    if (liesBehindLink(rootPath, directory))
        return false;
    if (changedOnDiskBelow(folder))
        return false;

    QStringList ids;
    for (const SessionProfile &profile : profiles) {
        if (isInFolderSubtree(profile.folderPath, folder))
            ids.append(profile.id);
    }
    // Unlisted in one pass at the end: one at a time, each deletion would move up every profile
    // listed after it.
    QSet<QString> deleted;
    bool ok = true;
    for (const QString &id : ids) {
        if (!deleteStored(id)) {
            ok = false;
            break;
        }
        deleted.insert(id);
    }
    unlist(deleted);
    if (!ok)
        return false;

    // A linked folder goes as the link; what it points to keeps everything but the profiles.
    if (isSymLink(directory))
        return holdsTrackedFile(directory) ? false : removeEntry(directory);
    if (!QFileInfo(directory).isDir())
        return true;

    // Only what was deleted above goes: a file the reload skipped or one that belongs to another
    // folder stays, with the directories that hold it, and the refusal is reported. Linked
    // folders inside go as links when no profile that stays is read through them.
    QStringList files;
    QStringList directories;
    snapshotTree(directory, &files, &directories);
    for (const QString &path : std::as_const(files)) {
        if (isSymLink(path) && QFileInfo(path).isDir() && !holdsTrackedFile(path))
            removeEntry(path);
    }
    removeEmptyDirectories(directories, directory);
    return !entryExists(directory);
}

bool SessionRepository::holdsTrackedFile(const QString &directory) const
{
    const QString prefix = directory + QLatin1Char('/');
    return std::any_of(filePathById.cbegin(), filePathById.cend(),
                       [&prefix](const QString &path) { return path.startsWith(prefix); });
}

bool SessionRepository::carryOver(const QStringList &files, const QStringList &directories,
                                  const QString &sourceDirectory, const QString &targetDirectory)
{
    const QDir source(sourceDirectory);
    const auto targetOf = [&](const QString &path) {
        return QDir::cleanPath(targetDirectory + QLatin1Char('/') + source.relativeFilePath(path));
    };

    bool ok = true;
    for (const QString &path : directories)
        ok = makeDirectories(targetOf(path)) && ok;
    for (const QString &path : files) {
        if (!entryExists(path))
            continue; // rewritten below the new folder by its save
        const QString target = targetOf(path);
        makeDirectories(QFileInfo(target).path());
        const QString destination = firstFreeName(target);
        if (!renameEntry(path, destination)) {
            ok = false;
            continue;
        }
        const auto tracked = idByFilePath.constFind(path);
        if (tracked != idByFilePath.cend())
            track(QString(*tracked), destination);
        else
            retrackUntracked(path, destination);
    }
    removeEmptyDirectories(directories, sourceDirectory);
    return ok;
}

QList<SessionProfile> SessionRepository::profilesBelow(const QString &source,
                                                       const QString &newPath) const
{
    QList<SessionProfile> moved;
    for (const SessionProfile &profile : profiles) {
        if (isInFolderSubtree(profile.folderPath, source)) {
            SessionProfile copy = profile;
            copy.folderPath = newPath + profile.folderPath.mid(source.size());
            moved.append(copy);
        }
    }
    return moved;
}

bool SessionRepository::moveFolder(const QString &folderPath, const QString &targetParentPath)
{
    const QString source = normalizeFolderPath(folderPath);
    const QString targetParent = normalizeFolderPath(targetParentPath);
    if (source == kRootFolderName || isInFolderSubtree(targetParent, source))
        return false;

    const QString name = source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
    const QString newPath = targetParent == kRootFolderName
                                ? kRootFolderName + QLatin1Char('/') + name
                                : targetParent + QLatin1Char('/') + name;
    if (newPath == source)
        return true;

    const QString sourceDirectory = QDir::cleanPath(folderDirectory(source));
    const QString targetDirectory = QDir::cleanPath(folderDirectory(newPath));
    if (!pathWithinRoot(rootPath, sourceDirectory) || !pathWithinRoot(rootPath, targetDirectory))
        return false;
    // What lies behind a link is never moved: a folder inside a linked folder stays where it is.
    if (liesBehindLink(rootPath, sourceDirectory))
        return false;
    if (changedOnDiskBelow(source))
        return false;

    // The directory moves as a whole (a linked folder as the link itself), and the profiles are
    // then rewritten in place. Only a merge into a folder of the same name moves file by file.
    const bool sourceIsLink = isSymLink(sourceDirectory);
    if (entryExists(sourceDirectory) && !entryExists(targetDirectory)) {
        if (!ensureFolder(targetParent))
            return false;
        if (renameEntry(sourceDirectory, targetDirectory))
            return rewriteMovedFolder(source, newPath, sourceDirectory, targetDirectory);
    }
    if (sourceIsLink)
        return false;
    return mergeFolder(source, newPath, sourceDirectory, targetDirectory);
}

bool SessionRepository::renameFolder(const QString &folderPath, const QString &newName)
{
    const QString source = normalizeFolderPath(folderPath);
    // The name as a new folder of that name would get it.
    const QString name = sanitizePathSegment(newName);
    if (source == kRootFolderName || name.isEmpty())
        return false;
    const QString newPath = source.left(source.lastIndexOf(QLatin1Char('/')) + 1) + name;
    if (newPath == source)
        return true;
    const QString sourceDirectory = QDir::cleanPath(folderDirectory(source));
    const QString targetDirectory = QDir::cleanPath(folderDirectory(newPath));
    // Never merged into a sibling of that name: the user asked for a rename, not a move. (A
    // folder below the root named like the root would stand for the root itself.)
    if (normalizeFolderPath(newPath) != newPath || entryExists(targetDirectory) ||
        !QFileInfo(sourceDirectory).isDir() || !pathWithinRoot(rootPath, sourceDirectory) ||
        !pathWithinRoot(rootPath, targetDirectory) || liesBehindLink(rootPath, sourceDirectory))
        return false;
    // Refused before anything moves, as a move is: a profile changed outside is not rewritten.
    if (changedOnDiskBelow(source))
        return false;
    // As a move does: one rename of the directory (a linked folder as the link itself), then the
    // profiles rewritten in place, all undone when one cannot be written.
    if (!renameEntry(sourceDirectory, targetDirectory))
        return false;
    return rewriteMovedFolder(source, newPath, sourceDirectory, targetDirectory);
}

void SessionRepository::retrackBelow(const QString &fromDirectory, const QString &toDirectory)
{
    const QString prefix = fromDirectory + QLatin1Char('/');
    QList<QPair<QString, QString>> moved;
    for (auto it = filePathById.cbegin(); it != filePathById.cend(); ++it) {
        if (it.value().startsWith(prefix))
            moved.append({it.key(), toDirectory + it.value().mid(fromDirectory.size())});
    }
    for (const auto &[id, path] : std::as_const(moved))
        track(id, path);
    QStringList others = skippedDigests.keys() + aliasDigests.keys();
    for (const QString &path : std::as_const(others)) {
        if (path.startsWith(prefix))
            retrackUntracked(path, toDirectory + path.mid(fromDirectory.size()));
    }
}

void SessionRepository::retrackUntracked(const QString &from, const QString &to)
{
    for (QHash<QString, QByteArray> *digests : {&skippedDigests, &aliasDigests}) {
        const auto it = digests->constFind(from);
        if (it != digests->cend()) {
            const QByteArray digest = *it;
            digests->erase(it);
            digests->insert(to, digest);
        }
    }
    for (UnreadableFile &file : unreadable) {
        if (file.path == from) {
            file.path = to;
            file.folderPath = folderOfFile(to);
        }
    }
    for (QString &claimed : claimedFileById) {
        if (claimed == from)
            claimed = to;
    }
}

bool SessionRepository::rewriteMovedFolder(const QString &source, const QString &newPath,
                                           const QString &sourceDirectory,
                                           const QString &targetDirectory)
{
    retrackBelow(sourceDirectory, targetDirectory);
    const QList<SessionProfile> moved = profilesBelow(source, newPath);
    QList<SessionProfile> before;
    // Each file says its new folder, for older versions that read the folder from the file.
    for (const SessionProfile &copy : moved) {
        SessionProfile original = *findById(copy.id);
        if (save(copy, digestById.value(copy.id), true)) {
            before.append(original);
            continue;
        }
        // A full disk: the directory goes back, and so do the folders of the profiles written.
        if (renameEntry(targetDirectory, sourceDirectory)) {
            retrackBelow(targetDirectory, sourceDirectory);
            for (const SessionProfile &profile : std::as_const(before))
                save(profile, digestById.value(profile.id), true);
        }
        return false;
    }
    return true;
}

bool SessionRepository::mergeFolder(const QString &source, const QString &newPath,
                                    const QString &sourceDirectory, const QString &targetDirectory)
{
    const QList<SessionProfile> moved = profilesBelow(source, newPath);
    // Moving file by file would take the profiles out of a linked folder inside.
    for (const SessionProfile &copy : moved) {
        if (liesBehindLink(rootPath, filePathById.value(copy.id)))
            return false;
    }
    if (!ensureFolder(newPath))
        return false;

    // What lies below the source before the profiles are rewritten: whatever is still there
    // afterwards was not rewritten elsewhere and is carried over as it is.
    const bool sourceExists = QFileInfo(sourceDirectory).isDir();
    QStringList files;
    QStringList directories;
    if (sourceExists)
        snapshotTree(sourceDirectory, &files, &directories);

    for (const SessionProfile &copy : moved) {
        // What could not be written stays where it is, with everything else of the source.
        if (!upsert(copy))
            return false;
    }
    if (sourceExists)
        return carryOver(files, directories, sourceDirectory, targetDirectory);
    return true;
}

} // namespace domain
