#pragma once

#include "domain/SessionProfile.h"
#include "domain/SessionRepository.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the sessions tree shows of one profile.
struct SessionRow {
    QString id;
    QString name;
    QString folderPath; // as normalizedFolderPath() gives it
    QString host;
    QString username;
    domain::SessionKind kind = domain::SessionKind::Ssh;
    bool favorite = false;

    static SessionRow of(const domain::SessionProfile &profile);
    // With the profile's folder path already normalised.
    static SessionRow of(const domain::SessionProfile &profile, const QString &folderPath);
    // The same but for the folder: what a session keeps when it moves.
    bool sameShown(const SessionRow &other) const;
    bool operator==(const SessionRow &other) const
    {
        return folderPath == other.folderPath && sameShown(other);
    }
    bool operator!=(const SessionRow &other) const { return !(*this == other); }
};

// The store's sessions, folders and unreadable files as the tree shows them, at one moment: two
// of them tell what changed in between (SessionsChanges).
struct SessionsSnapshot {
    QList<SessionRow> sessions;               // in the store's order
    QStringList folders;                      // every folder, the root included, parents first
    QList<domain::UnreadableFile> unreadable; // folder paths normalised

    static SessionsSnapshot of(const domain::SessionRepository &repository);
    // With the store's folder paths as it listed them (loadFolderPaths(), a walk of the disk).
    static SessionsSnapshot of(const domain::SessionRepository &repository,
                               const QStringList &folderPaths);
};

// "User sessions/a/b" for "a/b", "/User sessions/a/b/" and "User sessions/a/b"; the root for an
// empty path. Leading root names stand for the root itself, as the store reads them.
QString normalizedFolderPath(const QString &path);
// The folder names below the root: {"a", "b"} for "User sessions/a/b".
QStringList folderSegments(const QString &path);
// The folder that contains a full folder path: the text up to its last "/", or "User sessions"
// when there is no "/" or only one at the start.
QString parentFolderPath(const QString &folderPath);
