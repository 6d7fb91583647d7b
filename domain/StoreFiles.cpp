#include "domain/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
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
    // The commit of QSaveFile does not report every failed flush, and the data of a full disk is
    // only refused here: a short write or a failed flush or sync means the file is not whole.
    if (file->write(content) != content.size() || !file->flush() ||
        file->error() != QFileDevice::NoError || ::fsync(file->handle()) != 0) {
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

} // namespace domain
