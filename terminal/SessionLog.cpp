/*
 * Writes lines of text to a newly created private file. open() makes the directories, tries names
 * until one is free and hands the descriptor to the QFile, whose open state guides the other
 * methods. A failed write closes that file, so later writes return false and the reason stays
 * until the next open().
 */
#include "terminal/SessionLog.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kMaxNameTries = 100;

// Each missing directory of path, made for the user alone.
bool makeDirectories(const QString &path, QString *error)
{
    if (QFileInfo(path).isDir())
        return true;
    // Goes up until a directory exists: with only /a there, /a/b/c makes /a/b first, then /a/b/c.
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makeDirectories(parent, error))
        return false;
    // EEXIST passes, since another process may have made the directory after the check above.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

QString candidate(const QString &path, int attempt)
{
    if (attempt == 0)
        return path;
    // Attempt 1 turns "x.log" into "x-1.log", and a plain "x" into "x-1.log" too.
    const QString stem = path.endsWith(QLatin1String(".log")) ? path.chopped(4) : path;
    return QStringLiteral("%1-%2.log").arg(stem).arg(attempt);
}

} // namespace

SessionLog::~SessionLog()
{
    close();
}

bool SessionLog::open(const QString &path, QString *error)
{
    close();
    failure.clear();
    if (!makeDirectories(QFileInfo(path).path(), error))
        return false;
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        const QString name = candidate(path, attempt);
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a taken name is worth another try; other errors end the search.
            if (errno == EEXIST)
                continue;
            *error =
                QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        filePath = name;
        if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            *error = QStringLiteral("%1: %2").arg(name, file.errorString());
            return false;
        }
        return true;
    }
    *error = QStringLiteral("%1: every name beside it is taken").arg(path);
    return false;
}

bool SessionLog::writeLines(const QStringList &lines)
{
    if (!file.isOpen())
        return false;
    if (lines.isEmpty())
        return true;
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + '\n';
    // The file is unbuffered, so a full disk shows here as a short or failed write.
    if (file.write(bytes) != bytes.size()) {
        failure = file.errorString();
        file.close();
        return false;
    }
    return true;
}

void SessionLog::close(const QString &lastLine)
{
    if (!file.isOpen())
        return;
    // When this write fails, writeLines() has already closed the file.
    if (!lastLine.isEmpty() && !writeLines({lastLine}))
        return;
    file.close();
}
