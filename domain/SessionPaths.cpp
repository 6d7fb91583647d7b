#include "domain/SessionPaths.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QUuid>

namespace domain {

QString sanitizePathSegment(const QString &text)
{
    QString result = text.trimmed();
    for (QChar &c : result) {
        switch (c.unicode()) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    result = result.simplified();
    // Control characters that are not white space (NUL above all, which Qt refuses in a file
    // name) have no place in a name either.
    for (QChar &c : result) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    if (result == QLatin1String(".") || result == QLatin1String(".."))
        return QString();
    if (result.startsWith(QLatin1Char('.')))
        result.prepend(QLatin1Char('_'));
    return result;
}

QString sanitizeFileStem(const QString &id)
{
    QString stem = sanitizePathSegment(id);
    stem.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QByteArray encoded = QFile::encodeName(stem);
    if (encoded.size() > kMaxFileStemBytes) {
        // Cut before a whole character: never inside the continuation bytes of one.
        int cut = kMaxFileStemBytes;
        while (cut > 0 && (quint8(encoded.at(cut)) & 0xC0) == 0x80)
            --cut;
        stem = QFile::decodeName(encoded.left(cut));
    }
    if (stem.isEmpty())
        return QStringLiteral("session-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    return stem;
}

QString normalizeFolderPath(const QString &path)
{
    QStringList result{kRootFolderName};
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == kRootFolderName && result.size() == 1)
            continue;
        const QString segment = sanitizePathSegment(part);
        if (!segment.isEmpty())
            result.append(segment);
    }
    return result.join(QLatin1Char('/'));
}

QString relativeFolderPath(const QString &normalizedPath)
{
    const QString prefix = kRootFolderName + QLatin1Char('/');
    if (normalizedPath.startsWith(prefix))
        return normalizedPath.mid(prefix.size());
    return QString();
}

bool isInFolderSubtree(const QString &folderPath, const QString &folder)
{
    return folderPath == folder || folderPath.startsWith(folder + QLatin1Char('/'));
}

bool pathWithinRoot(const QString &root, const QString &path)
{
    // Most paths asked about are clean, absolute and plainly below a clean root: those need no
    // QDir (a reload asks once per file).
    if (path.size() > root.size() && path.at(root.size()) == QLatin1Char('/') &&
        path.startsWith(root) && QDir::isAbsolutePath(root) && QDir::cleanPath(root) == root &&
        QDir::cleanPath(path) == path)
        return true;
    const QString relative = QDir(root).relativeFilePath(path);
    if (relative == QLatin1String("."))
        return true;
    if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        return false;
    return !QDir::isAbsolutePath(relative);
}

} // namespace domain
