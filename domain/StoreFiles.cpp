/*
 * Puts session files on disk so that a reader finds either the old content or the complete new
 * one, and adds the link checks, directory creation and tree clean-up that go with it.
 * writeWholeFile() drives a PreparedWrite: prepare() fills and syncs a temporary file beside the
 * target, commit() renames it over the target, and the destructor removes what was not committed.
 * The helpers encode paths with QFile::encodeName() and report failure through their return value.
 * snapshotTree() lists directories in the order removeEmptyDirectories() needs to take a nested
 * tree down.
 */
#include "domain/StoreFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace domain {

PreparedWrite::PreparedWrite(const QString &path) : target(path) {}

PreparedWrite::~PreparedWrite()
{
    discard();
}

// Works from any stage prepare() has reached and resets both members, so a second call does
// nothing. After a commit() that succeeded, temporary is empty and the renamed file is left alone.
void PreparedWrite::discard()
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
    if (!temporary.isEmpty())
        removeEntry(temporary);
    temporary.clear();
}

bool PreparedWrite::prepare(const QByteArray &content)
{
    // A repeated prepare() drops the earlier temporary file first; otherwise its name would be
    // overwritten and the file would stay on the disk.
    discard();
    // A profile file that is a link is written where it points, as editors do.
    QString destination = target;
    if (isSymLink(target)) {
        // The canonical path of a dangling link is empty. The destination then stays the link's
        // own path, and commit() replaces the link itself.
        const QString resolved = QFileInfo(target).canonicalFilePath();
        if (!resolved.isEmpty())
            destination = resolved;
    }
    // The file keeps its permissions; a new one gets those of its directory.
    struct stat existing = {};
    const bool exists = ::stat(QFile::encodeName(destination).constData(), &existing) == 0;
    const mode_t mode =
        exists ? (existing.st_mode & 07777) : mode_t(newFileMode(QFileInfo(destination).path()));
    static const QString kAlphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    // O_EXCL makes open() fail with EEXIST when the name is taken, and that is the one error
    // another random name can cure. Any other error ends the attempts at once.
    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt) {
        QString candidate = destination + kTemporaryInfix;
        for (int i = 0; i < 6; ++i)
            candidate += kAlphabet.at(int(QRandomGenerator::global()->bounded(kAlphabet.size())));
        descriptor = ::open(QFile::encodeName(candidate).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0)
            temporary = candidate;
        else if (errno != EEXIST)
            return false;
    }
    if (descriptor < 0)
        return false;
    // open() applied the umask: 0664 under a umask of 022 comes out as 0644. fchmod() gives a
    // replaced file its exact old mode back, while a new file keeps what the umask left.
    if (exists)
        ::fchmod(descriptor, mode);
    // Every byte, on the disk, before anything replaces the target: a short write, a failed sync
    // or a failed close (a full disk shows in any of them) means the file is not whole.
    const char *data = content.constData();
    qint64 left = content.size();
    // write() may take fewer bytes than it was given. With 10000 bytes and a first write of 4096,
    // data moves on by 4096 and left drops to 5904. A result of 0 counts as failure, so the loop
    // cannot spin.
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            discard();
            return false;
        }
        data += written;
        left -= written;
    }
    const bool synced = ::fdatasync(descriptor) == 0;
    const bool closed = ::close(descriptor) == 0;
    // Given up even when close() failed: a second close in discard() could hit a number that has
    // been reused for another file.
    descriptor = -1;
    if (!synced || !closed) {
        discard();
        return false;
    }
    // commit() renames onto target, so it must name the resolved file from here on; the link then
    // survives the replacement.
    target = destination;
    return true;
}

// Needs a prepare() that returned true. Without one, or on a second call, temporary is empty and
// the result is false.
bool PreparedWrite::commit()
{
    if (temporary.isEmpty() || descriptor >= 0)
        return false;
    // Both names are in one directory, so the rename stays within a file system. When it fails,
    // the temporary file goes and the target keeps its old content.
    if (!renameEntry(temporary, target)) {
        discard();
        return false;
    }
    temporary.clear();
    return true;
}

bool writeWholeFile(const QString &path, const QByteArray &content)
{
    PreparedWrite write(path);
    return write.prepare(content) && write.commit();
}

bool removeEntry(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Callers want the name gone, so ENOENT is a success.
    return ::unlink(name.constData()) == 0 || errno == ENOENT;
}

bool renameEntry(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    // These two codes can mean that the flag is not supported; any other, EEXIST among them, is
    // the real answer and stays in errno.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: the same check, not atomic with the rename.
    if (entryExists(to)) {
        // Set by hand, so that a caller sees the same code here as from renameat2().
        errno = EEXIST;
        return false;
    }
    return std::rename(source.constData(), target.constData()) == 0;
}

namespace {

mode_t directoryMode(const QString &path)
{
    struct stat info = {};
    // When the directory cannot be examined, the mode falls back to owner access alone.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0700;
    return info.st_mode & 0777;
}

// Climbs to the nearest entry that exists, then creates downwards. For /a/b/c/d with /a/b present,
// missing becomes /a/b/c, /a/b/c/d. modeIn is asked just before each mkdir(), when the parent is
// already there to be examined.
bool makeMissing(const QString &path, const std::function<mode_t(const QString &)> &modeIn)
{
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo(clean).isDir())
        return true;
    // The missing components, from the top: bounded by the depth of the path.
    QStringList missing;
    QString existing = clean;
    while (!existing.isEmpty() && !entryExists(existing)) {
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        // The parent of "/" is "/" again, so the climb has to stop by itself here.
        if (parent == existing)
            break;
        existing = parent;
    }
    for (const QString &directory : std::as_const(missing)) {
        const mode_t mode = modeIn(QFileInfo(directory).path());
        // EEXIST is accepted because another process may have created the directory in the
        // meantime. The check at the end rejects a path that turns out to be something else.
        if (::mkdir(QFile::encodeName(directory).constData(), mode) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}

} // namespace

bool makeDirectories(const QString &path)
{
    // The owner bits are added so that the next level can be created inside: a parent of 0555
    // gives 0755.
    return makeMissing(path, [](const QString &parent) { return directoryMode(parent) | 0700; });
}

bool makePrivateDirectories(const QString &path)
{
    return makeMissing(path, [](const QString &) { return mode_t(0700); });
}

unsigned newFileMode(const QString &directory)
{
    // A directory of 0750 gives 0640, one of 0775 gives 0664.
    return (directoryMode(directory) & 0666) | 0600;
}

bool entryExists(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isSymLink(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool liesBehindLink(const QString &root, const QString &path)
{
    const QString cleanRoot = QDir::cleanPath(root);
    // Starts at the parent, as path itself is not judged. For root /s and path /s/a/b/x.vmp it
    // looks at /s/a/b and /s/a, then stops at /s. The slash in the prefix keeps /s2 from counting
    // as below /s, and a path outside root gives false.
    QString current = QFileInfo(QDir::cleanPath(path)).path();
    // Bounded by the depth of the path: every step removes one segment.
    while (current.size() > cleanRoot.size() && current.startsWith(cleanRoot + QLatin1Char('/'))) {
        if (isSymLink(current))
            return true;
        current = QFileInfo(current).path();
    }
    return false;
}

bool isInterruptedWriteName(const QString &fileName)
{
    // Must agree with the names prepare() builds: "web.vmp.velmora-x7Kq2B" matches,
    // "web.vmp.velmora-x7" does not.
    static const QRegularExpression pattern(QStringLiteral("\\.vmp") +
                                            QRegularExpression::escape(kTemporaryInfix) +
                                            QStringLiteral("[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

FileIdentity fileIdentity(const QString &path)
{
    // stat() follows links, so a link and its target have the same identity.
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {quint64(info.st_dev), quint64(info.st_ino),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Bounded, because a directory could hold any number of such names.
QString firstFreeName(const QString &path)
{
    if (!entryExists(path))
        return path;
    // The complete base name keeps inner dots: with "db.prod.vmp" taken, the first candidate is
    // "db.prod-2.vmp".
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix);
        if (!entryExists(candidate))
            return candidate;
    }
    return base + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix;
}

void snapshotTree(const QString &directory, QStringList *files, QStringList *directories)
{
    QDirIterator it(directory,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        const QFileInfo info = it.fileInfo();
        // isDir() is also true for a link to a directory, hence the second test. The iterator does
        // not descend into such links, as FollowSymlinks is not set.
        if (info.isDir() && !info.isSymLink())
            directories->append(path);
        else if (files)
            files->append(path);
    }
    // A path is longer than that of any directory above it, so sorting by length puts children
    // before their parents.
    std::sort(directories->begin(), directories->end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

void removeEmptyDirectories(const QStringList &directories, const QString &top)
{
    QDir dir;
    // rmdir() refuses a directory that still has entries, so results are ignored and what is in
    // use stays.
    for (const QString &path : directories)
        dir.rmdir(path);
    dir.rmdir(top);
}

} // namespace domain
