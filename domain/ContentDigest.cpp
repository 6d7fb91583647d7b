#include "domain/ContentDigest.h"

#include "domain/StoreFiles.h"

#include <QCryptographicHash>
#include <QFile>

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

} // namespace domain
