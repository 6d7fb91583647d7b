#include "domain/SessionRepository.h"

#include "domain/ContentDigest.h"
#include "domain/SessionPaths.h"
#include "domain/SessionProfileJson.h"
#include "domain/StoreFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <optional>
#include <utility>

namespace domain {

namespace {

QString newProfileId()
{
    return QStringLiteral("session-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QByteArray fileContent(const SessionProfile &profile)
{
    return QJsonDocument(profileToJson(profile)).toJson(QJsonDocument::Indented);
}

// Whether two profiles would be written as the same file but for their "folderPath".
bool sameFileContentBesidesFolder(SessionProfile a, const SessionProfile &b)
{
    a.folderPath = b.folderPath;
    return profileToJson(a) == profileToJson(b);
}

// A profile file as read: its digest, and the profile when the file holds an acceptable one.
struct LoadedFile {
    QByteArray digest;
    std::optional<SessionProfile> profile;
};

LoadedFile loadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {kUnreadableDigest, std::nullopt};
    const QByteArray content = file.readAll();
    LoadedFile loaded{contentDigest(content), std::nullopt};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return loaded;
    SessionProfile profile = profileFromJson(document.object());
    if (isAcceptableProfile(profile))
        loaded.profile = std::move(profile);
    return loaded;
}

} // namespace

SessionRepository::SessionRepository()
    : rootPath(
          QDir::cleanPath(QStringLiteral("%1/.velmora/userprofile/sessions").arg(QDir::homePath())))
{
    QDir().mkpath(rootPath);
    reloadFromDisk();
}

SessionRepository::~SessionRepository() = default;

const QList<SessionProfile> &SessionRepository::loadAll() const
{
    return profiles;
}

QString SessionRepository::sessionsRootPath() const
{
    return rootPath;
}

QString SessionRepository::folderDirectory(const QString &normalizedFolderPath) const
{
    const QString relative = relativeFolderPath(normalizedFolderPath);
    return relative.isEmpty() ? rootPath : rootPath + QLatin1Char('/') + relative;
}

void SessionRepository::track(const QString &id, const QString &filePath)
{
    untrack(id);
    filePathById.insert(id, filePath);
    idByFilePath.insert(filePath, id);
}

void SessionRepository::untrack(const QString &id)
{
    const auto it = filePathById.constFind(id);
    if (it == filePathById.cend())
        return;
    idByFilePath.remove(*it);
    filePathById.erase(it);
}

void SessionRepository::reloadFromDisk()
{
    profiles.clear();
    positionById.clear();
    filePathById.clear();
    idByFilePath.clear();
    digestById.clear();
    skippedDigests.clear();
    QDir().mkpath(rootPath);

    const QHash<QString, QString> passwords = secrets.loadAll();
    const QHash<QString, QString> jumpPasswords = secrets.loadAll(SecretRole::JumpHost);

    // Linked folders are read like any other (people link a synced folder into the tree); the
    // iterator enters no directory twice, so a link loop ends.
    QStringList paths;
    QDirIterator it(rootPath, {QStringLiteral("*.vmp"), QStringLiteral("*.vmp.*")}, QDir::Files,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (!pathWithinRoot(rootPath, path))
            continue;
        if (!path.endsWith(QLatin1String(".vmp"))) {
            // A save that was interrupted left its temporary file.
            if (isInterruptedWriteName(path))
                removeEntry(path);
            continue;
        }
        paths << path;
    }

    // Reading, digesting and parsing each file is independent of the others and is most of a
    // reload's time, so it runs on all cores; the results are taken in the iterator's order.
    const QList<LoadedFile> loaded =
        QtConcurrent::blockingMapped<QList<LoadedFile>>(paths, loadFile);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        const QByteArray &digest = loaded.at(i).digest;
        if (!loaded.at(i).profile) {
            skippedDigests.insert(path, digest);
            continue;
        }
        SessionProfile profile = *loaded.at(i).profile;
        if (!profile.auth.password) {
            const auto stored = passwords.constFind(profile.id);
            if (stored != passwords.cend())
                profile.auth.password = *stored;
        }
        if (!profile.tunnel.jumpPassword) {
            const auto stored = jumpPasswords.constFind(profile.id);
            if (stored != jumpPasswords.cend())
                profile.tunnel.jumpPassword = *stored;
        }
        if (positionById.contains(profile.id)) {
            if (takeOverDuplicate(profile, path)) {
                if (filePathById.value(profile.id) == path)
                    digestById.insert(profile.id, digest);
                continue;
            }
            // A second file with an id already listed that holds another profile is a copy (say,
            // made in a file manager). It is listed as a profile of its own, so that changing or
            // deleting either one never touches the other's file; it keeps the new id once it is
            // saved.
            profile.id = newProfileId();
        }
        positionById.insert(profile.id, profiles.size());
        profiles.append(profile);
        track(profile.id, path);
        digestById.insert(profile.id, digest);
    }
}

bool SessionRepository::takeOverDuplicate(const SessionProfile &profile, const QString &path)
{
    SessionProfile &listed = profiles[positionById.value(profile.id)];
    if (listed.auth.password != profile.auth.password ||
        !sameFileContentBesidesFolder(listed, profile))
        return false;

    // The same profile twice: seen through two names of one directory, or left in two folders by
    // a move that was interrupted between writing the new file and removing the old one. One of
    // them is kept: the file that lies where its folder says, else the one written last.
    const QString listedPath = filePathById.value(profile.id);
    const FileIdentity listedFile = fileIdentity(listedPath);
    const FileIdentity newFile = fileIdentity(path);
    if (listedFile.sameFileAs(newFile))
        return true;
    const bool listedInPlace = liesInFolderDirectory(listedPath, listed.folderPath);
    const bool newInPlace = liesInFolderDirectory(path, profile.folderPath);
    const bool keepNew =
        listedInPlace != newInPlace ? newInPlace : newFile.modifiedNs > listedFile.modifiedNs;
    if (keepNew) {
        removeEntry(listedPath);
        listed = profile;
        track(profile.id, path);
    } else {
        removeEntry(path);
    }
    return true;
}

bool SessionRepository::liesInFolderDirectory(const QString &filePath,
                                              const QString &normalizedFolderPath) const
{
    return QFileInfo(filePath).path() == QDir::cleanPath(folderDirectory(normalizedFolderPath));
}

QStringList SessionRepository::loadFolderPaths() const
{
    QSet<QString> folders{kRootFolderName};
    const QDir root(rootPath);
    QDirIterator it(rootPath, QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (!pathWithinRoot(rootPath, path))
            continue;
        const QString relative = root.relativeFilePath(path);
        if (relative.isEmpty() || relative == QLatin1String("."))
            continue;
        folders.insert(normalizeFolderPath(kRootFolderName + QLatin1Char('/') + relative));
    }
    QStringList sorted(folders.cbegin(), folders.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

const SessionProfile *SessionRepository::findById(const QString &id) const
{
    const auto it = positionById.constFind(id);
    return it == positionById.cend() ? nullptr : &profiles.at(*it);
}

QString SessionRepository::chooseFilePath(const QString &directory, const QString &id) const
{
    const QString stem = sanitizeFileStem(id);

    // A profile keeps its own file in its directory, also when that got a numbered name because
    // another profile's id gave the same stem.
    const QString own = filePathById.value(id);
    if (!own.isEmpty()) {
        const QFileInfo info(own);
        static const QRegularExpression numbered(QStringLiteral("^-\\d+\\.vmp$"));
        const QString name = info.fileName();
        if (info.path() == directory &&
            (name == stem + QLatin1String(".vmp") ||
             (name.startsWith(stem) && numbered.match(name.mid(stem.size())).hasMatch())))
            return own;
    }

    // Never write over a file that is not this profile's: another profile's, or one the reload
    // skipped (damaged, unreadable), which stays on disk as it is.
    const QString base = directory + QLatin1Char('/') + stem;
    auto isFree = [this](const QString &path) {
        return !QFileInfo::exists(path) && !idByFilePath.contains(path);
    };
    QString candidate = base + QLatin1String(".vmp");
    for (int n = 2; !isFree(candidate); ++n) {
        if (n > 10000)
            return directory + QLatin1Char('/') + newProfileId() + QLatin1String(".vmp");
        candidate = QStringLiteral("%1-%2.vmp").arg(base).arg(n);
    }
    return candidate;
}

bool SessionRepository::upsert(const SessionProfile &profile)
{
    return upsert(profile, fileDigest(profile.id));
}

bool SessionRepository::upsert(const SessionProfile &profile, const QByteArray &baseDigest)
{
    SessionProfile copy = profile;
    if (copy.id.isEmpty())
        copy.id = newProfileId();
    copy.folderPath = normalizeFolderPath(copy.folderPath);

    const QString directory = QDir::cleanPath(folderDirectory(copy.folderPath));
    if (!pathWithinRoot(rootPath, directory))
        return false;
    QDir().mkpath(directory);

    const QString filePath = QDir::cleanPath(chooseFilePath(directory, copy.id));
    if (!pathWithinRoot(rootPath, filePath))
        return false;

    // Another program's version of the file is never written over unasked.
    if (changedOnDisk(copy.id, baseDigest))
        return false;
    const QString previous = filePathById.value(copy.id);
    const bool moves = !previous.isEmpty() && previous != filePath && entryExists(previous);
    const QByteArray content = fileContent(copy);
    // An unchanged profile keeps its file byte for byte, so that a shared tree sees real changes
    // only (also a file formatted by hand, or one with keys of a newer version).
    const bool unchanged = !moves && previous == filePath && fileAlreadyHolds(filePath, copy);
    if (!unchanged &&
        (moves ? !replaceFile(previous, filePath, copy) : !writeWholeFile(filePath, content)))
        return false;

    const auto listed = positionById.constFind(copy.id);
    if (listed != positionById.cend()) {
        profiles[*listed] = copy;
    } else {
        positionById.insert(copy.id, profiles.size());
        profiles.append(copy);
    }
    track(copy.id, filePath);
    digestById.insert(copy.id, unchanged ? fileContentDigest(filePath) : contentDigest(content));

    if (copy.auth.password)
        secrets.store(copy.id, copy.name, *copy.auth.password);
    else
        secrets.remove(copy.id);
    if (copy.tunnel.jumpPassword)
        secrets.store(copy.id, copy.name, *copy.tunnel.jumpPassword, SecretRole::JumpHost);
    else
        secrets.remove(copy.id, SecretRole::JumpHost);
    return true;
}

bool SessionRepository::replaceFile(const QString &previous, const QString &filePath,
                                    const SessionProfile &copy)
{
    // Written and flushed first, so that a full disk or a folder that cannot be written stops the
    // save before anything changed.
    PreparedWrite write(filePath);
    if (!write.prepare(fileContent(copy)))
        return false;

    // A crash from here on may leave both files. The reload then keeps one of them when the two
    // differ only in their folder, so a save that changes more than the folder first writes that
    // into the old file.
    const SessionProfile *listed = findById(copy.id);
    QByteArray before;
    const bool rewriteFirst = listed && !sameFileContentBesidesFolder(*listed, copy);
    if (rewriteFirst) {
        QFile old(previous);
        if (!old.open(QIODevice::ReadOnly))
            return false;
        before = old.readAll();
        SessionProfile inPlace = copy;
        inPlace.folderPath = listed->folderPath;
        if (!writeWholeFile(previous, fileContent(inPlace)))
            return false;
    }

    const bool committed = write.commit();
    if (committed && removeEntry(previous))
        return true;
    // The old file cannot go (a read-only folder): keep exactly that one, as it was.
    if (committed)
        removeEntry(filePath);
    if (rewriteFirst)
        writeWholeFile(previous, before);
    return false;
}

bool SessionRepository::ensureFolder(const QString &folderPath)
{
    const QString directory = QDir::cleanPath(folderDirectory(normalizeFolderPath(folderPath)));
    if (!pathWithinRoot(rootPath, directory))
        return false;
    QDir().mkpath(directory);
    return QFileInfo(directory).isDir();
}

bool SessionRepository::deleteStored(const QString &id)
{
    const auto it = filePathById.constFind(id);
    if (it == filePathById.cend())
        return false;
    const QString filePath = *it;
    if (changedOnDisk(id) || !removeEntry(filePath))
        return false;

    untrack(id);
    digestById.remove(id);
    secrets.remove(id);
    secrets.remove(id, SecretRole::JumpHost);
    return true;
}

void SessionRepository::unlist(const QSet<QString> &ids)
{
    qsizetype first = profiles.size();
    for (const QString &id : ids) {
        const auto it = positionById.constFind(id);
        if (it == positionById.cend())
            continue;
        first = std::min(first, *it);
        positionById.erase(it);
    }
    profiles.erase(std::remove_if(profiles.begin() + first, profiles.end(),
                                  [&](const SessionProfile &p) { return ids.contains(p.id); }),
                   profiles.end());
    for (qsizetype i = first; i < profiles.size(); ++i)
        positionById.insert(profiles.at(i).id, i);
}

bool SessionRepository::deleteSession(const QString &id)
{
    if (!deleteStored(id))
        return false;
    unlist({id});
    return true;
}

bool SessionRepository::fileIsInPlace(const QString &id, const QString &normalizedFolderPath) const
{
    const QString own = filePathById.value(id);
    if (own.isEmpty() || !QFileInfo::exists(own))
        return false;
    return chooseFilePath(QDir::cleanPath(folderDirectory(normalizedFolderPath)), id) == own;
}

bool SessionRepository::moveSessionToFolder(const QString &id, const QString &folderPath)
{
    const SessionProfile *found = findById(id);
    if (!found)
        return false;
    const QString folder = normalizeFolderPath(folderPath);
    // Already there: nothing to write, so that moving every profile to where it already is (as a
    // drop in the sessions tree does) costs no writes. Its file shows that the folder's directory
    // exists. A file lying elsewhere (in another folder's directory, under a name not made from
    // the id) or gone is written where a save puts it.
    if (found->folderPath == folder && fileIsInPlace(id, folder))
        return true;
    if (!ensureFolder(folder))
        return false;
    SessionProfile copy = *found;
    copy.folderPath = folder;
    return upsert(copy);
}

} // namespace domain
