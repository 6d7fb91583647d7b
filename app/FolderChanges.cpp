/*
 * Sorts path changes from outer to inner folders and hands each one still needed to the callback
 * as old path plus new parent. Folders below one already moved are left out.
 */
#include "app/FolderChanges.h"

#include "domain/SessionProfile.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

bool isInsideAny(const QString &path, const QStringList &folders)
{
    return std::any_of(folders.cbegin(), folders.cend(), [&path](const QString &folder) {
        // The added slash keeps "Work/Database" from counting as inside "Work/Data".
        return path.startsWith(folder + QLatin1Char('/'));
    });
}

} // namespace

QString parentFolderPath(const QString &folderPath)
{
    const int slash = int(folderPath.lastIndexOf(QLatin1Char('/')));
    // "Work/Db/Old" gives "Work/Db"; "Work" has no slash, so lastIndexOf returns -1 and the root
    // name is used.
    return slash <= 0 ? domain::kRootFolderName : folderPath.left(slash);
}

bool applyFolderChanges(
    QList<FolderChange> changes,
    const std::function<bool(const QString &folder, const QString &newParent)> &moveFolder)
{
    // Fewer separators first: an ancestor always comes before the folders inside it.
    std::stable_sort(
        changes.begin(), changes.end(), [](const FolderChange &a, const FolderChange &b) {
            return a.oldPath.count(QLatin1Char('/')) < b.oldPath.count(QLatin1Char('/'));
        });

    bool allMoved = true;
    QStringList moved;
    for (const FolderChange &change : std::as_const(changes)) {
        if (isInsideAny(change.oldPath, moved))
            continue;
        // A refused folder is not recorded in moved, so changes below it are still tried one by
        // one.
        if (moveFolder(change.oldPath, parentFolderPath(change.newPath)))
            moved << change.oldPath;
        else
            allMoved = false;
    }
    return allMoved;
}
