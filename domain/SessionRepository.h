#pragma once

#include "domain/SecretStore.h"
#include "domain/SessionProfile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace domain {

// Keeps the user's profiles and folders below ~/.velmora/userprofile/sessions, one JSON file per
// profile in the directory of its folder, passwords in the desktop keyring. Every change is written
// at once; failures are reported by return values only. GUI thread only.
class SessionRepository
{
public:
    SessionRepository();
    ~SessionRepository();

    SessionRepository(const SessionRepository &) = delete;
    SessionRepository &operator=(const SessionRepository &) = delete;

    const QList<SessionProfile> &loadAll() const;
    // Every folder that exists on disk, the root "User sessions" included, sorted so that each
    // folder follows its parent.
    QStringList loadFolderPaths() const;
    QString sessionsRootPath() const;

    // Valid until the next operation that changes the store (a save, move, delete or reload).
    const SessionProfile *findById(const QString &id) const;

    // True when the profile was written whole; a failed write (a full disk, a read-only folder)
    // changes nothing, on disk or in memory. The same holds for the moves below.
    bool upsert(const SessionProfile &profile);
    bool ensureFolder(const QString &folderPath);
    bool deleteSession(const QString &id);
    // True when the profile is in that folder afterwards, its file written there. Writes nothing
    // when the profile is already in that folder with its file in place.
    bool moveSessionToFolder(const QString &id, const QString &folderPath);
    // A linked folder is deleted as the link (with its profiles) and moved as the link; what it
    // points to is never emptied, moved or deleted, so a folder inside one is refused.
    bool deleteFolder(const QString &folderPath);
    bool moveFolder(const QString &folderPath, const QString &targetParentPath);

    void reloadFromDisk();

private:
    QString folderDirectory(const QString &normalizedFolderPath) const;
    QString chooseFilePath(const QString &directory, const QString &id) const;
    // True when the profile's file exists where its next save into that folder would write it.
    bool fileIsInPlace(const QString &id, const QString &normalizedFolderPath) const;
    void track(const QString &id, const QString &filePath);
    void untrack(const QString &id);
    // Deletes the profile's file and password but leaves it listed; false when it cannot.
    bool deleteStored(const QString &id);
    // Drops the profiles from the list, keeping the order of the others.
    void unlist(const QSet<QString> &ids);
    bool carryOver(const QStringList &files, const QStringList &directories,
                   const QString &sourceDirectory, const QString &targetDirectory);
    // Writes the profile to filePath and removes its old file; false, with the old file as it
    // was and no new one, when either step fails.
    bool replaceFile(const QString &previous, const QString &filePath, const SessionProfile &copy);
    // Called by the reload for a second file with a listed id: true when it holds the same
    // profile, of which then only one file is kept and listed.
    bool takeOverDuplicate(const SessionProfile &profile, const QString &path);
    bool liesInFolderDirectory(const QString &filePath, const QString &normalizedFolderPath) const;
    bool holdsTrackedFile(const QString &directory) const;
    // Copies of the profiles of a folder and its subfolders, with the folder renamed to newPath.
    QList<SessionProfile> profilesBelow(const QString &source, const QString &newPath) const;
    void retrackBelow(const QString &fromDirectory, const QString &toDirectory);
    bool rewriteMovedFolder(const QString &source, const QString &newPath,
                            const QString &sourceDirectory, const QString &targetDirectory);
    bool mergeFolder(const QString &source, const QString &newPath, const QString &sourceDirectory,
                     const QString &targetDirectory);

    QString rootPath;
    QList<SessionProfile> profiles;
    // Where each profile stands in profiles, so that a look-up by id does not scan the list.
    QHash<QString, qsizetype> positionById;
    QHash<QString, QString> filePathById;
    // The reverse of filePathById, so that a save never takes another profile's file.
    QHash<QString, QString> idByFilePath;
    SecretStore secrets;
};

} // namespace domain
