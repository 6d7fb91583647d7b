#pragma once

#include <QList>
#include <QString>

#include <functional>

// A folder whose full path a drag-and-drop in the sessions tree changed.
struct FolderChange {
    QString oldPath; // as the store knows it
    QString newPath; // where the tree shows it now
};

// The folder that contains a full folder path: the text up to its last "/", or "User sessions"
// when there is no "/" or only one at the start.
QString parentFolderPath(const QString &folderPath);

// Writes the folder changes of one drop to the store through moveFolder(folder, newParent).
// Outer folders go first; a folder inside one that was moved travelled with it and is skipped,
// so each dragged folder costs exactly one move. Returns false when a move was refused.
bool applyFolderChanges(
    QList<FolderChange> changes,
    const std::function<bool(const QString &folder, const QString &newParent)> &moveFolder);
