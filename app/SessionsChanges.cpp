/*
 * Compares two snapshots of the store and sorts the differences into lists that a model can apply
 * row by row. Folders come first: paths found on one side only are paired into renames by the
 * session ids below them, and the rest count as added or removed. The session step then reads
 * those renames, so that a session whose folder was renamed does not count as moved. Unreadable
 * files are compared last and on their own.
 */
#include "app/SessionsChanges.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// The character after the folder must be a slash, so that a/bc does not count as below a/b. The
// size test comes first and keeps at() within the path.
bool isBelow(const QString &path, const QString &folder)
{
    return path.size() > folder.size() && path.startsWith(folder) &&
           path.at(folder.size()) == QLatin1Char('/');
}

bool isAtOrBelow(const QString &path, const QString &folder)
{
    return path == folder || isBelow(path, folder);
}

QString lastSegment(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The ids of the sessions in folder and below it.
QSet<QString> idsBelow(const QList<SessionRow> &sessions, const QString &folder)
{
    QSet<QString> ids;
    for (const SessionRow &row : sessions) {
        if (isAtOrBelow(row.folderPath, folder))
            ids.insert(row.id);
    }
    return ids;
}

// The topmost of paths: those whose parent is not among them.
QStringList topmost(const QStringList &paths)
{
    const QSet<QString> all(paths.cbegin(), paths.cend());
    QStringList top;
    for (const QString &path : paths) {
        // With a/b and a/b/x in paths only a/b is kept, since the parent of a/b/x is in the set.
        if (!all.contains(parentFolderPath(path)))
            top << path;
    }
    return top;
}

// Where a renamed folder put a path: the path itself when no rename covers it.
QString renamedPath(const QList<QPair<QString, QString>> &renames, const QString &path)
{
    for (const auto &rename : renames) {
        // With a/b renamed to a/c, the path a/b/x becomes a/c plus /x. The first rename that
        // covers the path decides.
        if (isAtOrBelow(path, rename.first))
            return rename.second + path.mid(rename.first.size());
    }
    return path;
}

} // namespace

bool SessionsChanges::isEmpty() const
{
    return foldersAdded.isEmpty() && foldersRenamed.isEmpty() && sessionsAdded.isEmpty() &&
           sessionsMoved.isEmpty() && sessionsChanged.isEmpty() && sessionsRemoved.isEmpty() &&
           unreadableRemoved.isEmpty() && unreadableAdded.isEmpty() && foldersRemoved.isEmpty();
}

SessionsChanges SessionsChanges::between(const SessionsSnapshot &before,
                                         const SessionsSnapshot &after)
{
    SessionsChanges changes;

    const QSet<QString> foldersBefore(before.folders.cbegin(), before.folders.cend());
    const QSet<QString> foldersAfter(after.folders.cbegin(), after.folders.cend());
    QStringList gone;
    for (const QString &path : before.folders) {
        if (!foldersAfter.contains(path))
            gone << path;
    }
    QStringList added;
    for (const QString &path : after.folders) {
        if (!foldersBefore.contains(path))
            added << path;
    }

    // Renames: a gone folder and a new one that hold the same sessions. Both empty, they must
    // be the only such pair under one parent, or else nothing tells them apart from a delete and
    // a create.
    const QStringList goneTops = topmost(gone);
    QStringList newTops = topmost(added);
    const auto onlyOneUnder = [](const QStringList &paths, const QString &parent) {
        return std::count_if(paths.cbegin(), paths.cend(), [&parent](const QString &path) {
                   return parentFolderPath(path) == parent;
               }) == 1;
    };
    for (const QString &old : goneTops) {
        const QString parent = parentFolderPath(old);
        const QSet<QString> oldIds = idsBelow(before.sessions, old);
        if (oldIds.isEmpty() && !onlyOneUnder(goneTops, parent))
            continue;
        QString match;
        int candidates = 0;
        for (const QString &fresh : std::as_const(newTops)) {
            const bool sameParent = parentFolderPath(fresh) == parent;
            // A folder that changed both its parent and its name is no candidate, even with the
            // same sessions below it.
            if (!sameParent && lastSegment(fresh) != lastSegment(old))
                continue;
            const QSet<QString> freshIds = idsBelow(after.sessions, fresh);
            const bool same =
                oldIds.isEmpty() ? freshIds.isEmpty() && sameParent && onlyOneUnder(newTops, parent)
                                 : freshIds == oldIds;
            if (same) {
                match = fresh;
                ++candidates;
            }
        }
        // With no candidate or several, the old folder is told as removed and the new ones as
        // added.
        if (candidates != 1)
            continue;
        changes.foldersRenamed << qMakePair(old, match);
        // Taken out so that no later old folder can be matched with the same new one.
        newTops.removeOne(match);
    }
    const auto &renames = changes.foldersRenamed;
    // What a rename carried along is no change of its own.
    for (const QString &path : std::as_const(added)) {
        bool carried = false;
        for (const auto &rename : renames) {
            if (isAtOrBelow(path, rename.second)) {
                // The new path is put back under the old name: with a/b renamed to a/c, an added
                // a/c/x was carried along only if a/b/x was there before and is gone now.
                // Otherwise x is new inside the renamed folder and stays an added one.
                const QString old = rename.first + path.mid(rename.second.size());
                carried = foldersBefore.contains(old) && !foldersAfter.contains(old);
                break;
            }
        }
        if (!carried)
            changes.foldersAdded << path;
    }
    // Read backwards, so that a list with parents first gives children first. With a/b renamed to
    // a/c, a gone a/b/x without an a/c/x in the new snapshot is removed as a/c/x, while a/b itself
    // is left out because a/c exists.
    for (auto it = gone.crbegin(); it != gone.crend(); ++it) {
        const QString moved = renamedPath(renames, *it);
        // Named by the path a rename gave it, as the model then knows it.
        if (moved == *it || !foldersAfter.contains(moved))
            changes.foldersRemoved << moved;
    }

    QHash<QString, const SessionRow *> rowsBefore;
    rowsBefore.reserve(before.sessions.size());
    for (const SessionRow &row : before.sessions)
        rowsBefore.insert(row.id, &row);
    QSet<QString> idsAfter;
    idsAfter.reserve(after.sessions.size());
    for (const SessionRow &row : after.sessions) {
        idsAfter.insert(row.id);
        // Null means the id is new. The old folder is passed through the renames before the
        // comparison, so with a/b renamed to a/c a session from a/b counts as moved only if it is
        // now somewhere other than a/c.
        const SessionRow *old = rowsBefore.value(row.id);
        if (!old) {
            changes.sessionsAdded << row;
        } else if (row.folderPath != renamedPath(renames, old->folderPath)) {
            changes.sessionsMoved << row;
        } else if (!row.sameShown(*old) || row.folderPath != old->folderPath) {
            // A session carried along keeps its place but shows another folder in its text.
            changes.sessionsChanged << row;
        }
    }
    for (const SessionRow &row : before.sessions) {
        if (!idsAfter.contains(row.id))
            changes.sessionsRemoved << row.id;
    }

    // A file that stays but has another reason or folder is listed both as removed and as added,
    // so the removals must be applied first.
    QHash<QString, const domain::UnreadableFile *> unreadableAfter;
    for (const domain::UnreadableFile &file : after.unreadable)
        unreadableAfter.insert(file.path, &file);
    QSet<QString> unchanged;
    for (const domain::UnreadableFile &file : before.unreadable) {
        const domain::UnreadableFile *now = unreadableAfter.value(file.path);
        if (now && now->reason == file.reason && now->folderPath == file.folderPath)
            unchanged.insert(file.path);
        else
            changes.unreadableRemoved << file.path;
    }
    for (const domain::UnreadableFile &file : after.unreadable) {
        if (!unchanged.contains(file.path))
            changes.unreadableAdded << file;
    }
    return changes;
}
