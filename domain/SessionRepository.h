#pragma once

#include "domain/ContentDigest.h"
#include "domain/SaveResult.h"
#include "domain/SecretStore.h"
#include "domain/SessionProfile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace domain {

// Why a profile file below the root was not read.
enum class UnreadableReason {
    CannotRead,      // no permission, or an I/O error
    Empty,           // nothing in it (a sync client's placeholder, a half-written copy)
    ConflictMarkers, // a merge left "<<<<<<<" and ">>>>>>>" in it
    NotJson,
    NotAProfile, // JSON, but not an object with an id and a name
};

// A ".vmp" file the store lists by name only: it stays on disk as it is, and nothing is written
// over it unless the user chose so.
struct UnreadableFile {
    QString path;
    QString folderPath; // the folder of the directory it lies in
    UnreadableReason reason = UnreadableReason::CannotRead;
};

// Keeps the user's profiles and folders below ~/.velmora/userprofile/sessions, one JSON file per
// profile in the directory of its folder, passwords in the desktop keyring. The directories are the
// truth: a profile's folder is the one its file lies in, whatever the file says, so a folder
// renamed or a file moved by git or a sync client shows where it now lies. Reading never changes
// or removes a file (but for the store's own interrupted temporary files). Every change is written
// at once, and only what changed: a file keeps its formatting, key order and the keys this version
// does not know. Failures are reported by return values only. GUI thread only.
class SessionRepository : public QObject
{
    Q_OBJECT

public:
    // How the passwords are read from the keyring: in place before the constructor returns, as
    // tools and tests want it, or in the background, as a window wants it (passwordsArrived()).
    enum class PasswordLoading { InPlace, InBackground };

    explicit SessionRepository(PasswordLoading loading = PasswordLoading::InPlace);
    ~SessionRepository() override;

    SessionRepository(const SessionRepository &) = delete;
    SessionRepository &operator=(const SessionRepository &) = delete;

    // Files that share an id are all listed: one keeps the id, each other gets one of its own
    // (the same at every reload) that its file takes with its next save.
    const QList<SessionProfile> &loadAll() const;
    // The profile files the last reload could not read, in path order.
    const QList<UnreadableFile> &unreadableFiles() const { return unreadable; }
    // The unreadable file that holds the id of a profile no readable file holds; empty if none.
    QString unreadableFileOf(const QString &id) const { return claimedFileById.value(id); }
    // Whether the last reload stopped at the bound of folders it enters (kMaxTreeFolders; a link
    // to a large folder inside the tree): then not every profile was read.
    bool treeTruncated() const { return truncated; }
    // Every folder that exists on disk, the root "User sessions" included, sorted so that each
    // folder follows its parent.
    QStringList loadFolderPaths() const;
    QString sessionsRootPath() const;

    // Valid until the next operation that changes the store (a save, move, delete or reload).
    const SessionProfile *findById(const QString &id) const;

    // True when the profile was written whole; a failed write (a full disk, a read-only folder)
    // changes nothing, on disk or in memory. The same holds for the moves below. A profile whose
    // file another program changed since the store read it is not written over (false, see
    // changedOnDisk), nor deleted or moved; a profile whose file already holds it is not written
    // at all, so its bytes stay as they are. A profile whose file can no longer be read (say, it
    // has merge conflict markers) counts as changed on disk: a save never makes a second file of
    // an id. Moving a profile to another folder is one rename of its file, then its rewrite in
    // place.
    bool upsert(const SessionProfile &profile);
    // The same for a copy taken from the file when its digest was baseDigest (see fileDigest), as
    // an editor holds it: refused when the file no longer holds that, also when the store has
    // read the newer file in the meantime. Given the digest of an unreadable file that holds the
    // id, it writes over that file: the user saw it and chose their version.
    bool upsert(const SessionProfile &profile, const QByteArray &baseDigest);
    // The same save, said in one result: saved, refused because the file changed on disk (then
    // the store reads the disk anew and the result holds the file's version), or failed and why.
    SaveResult saveEdited(const SessionProfile &profile, const QByteArray &baseDigest);
    bool ensureFolder(const QString &folderPath);
    bool deleteSession(const QString &id);
    // True when the profile is in that folder afterwards, its file written there. Writes nothing
    // when the profile is already in that folder with its file in place.
    bool moveSessionToFolder(const QString &id, const QString &folderPath);
    // A linked folder is deleted as the link (with its profiles) and moved as the link; what it
    // points to is never emptied, moved or deleted, so a folder inside one is refused.
    bool deleteFolder(const QString &folderPath);
    bool moveFolder(const QString &folderPath, const QString &targetParentPath);
    // Gives the folder another name under the same parent: its directory and every profile below
    // it move along. The name is cleaned as a new folder's is; refused for the root, an empty
    // name and a name a sibling already has.
    bool renameFolder(const QString &folderPath, const QString &newName);

    // False when passwords are kept only while the program runs (no keyring, a locked one, or
    // one that does not answer).
    bool passwordsPersistent() const { return secrets.isPersistent(); }
    // Why they are not, in the keyring's words; empty while they are.
    QString passwordsUnavailableReason() const { return secrets.unavailableReason(); }
    // Whether the keyring's passwords are in the listed profiles: until then a profile without
    // a password may yet get one. A save meanwhile never removes a password from the keyring.
    bool passwordsKnown() const { return secrets.isLoaded(); }
    // Waits until the keyring has taken every password saved so far (each write is bounded).
    void waitForKeyring() { secrets.waitForWrites(); }

    void reloadFromDisk();

    // --- Changes made by other programs (SessionRepositoryChanges.cpp) ---
    // The content digest of the profile's file as the store last read or wrote it (of an
    // unreadable file that holds the id: as the reload found it); empty for a profile without a
    // file.
    QByteArray fileDigest(const QString &id) const;
    // Whether the profile's file now holds something other than what the store (or the holder of
    // baseDigest) read: changed or replaced by another program. A file that is gone is no change
    // that a write could destroy.
    bool changedOnDisk(const QString &id) const;
    bool changedOnDisk(const QString &id, const QByteArray &baseDigest) const;
    // Takes what the profile's file holds now as read, so that the next write may replace it: the
    // user chose their own version over the file's.
    void acceptChangeOnDisk(const QString &id);
    // Whether any profile file below the root differs from what the store last read or wrote, or
    // was added or removed: true after another program's change, false after the store's own.
    bool changedOutside() const;

signals:
    // The keyring's passwords are in the listed profiles now (after the start, and after a
    // reload that listed profiles the keyring was not asked about).
    void passwordsArrived();
    // A saved profile's password could not be put into the keyring; the profile file was saved
    // and the password is kept until the program ends.
    void passwordNotStored(const QString &profileName, const QString &reason);

private:
    // Puts what the keyring holds into the listed profiles that have no password.
    void fillPasswords();
    // Writes the profile; alignFolder also rewrites a file whose only difference is the folder it
    // names (after a move of its folder), which a plain save leaves as it is.
    bool save(const SessionProfile &profile, const QByteArray &baseDigest, bool alignFolder);
    QString folderDirectory(const QString &normalizedFolderPath) const;
    // The folder of the directory a file lies in.
    QString folderOfFile(const QString &filePath) const;
    // The file that holds the profile: the one it was read from, or an unreadable file that holds
    // its id; empty when there is none.
    QString ownFile(const QString &id) const;
    // Moves the profile's file by renaming it, then writes content into it where that differs
    // from what it held; false, with the file where and as it was, when either step fails.
    bool moveFile(const QString &from, const QString &to, const QByteArray &original,
                  const QByteArray &content);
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
    // Whether a profile of the folder or its subfolders changed on disk: a folder operation is
    // then refused before it changes anything.
    bool changedOnDiskBelow(const QString &normalizedFolderPath) const;
    bool holdsTrackedFile(const QString &directory) const;
    // Copies of the profiles of a folder and its subfolders, with the folder renamed to newPath.
    QList<SessionProfile> profilesBelow(const QString &source, const QString &newPath) const;
    void retrackBelow(const QString &fromDirectory, const QString &toDirectory);
    // Follows a file the store lists but does not hold a profile of (unreadable, a second name).
    void retrackUntracked(const QString &from, const QString &to);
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
    // The content digest of each tracked file as read or written, and of the files the reload
    // skipped (damaged, unreadable), to tell changes of other programs from the store's own.
    QHash<QString, QByteArray> digestById;
    QHash<QString, QByteArray> skippedDigests;
    // Second names of a tracked file (a hard link, a folder linked twice), with their digests.
    QHash<QString, QByteArray> aliasDigests;
    // The id in the file of each copy listed under an id of its own.
    QHash<QString, QString> copiedIds;
    // Ids that no readable file holds, by the unreadable file that holds them.
    QHash<QString, QString> claimedFileById;
    QList<UnreadableFile> unreadable;
    // Why the last save failed, in the system's words; empty when it failed for a change on disk.
    QString saveFailure;
    bool truncated = false;
    mutable FileDigestCache digestCache;
    SecretStore secrets;
    // The ids of the profiles listed when the keyring was last read: a profile that comes with an
    // outside change is looked up then, the others keep what they have.
    QSet<QString> idsLookedUp;
};

} // namespace domain
