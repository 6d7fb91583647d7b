#include "domain/SessionRepository.h"

#include "domain/ContentDigest.h"
#include "domain/SessionPaths.h"
#include "domain/StoreFiles.h"
#include "domain/TreeWalk.h"

#include <QDirIterator>
#include <QFile>

#include <algorithm>

// How the store tells the changes of other programs (a git pull, a sync client, an editor) from
// its own: by the content of the files, compared with what it last read or wrote.
namespace domain {

QByteArray SessionRepository::fileDigest(const QString &id) const
{
    const auto tracked = digestById.constFind(id);
    if (tracked != digestById.cend())
        return *tracked;
    const QString claimed = claimedFileById.value(id);
    return claimed.isEmpty() ? QByteArray() : skippedDigests.value(claimed);
}

bool SessionRepository::changedOnDisk(const QString &id) const
{
    // Against what the store read as this profile: an unreadable file that holds the id is a
    // change on disk until somebody looked at it.
    return changedOnDisk(id, digestById.value(id));
}

bool SessionRepository::changedOnDisk(const QString &id, const QByteArray &baseDigest) const
{
    const QString path = ownFile(id);
    if (path.isEmpty())
        return false;
    const QByteArray now = fileContentDigest(path);
    return !now.isEmpty() && now != baseDigest;
}

bool SessionRepository::changedOnDiskBelow(const QString &normalizedFolderPath) const
{
    return std::any_of(profiles.cbegin(), profiles.cend(), [&](const SessionProfile &profile) {
        return isInFolderSubtree(profile.folderPath, normalizedFolderPath) &&
               changedOnDisk(profile.id);
    });
}

void SessionRepository::acceptChangeOnDisk(const QString &id)
{
    const QString path = ownFile(id);
    if (!path.isEmpty())
        digestById.insert(id, fileContentDigest(path));
}

bool SessionRepository::changedOutside() const
{
    // What the store expects on disk: its tracked files, their second names and the ones the
    // reload could not read.
    QHash<QString, QByteArray> expected = skippedDigests;
    for (auto it = aliasDigests.cbegin(); it != aliasDigests.cend(); ++it)
        expected.insert(it.key(), it.value());
    for (auto it = filePathById.cbegin(); it != filePathById.cend(); ++it)
        expected.insert(it.value(), digestById.value(it.key()));

    // The same walk as the reload's, so that both see the same files.
    qsizetype seen = 0;
    const QString prefix = rootPath + QLatin1Char('/');
    for (const QString &path : walkTree(rootPath, {QStringLiteral("*.vmp")}).files) {
        // The walk's paths all begin with the root and hold no "." or "..".
        if (!path.startsWith(prefix))
            continue;
        const auto known = expected.constFind(path);
        if (known == expected.cend() || *known != digestCache.digest(path))
            return true;
        ++seen;
    }
    // Fewer files than expected: some were removed or renamed.
    return seen != expected.size();
}

} // namespace domain
