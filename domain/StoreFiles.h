#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// Low-level file handling of the session store: writes that either land whole or not at all,
// and the checks that keep the store away from what lies behind a symbolic link. Internal to
// domain/.
namespace domain {

inline const QString kTemporaryInfix = QStringLiteral(".velmora-");

// A file written in two steps: prepare() puts every byte into a temporary file beside the target
// and makes sure it reached the disk; commit() then replaces the target in one step. Nothing
// prepared and not committed is left behind when the object goes. The temporary file's name is
// the target's with kTemporaryInfix and six random letters or digits, a name no user gives a file,
// so that what a killed process left can be told from the user's own files.
class PreparedWrite
{
public:
    explicit PreparedWrite(const QString &path);
    ~PreparedWrite();

    PreparedWrite(const PreparedWrite &) = delete;
    PreparedWrite &operator=(const PreparedWrite &) = delete;

    // False when the file cannot be created or not all of the bytes were written and flushed (a
    // full disk, a read-only folder); the target is then untouched.
    bool prepare(const QByteArray &content);
    bool commit();

private:
    void discard();

    QString target;
    QString temporary; // while a prepared file waits for commit()
    int descriptor = -1;
};

// Replaces the file at path with content, or leaves it as it was and returns false.
bool writeWholeFile(const QString &path, const QByteArray &content);

// Removes the file or symbolic link at path (never what a link points to). A file that is already
// gone counts as removed.
bool removeEntry(const QString &path);

// rename(2) itself: QFile::rename would copy across file systems and turn a link into a copy of
// what it points to.
bool renameEntry(const QString &from, const QString &to);

// The same, refused when something is at `to` already, so that a move never takes another file's
// place. Sets errno (EXDEV: on another file system, EEXIST: taken).
bool renameWithoutReplacing(const QString &from, const QString &to);

// Creates path and its missing parents, each with the permissions of the directory it is made in
// (the umask applies too): a private tree stays private, a tree shared with a group stays shared,
// and nothing that exists is changed. True when path is a directory afterwards.
bool makeDirectories(const QString &path);

// The same for a top directory of the program's own (the sessions root and what leads to it):
// what is made is 0700.
bool makePrivateDirectories(const QString &path);

// The permissions a new file in the directory gets: those of the directory without the execute
// bits, readable and writable by its owner (the umask applies when it is created).
unsigned newFileMode(const QString &directory);

// Whether anything, also a dangling symbolic link, is at path.
bool entryExists(const QString &path);
bool isSymLink(const QString &path);

// True when a directory between root (exclusive) and path (exclusive) is a symbolic link, so that
// path lies in a directory tree that does not belong to the store.
bool liesBehindLink(const QString &root, const QString &path);

// The name of a temporary file that a store write left behind when it was interrupted.
bool isInterruptedWriteName(const QString &fileName);

// Device and inode, to tell two names of one file apart from two files; {0, 0} when there is none.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    bool sameFileAs(const FileIdentity &other) const
    {
        return inode != 0 && device == other.device && inode == other.inode;
    }
};
FileIdentity fileIdentity(const QString &path);

// "name.ext", else "name-2.ext", "name-3.ext", ...: the first name that is free.
QString firstFreeName(const QString &path);

// Everything below a directory, hidden entries included, split into files (symbolic links count
// as files and are not followed; not collected when files is null) and directories, deepest
// directories first.
void snapshotTree(const QString &directory, QStringList *files, QStringList *directories);

// Removes the directories (deepest first) and then the top one where they are empty; a directory
// that still holds anything stays.
void removeEmptyDirectories(const QStringList &directories, const QString &top);

} // namespace domain
