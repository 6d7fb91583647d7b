#include "domain/StoreFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace domain {

PreparedWrite::PreparedWrite(const QString &path) : file(std::make_unique<QSaveFile>(path)) {}

PreparedWrite::~PreparedWrite()
{
    // A QSaveFile that is not committed removes its temporary file.
    if (file && file->isOpen())
        file->cancelWriting();
}

bool PreparedWrite::prepare(const QByteArray &content)
{
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // QSaveFile::commit() does not report a flush that fails inside it, which is where a full disk
    // shows: so every step is checked here, and a short write, a failed flush or a failed sync
    // means the file is not whole.
    if (file->write(content) != content.size() || !file->flush() ||
        file->error() != QFileDevice::NoError || ::fdatasync(file->handle()) != 0) {
        file->cancelWriting();
        return false;
    }
    return true;
}

bool PreparedWrite::commit()
{
    if (!file->isOpen())
        return false;
    return file->commit();
}

bool writeWholeFile(const QString &path, const QByteArray &content)
{
    PreparedWrite write(path);
    return write.prepare(content) && write.commit();
}

bool removeEntry(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    return ::unlink(name.constData()) == 0 || errno == ENOENT;
}

bool renameEntry(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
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
    // QSaveFile's temporary names: the target's name, a dot and six random letters or digits.
    static const QRegularExpression pattern(QStringLiteral("\\.vmp\\.[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

FileIdentity fileIdentity(const QString &path)
{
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
        if (info.isDir() && !info.isSymLink())
            directories->append(path);
        else if (files)
            files->append(path);
    }
    std::sort(directories->begin(), directories->end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

void removeEmptyDirectories(const QStringList &directories, const QString &top)
{
    QDir dir;
    for (const QString &path : directories)
        dir.rmdir(path);
    dir.rmdir(top);
}

} // namespace domain
