#include "domain/SessionRepository.h"

#include "domain/SessionPaths.h"
#include "domain/SessionProfileJson.h"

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

    QDirIterator it(rootPath, {QStringLiteral("*.vmp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (!pathWithinRoot(rootPath, path))
            continue;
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
        // A second file with an id already listed is a copy (say, made in a file manager). It is
        // listed as a profile of its own, so that changing or deleting either one never touches
        // the other's file; it keeps the new id once it is saved.
        if (positionById.contains(profile.id))
            profile.id = newProfileId();
        positionById.insert(profile.id, profiles.size());
        profiles.append(profile);
        track(profile.id, path);
    }
}

QStringList SessionRepository::loadFolderPaths() const
{
    QSet<QString> folders{kRootFolderName};
    const QDir root(rootPath);
    QDirIterator it(rootPath, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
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

    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QJsonDocument(profileToJson(copy)).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return false;

    const QString previous = filePathById.value(copy.id);
    if (!previous.isEmpty() && previous != filePath && QFileInfo::exists(previous))
        QFile::remove(previous);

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
    if (QFileInfo::exists(filePath) && !QFile::remove(filePath))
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
    upsert(copy);
    return true;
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

    const QString directory = QDir::cleanPath(folderDirectory(folder));
    if (!pathWithinRoot(rootPath, directory))
        return false;
    if (!QFileInfo(directory).isDir())
        return true;

    // Only what was deleted above goes: a file the reload skipped or one that belongs to another
    // folder stays, with the directories that hold it, and the refusal is reported.
    QStringList directories;
    snapshotTree(directory, nullptr, &directories);
    removeEmptyDirectories(directories, directory);
    return !QFileInfo::exists(directory);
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
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue; // rewritten below the new folder by its save
        const QString target = targetOf(path);
        QDir().mkpath(QFileInfo(target).path());
        const QString destination = firstFreeName(target);
        if (!QFile::rename(path, destination)) {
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
    if (!ensureFolder(newPath))
        return false;

    const QString sourceDirectory = QDir::cleanPath(folderDirectory(source));
    const QString targetDirectory = QDir::cleanPath(folderDirectory(newPath));
    // What lies below the source before the profiles are rewritten: whatever is still there
    // afterwards was not rewritten elsewhere and is carried over as it is.
    const bool sourceExists = QFileInfo(sourceDirectory).isDir();
    QStringList files;
    QStringList directories;
    if (sourceExists)
        snapshotTree(sourceDirectory, &files, &directories);

    QList<SessionProfile> moved;
    for (const SessionProfile &profile : profiles) {
        if (inSubtree(profile.folderPath, source)) {
            SessionProfile copy = profile;
            copy.folderPath = newPath + profile.folderPath.mid(source.size());
            moved.append(copy);
        }
    }
    bool ok = true;
    for (const SessionProfile &copy : moved)
        ok = upsert(copy) && ok;

    if (sourceExists)
        ok = carryOver(files, directories, sourceDirectory, targetDirectory) && ok;
    return ok;
}

bool SessionRepository::renameFolder(const QString &folderPath, const QString &newName)
{
    const QString source = normalizeFolderPath(folderPath);
    // The name as a new folder of that name would get it.
    const QString name = sanitizePathSegment(newName);
    if (source == kRootFolderName || name.isEmpty())
        return false;
    const QString newPath = source.left(source.lastIndexOf(QLatin1Char('/')) + 1) + name;
    if (newPath == source)
        return true;
    const QString sourceDirectory = QDir::cleanPath(folderDirectory(source));
    const QString targetDirectory = QDir::cleanPath(folderDirectory(newPath));
    // Never merged into a sibling of that name: the user asked for a rename, not a move. (A
    // folder below the root named like the root would stand for the root itself.)
    if (normalizeFolderPath(newPath) != newPath || QFileInfo::exists(targetDirectory) ||
        !QFileInfo(sourceDirectory).isDir() || !pathWithinRoot(rootPath, targetDirectory))
        return false;
    if (!ensureFolder(newPath))
        return false;

    // As a move does: the profiles are rewritten below the new name, and whatever the old
    // directory still holds afterwards is carried over as it is.
    QStringList files;
    QStringList directories;
    snapshotTree(sourceDirectory, &files, &directories);
    QList<SessionProfile> renamed;
    for (const SessionProfile &profile : profiles) {
        if (inSubtree(profile.folderPath, source)) {
            SessionProfile copy = profile;
            copy.folderPath = newPath + profile.folderPath.mid(source.size());
            renamed.append(copy);
        }
    }
    bool ok = true;
    for (const SessionProfile &copy : renamed) {
        if (upsert(copy))
            continue;
        // A profile that could not be written stays where it was, file and folder, so that it
        // still lies in the folder it names.
        ok = false;
        files.removeAll(filePathById.value(copy.id));
    }
    return carryOver(files, directories, sourceDirectory, targetDirectory) && ok;
}

} // namespace domain
