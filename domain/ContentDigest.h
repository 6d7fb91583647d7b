#pragma once

#include <QByteArray>
#include <QString>

// Content digests of profile files: the store compares what a file holds now with what it last
// read or wrote, so that time stamps (which sync tools and git checkouts set freely) play no part.
namespace domain {

QByteArray contentDigest(const QByteArray &content);

// The digest of the file's bytes; kUnreadableDigest when it cannot be read, empty when nothing is
// there.
QByteArray fileContentDigest(const QString &path);

inline const QByteArray kUnreadableDigest = QByteArrayLiteral("unreadable");

} // namespace domain
