#pragma once

#include "app/SessionsSnapshot.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

// What changed in the store between two snapshots, in the order the sessions model applies it:
// new folders, folders under another path, sessions added, moved, changed and removed,
// unreadable files gone and new, and last the folders that are gone.
struct SessionsChanges {
    QStringList foldersAdded; // parents first
    // Renamed or moved, with everything below them: {old path, new path}. Only the topmost
    // folder of such a change is named.
    QList<QPair<QString, QString>> foldersRenamed;
    QList<SessionRow> sessionsAdded;
    // Into a folder other than the one their old folder now has (perhaps changed otherwise too).
    QList<SessionRow> sessionsMoved;
    // In the same folder (or carried along with a renamed one), shown otherwise.
    QList<SessionRow> sessionsChanged;
    QStringList sessionsRemoved;   // ids
    QStringList unreadableRemoved; // file paths
    QList<domain::UnreadableFile> unreadableAdded;
    QStringList foldersRemoved; // children first

    bool isEmpty() const;

    // A folder whose path is gone, and one new path with the same sessions below it (any, when
    // both hold none) is taken as renamed (the same parent) or moved (the same name); every
    // other difference is said as what it is.
    static SessionsChanges between(const SessionsSnapshot &before, const SessionsSnapshot &after);
};

Q_DECLARE_METATYPE(SessionsChanges)
