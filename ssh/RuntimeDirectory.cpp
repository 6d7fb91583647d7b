/*
 * Finds or creates the private directory and makes up socket names to use in it. The parent is
 * checked before the program's directory is created below it, and that directory is checked again
 * afterwards, whether it is new or was there already. Each check looks at the entry itself and
 * changes nothing. Failures come back as an empty string, with a reason where the function takes
 * an error pointer.
 */
#include "ssh/RuntimeDirectory.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ssh {

namespace {

const char kDirectoryName[] = "velmora";

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A directory of this user's own, without a link on the last step, that no one else may
// search or write.
bool isPrivateDirectory(const QByteArray &path, QString *error)
{
    struct stat info {
    };
    // lstat() describes a link rather than its target, so a link to a directory fails the S_ISDIR
    // test below.
    if (::lstat(path.constData(), &info) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(QFile::decodeName(path),
                                                     QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        setError(error, QStringLiteral("%1 is not a directory").arg(QFile::decodeName(path)));
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("%1 belongs to another user").arg(QFile::decodeName(path)));
        return false;
    }
    // Any group or other bit is enough: 0750 & 077 leaves 050 and is refused, 0700 leaves 0 and
    // passes. The message shows the mode in octal.
    if ((info.st_mode & 077) != 0) {
        setError(error, QStringLiteral("%1 is open to other users (mode %2)")
                            .arg(QFile::decodeName(path), QString::number(info.st_mode & 0777, 8)));
        return false;
    }
    return true;
}

} // namespace

QString privateRuntimeDirectory(QString *error)
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        setError(error, QStringLiteral("no runtime directory"));
        return QString();
    }
    return privateRuntimeDirectory(runtime, error);
}

QString privateRuntimeDirectory(const QString &runtimeDirectory, QString *error)
{
    const QByteArray parent = QFile::encodeName(runtimeDirectory);
    if (!isPrivateDirectory(parent, error))
        return QString();
    const QByteArray own = parent + '/' + kDirectoryName;
    // mkdir never follows a link at the last step; an existing entry is judged as it is.
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST) {
        setError(error,
                 QStringLiteral("cannot create %1: %2")
                     .arg(QFile::decodeName(own), QString::fromLocal8Bit(std::strerror(errno))));
        return QString();
    }
    // This also covers EEXIST, where mkdir() left a file, a link or a directory with another mode
    // in place.
    if (!isPrivateDirectory(own, error))
        return QString();
    return QFile::decodeName(own);
}

QString uniqueSocketPath(const QString &directory, const QString &prefix)
{
    // Four 32-bit words are 16 bytes, hence 32 hex digits in the name. Nothing is created here;
    // the caller gets only a path.
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    const QString path =
        QStringLiteral("%1/%2%3.sock")
            .arg(directory, prefix,
                 QString::fromLatin1(
                     QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex()));
    // ssh reads a forwarding as fields between colons.
    if (QFile::encodeName(path).size() >= int(sizeof(sockaddr_un::sun_path)) ||
        path.contains(QLatin1Char(':')))
        return QString();
    // Here the encoded path is at least one byte shorter than sun_path, which leaves room for the
    // closing NUL.
    return path;
}

} // namespace ssh
