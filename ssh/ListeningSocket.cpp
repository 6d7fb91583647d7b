#include "ssh/ListeningSocket.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

namespace ssh {

namespace {

// The kernel's flag of a socket that listen() was called on (__SO_ACCEPTCON).
const quint32 kAcceptingConnections = 0x10000;
// Fields of /proc/net/unix before the path: Num RefCount Protocol Flags Type St Inode.
const int kFieldsBeforePath = 7;

// Inodes of the listening sockets bound to path.
QSet<QByteArray> listeningInodes(const QByteArray &path)
{
    QSet<QByteArray> inodes;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return inodes;
    table.readLine(); // the header
    // Bounded by the size of the table the kernel hands out.
    while (!table.atEnd()) {
        const QByteArray line = table.readLine().trimmed();
        const QList<QByteArray> fields = line.split(' ');
        QList<QByteArray> used;
        for (const QByteArray &field : fields)
            if (!field.isEmpty())
                used << field;
        if (used.size() <= kFieldsBeforePath)
            continue;
        bool ok = false;
        const quint32 flags = used.at(3).toUInt(&ok, 16);
        if (!ok || !(flags & kAcceptingConnections))
            continue;
        QList<QByteArray> rest = used.mid(kFieldsBeforePath);
        if (rest.join(' ') == path)
            inodes.insert(used.at(6));
    }
    return inodes;
}

} // namespace

bool isOwnSocketFile(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode) &&
           info.st_uid == ::geteuid();
}

bool isListeningSocketOf(const QString &path, qint64 pid)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (pid <= 0 || !isOwnSocketFile(path))
        return false;
    const QSet<QByteArray> inodes = listeningInodes(encoded);
    if (inodes.isEmpty())
        return false;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList entries = descriptors.entryList(QDir::Files | QDir::System);
    for (const QString &entry : entries) {
        char buffer[64];
        const ssize_t length = ::readlink(
            QFile::encodeName(descriptors.filePath(entry)).constData(), buffer, sizeof buffer);
        if (length <= 0)
            continue;
        // "socket:[12345]"
        const QByteArray target(buffer, int(length));
        if (target.startsWith("socket:[") && target.endsWith(']') &&
            inodes.contains(target.mid(8, target.size() - 9)))
            return true;
    }
    return false;
}

bool isListeningSocket(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    return isOwnSocketFile(path) && !listeningInodes(encoded).isEmpty();
}

} // namespace ssh
