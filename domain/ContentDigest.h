#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Content digests of profile files: the store compares what a file holds now with what it last
// read or wrote, so that time stamps (which sync tools and git checkouts set freely) play no part.
namespace domain {

QByteArray contentDigest(const QByteArray &content);

// The digest of the file's bytes; kUnreadableDigest when it cannot be read, empty when nothing is
// there.
QByteArray fileContentDigest(const QString &path);

inline const QByteArray kUnreadableDigest = QByteArrayLiteral("unreadable");

// Digests of many files, each read again only when its status (inode, size, modification and
// change times) differs from when it was read, or when it had changed too shortly before to be
// sure, as git's index does: a look over a whole tree costs a stat per file that stayed.
class FileDigestCache
{
public:
    QByteArray digest(const QString &path);
    void clear() { entries.clear(); }

private:
    struct Entry {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool settled = false; // unchanged for a while when it was read
        QByteArray digest;
    };
    QHash<QString, Entry> entries;
};

} // namespace domain
