/*
 * Computes SHA-256 digests of bytes and files, and remembers per path the digest with the stat
 * values found just before reading. A lookup reuses the digest only if all those values still
 * match and the entry was settled; a path that stat cannot reach loses its entry.
 */
#include "domain/ContentDigest.h"

#include "domain/StoreFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

#include <sys/stat.h>

namespace domain {

QByteArray contentDigest(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

QByteArray fileContentDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entryExists(path) ? kUnreadableDigest : QByteArray();
    return contentDigest(file.readAll());
}

QByteArray FileDigestCache::digest(const QString &path)
{
    // Taken before the read, so a write that lands in between shows as a different status on the
    // next call.
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        entries.remove(path);
        return fileContentDigest(path);
    }
    Entry now;
    now.device = info.st_dev;
    now.inode = info.st_ino;
    now.size = info.st_size;
    now.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    now.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;

    const auto known = entries.constFind(path);
    if (known != entries.cend() && known->settled && known->device == now.device &&
        known->inode == now.inode && known->size == now.size &&
        known->modifiedNs == now.modifiedNs && known->changedNs == now.changedNs)
        return known->digest;

    // A file changed within the clock's coarse steps before it was read may change again without
    // a new time stamp: it is read again next time.
    constexpr qint64 kSettledNs = 2000000000;
    const qint64 readNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    // A change at 9 s read at 10.5 s gives 1.5 s, not settled; read at 11.5 s it gives 2.5 s,
    // settled.
    now.settled = readNs - now.changedNs > kSettledNs;
    now.digest = fileContentDigest(path);
    entries.insert(path, now);
    return now.digest;
}

} // namespace domain
