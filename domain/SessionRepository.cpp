#include "domain/SessionRepository.h"

#include "domain/SessionPaths.h"
#include "domain/SessionProfileJson.h"
#include "domain/StoreFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace domain {

namespace {

QString newProfileId()
{
    return QStringLiteral("session-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

bool inSubtree(const QString &folderPath, const QString &folder)
{
    return folderPath == folder || folderPath.startsWith(folder + QLatin1Char('/'));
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

bool renameEntry(const QString &from, const QString &to)
{
    // rename(2) itself: QFile::rename would copy across file systems and turn a link into a copy
    // of what it points to.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// "name.ext", "name-2.ext", "name-3.ext", ... : the first that does not exist. Bounded, because a
// directory could hold any number of such names.
QString firstFreeName(const QString &path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return base + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix;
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
    QDir().mkpath(rootPath);

    const QHash<QString, QString> passwords = secrets.loadAll();

    // Linked folders are read like any other (people link a synced folder into the tree); the
    // iterator enters no directory twice, so a link loop ends.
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
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            continue;
        SessionProfile profile = profileFromJson(document.object());
        if (!isAcceptableProfile(profile))
            continue;
        if (!profile.auth.password) {
            const auto stored = passwords.constFind(profile.id);
            if (stored != passwords.cend())
                profile.auth.password = *stored;
        }
        if (positionById.contains(profile.id)) {
            if (takeOverDuplicate(profile, path))
                continue;
            // A second file with an id already listed that holds another profile is a copy (say,
            // made in a file manager). It is listed as a profile of its own, so that changing or
            // deleting either one never touches the other's file; it keeps the new id once it is
            // saved.
            profile.id = newProfileId();
        }
        positionById.insert(profile.id, profiles.size());
        profiles.append(profile);
        track(profile.id, path);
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

    const QString previous = filePathById.value(copy.id);
    const bool moves = !previous.isEmpty() && previous != filePath && entryExists(previous);
    if (moves ? !replaceFile(previous, filePath, copy)
              : !writeWholeFile(filePath, fileContent(copy)))
        return false;

    const auto listed = positionById.constFind(copy.id);
    if (listed != positionById.cend()) {
        profiles[*listed] = copy;
    } else {
        positionById.insert(copy.id, profiles.size());
        profiles.append(copy);
    }
    track(copy.id, filePath);

    if (copy.auth.password)
        secrets.store(copy.id, copy.name, *copy.auth.password);
    else
        secrets.remove(copy.id);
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
    if (!removeEntry(filePath))
        return false;

    untrack(id);
    secrets.remove(id);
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

namespace {

// Everything below a directory, hidden entries included, split into files (symbolic links count
// as files and are not followed; not collected when files is null) and directories, deepest
// directories first.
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

// Removes the directories (deepest first) and then the top one where they are empty; a directory
// that still holds anything stays.
void removeEmptyDirectories(const QStringList &directories, const QString &top)
{
    QDir dir;
    for (const QString &path : directories)
        dir.rmdir(path);
    dir.rmdir(top);
}

} // namespace

bool SessionRepository::deleteFolder(const QString &folderPath)
{
    const QString folder = normalizeFolderPath(folderPath);
    if (folder == kRootFolderName)
        return false;
    const QString directory = QDir::cleanPath(folderDirectory(folder));
    if (!pathWithinRoot(rootPath, directory))
        return false;
    // A folder inside a linked folder belongs to the tree the link points to, not to the store.
    if (liesBehindLink(rootPath, directory))
        return false;

    QStringList ids;
    for (const SessionProfile &profile : profiles) {
        if (inSubtree(profile.folderPath, folder))
            ids.append(profile.id);
    }
    // Unlisted in one pass at the end: one at a time, each deletion would move up every profile
    // listed after it.
    QSet<QString> deleted;
    bool ok = true;
    for (const QString &id : ids) {
        if (!deleteStored(id)) {
            ok = false;
            break;
        }
        deleted.insert(id);
    }
    unlist(deleted);
    if (!ok)
        return false;

    // A linked folder goes as the link; what it points to keeps everything but the profiles.
    if (isSymLink(directory))
        return holdsTrackedFile(directory) ? false : removeEntry(directory);
    if (!QFileInfo(directory).isDir())
        return true;

    // Only what was deleted above goes: a file the reload skipped or one that belongs to another
    // folder stays, with the directories that hold it, and the refusal is reported. Linked
    // folders inside go as links when no profile that stays is read through them.
    QStringList files;
    QStringList directories;
    snapshotTree(directory, &files, &directories);
    for (const QString &path : std::as_const(files)) {
        if (isSymLink(path) && QFileInfo(path).isDir() && !holdsTrackedFile(path))
            removeEntry(path);
    }
    removeEmptyDirectories(directories, directory);
    return !entryExists(directory);
}

bool SessionRepository::holdsTrackedFile(const QString &directory) const
{
    const QString prefix = directory + QLatin1Char('/');
    return std::any_of(filePathById.cbegin(), filePathById.cend(),
                       [&prefix](const QString &path) { return path.startsWith(prefix); });
}

bool SessionRepository::carryOver(const QStringList &files, const QStringList &directories,
                                  const QString &sourceDirectory, const QString &targetDirectory)
{
    const QDir source(sourceDirectory);
    const auto targetOf = [&](const QString &path) {
        return QDir::cleanPath(targetDirectory + QLatin1Char('/') + source.relativeFilePath(path));
    };

    bool ok = true;
    for (const QString &path : directories)
        ok = QDir().mkpath(targetOf(path)) && ok;
    for (const QString &path : files) {
        if (!entryExists(path))
            continue; // rewritten below the new folder by its save
        const QString target = targetOf(path);
        QDir().mkpath(QFileInfo(target).path());
        const QString destination = firstFreeName(target);
        if (!renameEntry(path, destination)) {
            ok = false;
            continue;
        }
        const auto tracked = idByFilePath.constFind(path);
        if (tracked != idByFilePath.cend())
            track(QString(*tracked), destination);
    }
    removeEmptyDirectories(directories, sourceDirectory);
    return ok;
}

QList<SessionProfile> SessionRepository::profilesBelow(const QString &source,
                                                       const QString &newPath) const
{
    QList<SessionProfile> moved;
    for (const SessionProfile &profile : profiles) {
        if (inSubtree(profile.folderPath, source)) {
            SessionProfile copy = profile;
            copy.folderPath = newPath + profile.folderPath.mid(source.size());
            moved.append(copy);
        }
    }
    return moved;
}

bool SessionRepository::moveFolder(const QString &folderPath, const QString &targetParentPath)
{
    const QString source = normalizeFolderPath(folderPath);
    const QString targetParent = normalizeFolderPath(targetParentPath);
    if (source == kRootFolderName || inSubtree(targetParent, source))
        return false;

    const QString name = source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
    const QString newPath = targetParent == kRootFolderName
                                ? kRootFolderName + QLatin1Char('/') + name
                                : targetParent + QLatin1Char('/') + name;
    if (newPath == source)
        return true;

    const QString sourceDirectory = QDir::cleanPath(folderDirectory(source));
    const QString targetDirectory = QDir::cleanPath(folderDirectory(newPath));
    if (!pathWithinRoot(rootPath, sourceDirectory) || !pathWithinRoot(rootPath, targetDirectory))
        return false;
    // What lies behind a link is never moved: a folder inside a linked folder stays where it is.
    if (liesBehindLink(rootPath, sourceDirectory))
        return false;

    // The directory moves as a whole (a linked folder as the link itself), and the profiles are
    // then rewritten in place. Only a merge into a folder of the same name moves file by file.
    const bool sourceIsLink = isSymLink(sourceDirectory);
    if (entryExists(sourceDirectory) && !entryExists(targetDirectory)) {
        if (!ensureFolder(targetParent))
            return false;
        if (renameEntry(sourceDirectory, targetDirectory))
            return rewriteMovedFolder(source, newPath, sourceDirectory, targetDirectory);
    }
    if (sourceIsLink)
        return false;
    return mergeFolder(source, newPath, sourceDirectory, targetDirectory);
}

void SessionRepository::retrackBelow(const QString &fromDirectory, const QString &toDirectory)
{
    const QString prefix = fromDirectory + QLatin1Char('/');
    QList<QPair<QString, QString>> moved;
    for (auto it = filePathById.cbegin(); it != filePathById.cend(); ++it) {
        if (it.value().startsWith(prefix))
            moved.append({it.key(), toDirectory + it.value().mid(fromDirectory.size())});
    }
    for (const auto &[id, path] : std::as_const(moved))
        track(id, path);
}

bool SessionRepository::rewriteMovedFolder(const QString &source, const QString &newPath,
                                           const QString &sourceDirectory,
                                           const QString &targetDirectory)
{
    retrackBelow(sourceDirectory, targetDirectory);
    const QList<SessionProfile> moved = profilesBelow(source, newPath);
    QList<SessionProfile> before;
    for (const SessionProfile &copy : moved) {
        SessionProfile original = *findById(copy.id);
        if (upsert(copy)) {
            before.append(original);
            continue;
        }
        // A full disk: the directory goes back, and so do the folders of the profiles written.
        if (renameEntry(targetDirectory, sourceDirectory)) {
            retrackBelow(targetDirectory, sourceDirectory);
            for (const SessionProfile &profile : std::as_const(before))
                upsert(profile);
        }
        return false;
    }
    return true;
}

bool SessionRepository::mergeFolder(const QString &source, const QString &newPath,
                                    const QString &sourceDirectory, const QString &targetDirectory)
{
    const QList<SessionProfile> moved = profilesBelow(source, newPath);
    // Moving file by file would take the profiles out of a linked folder inside.
    for (const SessionProfile &copy : moved) {
        if (liesBehindLink(rootPath, filePathById.value(copy.id)))
            return false;
    }
    if (!ensureFolder(newPath))
        return false;

    // What lies below the source before the profiles are rewritten: whatever is still there
    // afterwards was not rewritten elsewhere and is carried over as it is.
    const bool sourceExists = QFileInfo(sourceDirectory).isDir();
    QStringList files;
    QStringList directories;
    if (sourceExists)
        snapshotTree(sourceDirectory, &files, &directories);

    for (const SessionProfile &copy : moved) {
        // What could not be written stays where it is, with everything else of the source.
        if (!upsert(copy))
            return false;
    }
    if (sourceExists)
        return carryOver(files, directories, sourceDirectory, targetDirectory);
    return true;
}

} // namespace domain
