#include "domain/SessionRepository.h"

#include "domain/ContentDigest.h"
#include "domain/JsonTextPatch.h"
#include "domain/SessionPaths.h"
#include "domain/SessionProfileJson.h"
#include "domain/StoreFiles.h"
#include "domain/TreeWalk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace domain {

namespace {

// Makes the ids of copies: the same copy gets the same id at every reload.
const QUuid kCopyNamespace(QStringLiteral("{6c1f0b7e-3d5a-4c2e-9b8f-0e4d7a1c2b93}"));

QString newProfileId()
{
    return QStringLiteral("session-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QByteArray fileContent(const SessionProfile &profile)
{
    return QJsonDocument(profileToJson(profile)).toJson(QJsonDocument::Indented);
}

// Sets in target what differs between two model documents, and only that: so the keys this
// version does not know, and values it reads otherwise than they are spelt, stay as they are.
void applyChanges(QJsonObject &target, const QJsonObject &before, const QJsonObject &after)
{
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const QJsonValue old = before.value(it.key());
        if (old == it.value())
            continue;
        const QJsonValue current = target.value(it.key());
        if (old.isObject() && it.value().isObject() && current.isObject()) {
            QJsonObject nested = current.toObject();
            applyChanges(nested, old.toObject(), it.value().toObject());
            target.insert(it.key(), nested);
        } else {
            target.insert(it.key(), it.value());
        }
    }
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!after.contains(it.key()))
            target.remove(it.key());
    }
}

// The file's document with what the profile changed in it, or the file as it is when the
// profile changed nothing. alignFolder also writes a "folderPath" that no longer names the folder
// the file lies in.
QByteArray editedContent(const QByteArray &original, const SessionProfile &copy, bool alignFolder)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(original, &error);
    // Written over at the user's word (a file with merge conflict markers): nothing to keep.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fileContent(copy);

    QJsonObject object = document.object();
    const QLatin1String authKey("auth");
    const QLatin1String passwordKey("password");
    const bool passwordInClear = object.value(authKey).toObject().contains(passwordKey);
    const QJsonObject before = profileToJson(profileFromJson(object));
    const QJsonObject after = profileToJson(copy);
    QJsonObject beforeInPlace = before;
    beforeInPlace.insert(QStringLiteral("folderPath"), after.value(QLatin1String("folderPath")));
    if (!passwordInClear && beforeInPlace == after && (!alignFolder || before == after))
        return original;

    applyChanges(object, before, after);
    if (passwordInClear) {
        // It moves into the keyring with this save.
        QJsonObject auth = object.value(authKey).toObject();
        auth.remove(passwordKey);
        object.insert(authKey, auth);
    }
    // A value the file left out reads as a default that can depend on another value (the port on
    // the kind): whatever would read back otherwise than saved is written out.
    const QJsonObject readBack = profileToJson(profileFromJson(object));
    if (readBack != after) {
        QJsonObject settled = readBack;
        applyChanges(object, settled, after);
        if (profileToJson(profileFromJson(object)) != after) {
            for (auto it = after.constBegin(); it != after.constEnd(); ++it)
                object.insert(it.key(), it.value());
        }
    }
    return patchJsonText(original, object);
}

// What makes a file of an id the one that keeps it when several share it: the file the store
// already had, then the one in the folder it names, then the one named after the id.
int ownershipRank(const QString &path, bool tracked, bool inDeclaredFolder, const QString &id)
{
    return (tracked ? 4 : 0) + (inDeclaredFolder ? 2 : 0) +
           (QFileInfo(path).completeBaseName() == sanitizeFileStem(id) ? 1 : 0);
}

// The folder of the directory a file below the root lies in.
QString folderOfPath(const QString &rootPath, const QString &filePath)
{
    // The store's paths are clean and begin with the root; a reload asks for every file.
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    QString relative;
    if (filePath.startsWith(rootPath) && slash >= rootPath.size() &&
        filePath.at(rootPath.size()) == QLatin1Char('/')) {
        if (slash > rootPath.size())
            relative = filePath.mid(rootPath.size() + 1, slash - rootPath.size() - 1);
    } else {
        relative = QDir(rootPath).relativeFilePath(QFileInfo(filePath).path());
    }
    if (relative.isEmpty() || relative == QLatin1String("."))
        return kRootFolderName;
    return normalizeFolderPath(kRootFolderName + QLatin1Char('/') + relative);
}

// A profile file as read: its digest, and the profile when the file holds an acceptable one.
struct LoadedFile {
    QByteArray digest;
    std::optional<SessionProfile> profile;
    UnreadableReason reason = UnreadableReason::CannotRead;
    // Of an unreadable file: the ids it seems to hold, so that no second file of them is made.
    QStringList claimedIds;
    FileIdentity identity;
};

bool hasConflictMarkers(const QByteArray &content)
{
    static const QRegularExpression marker(QStringLiteral("^(<{7}|>{7})( |$)"),
                                           QRegularExpression::MultilineOption);
    return marker.match(QString::fromUtf8(content)).hasMatch();
}

QStringList idsMentioned(const QByteArray &content)
{
    static const QRegularExpression idMember(
        QStringLiteral("\"id\"\\s*:\\s*(\"(?:[^\"\\\\\\n]|\\\\.)*\")"));
    QStringList ids;
    const QString text = QString::fromUtf8(content);
    QRegularExpressionMatchIterator it = idMember.globalMatch(text);
    // Bounded: a damaged file could mention any number of them.
    for (int i = 0; i < 16 && it.hasNext(); ++i) {
        const QJsonDocument value =
            QJsonDocument::fromJson('[' + it.next().captured(1).toUtf8() + ']');
        const QString id = value.array().at(0).toString();
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

LoadedFile loadFile(const QString &path)
{
    LoadedFile loaded;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.digest = kUnreadableDigest;
        return loaded;
    }
    struct stat info = {};
    if (::fstat(file.handle(), &info) == 0)
        loaded.identity = {quint64(info.st_dev), quint64(info.st_ino), 0};
    const QByteArray content = file.readAll();
    loaded.digest = contentDigest(content);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        loaded.reason = content.trimmed().isEmpty()   ? UnreadableReason::Empty
                        : hasConflictMarkers(content) ? UnreadableReason::ConflictMarkers
                                                      : UnreadableReason::NotJson;
        loaded.claimedIds = idsMentioned(content);
        return loaded;
    }
    loaded.reason = UnreadableReason::NotAProfile;
    if (!document.isObject())
        return loaded;
    SessionProfile profile = profileFromJson(document.object());
    if (isAcceptableProfile(profile))
        loaded.profile = std::move(profile);
    else
        loaded.claimedIds = idsMentioned(content);
    return loaded;
}

} // namespace

SessionRepository::SessionRepository(PasswordLoading loading)
    : rootPath(
          QDir::cleanPath(QStringLiteral("%1/.velmora/userprofile/sessions").arg(QDir::homePath())))
{
    secrets.setInBackground(loading == PasswordLoading::InBackground);
    connect(&secrets, &SecretStore::loaded, this, [this] {
        fillPasswords();
        emit passwordsArrived();
    });
    connect(&secrets, &SecretStore::notStored, this,
            [this](const QString &, const QString &profileName, const QString &reason) {
                emit passwordNotStored(profileName, reason);
            });
    // The team's hosts, user names and jump hosts are nobody else's business.
    makePrivateDirectories(rootPath);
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

QString SessionRepository::folderOfFile(const QString &filePath) const
{
    return folderOfPath(rootPath, filePath);
}

QString SessionRepository::ownFile(const QString &id) const
{
    const auto tracked = filePathById.constFind(id);
    return tracked != filePathById.cend() ? *tracked : claimedFileById.value(id);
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
    // Where each profile was read from: a file that can no longer be read still holds its id.
    QHash<QString, QString> previousFiles = filePathById;
    for (auto claim = claimedFileById.cbegin(); claim != claimedFileById.cend(); ++claim)
        previousFiles.insert(claim.key(), claim.value());
    profiles.clear();
    positionById.clear();
    filePathById.clear();
    idByFilePath.clear();
    digestById.clear();
    skippedDigests.clear();
    aliasDigests.clear();
    copiedIds.clear();
    claimedFileById.clear();
    unreadable.clear();
    makePrivateDirectories(rootPath);

    // The keyring is read once; a reload takes the passwords known already.
    const QHash<QString, QString> passwords = secrets.passwords();
    const QHash<QString, QString> jumpPasswords = secrets.passwords(SecretRole::JumpHost);

    // Linked folders are read like any other (people link a synced folder into the tree).
    QStringList paths;
    const TreeWalk walk = walkTree(rootPath, {QStringLiteral("*.vmp"), QStringLiteral("*.vmp.*")});
    truncated = walk.truncated;
    for (const QString &path : walk.files) {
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
    // A folder is made of the directory's name once, not once per file; the walk gives the files
    // of a directory one after another.
    QStringView lastDirectory;
    QString lastFolder;
    const auto folderOf = [&](const QString &path) {
        const QStringView directory = QStringView(path).left(path.lastIndexOf(QLatin1Char('/')));
        if (directory != lastDirectory) {
            lastDirectory = directory;
            lastFolder = folderOfFile(path);
        }
        return lastFolder;
    };

    // Which file keeps each id that several files hold, and which names are a second name of a
    // file already seen (a hard link, one folder linked twice): decided before anything is
    // listed, and on ties by path, so that the walk's order (the file system's) decides nothing.
    // Both are rare, so only the files concerned are ranked.
    const auto rank = [&](qsizetype i) {
        const LoadedFile &file = loaded.at(i);
        return ownershipRank(paths.at(i), previousFiles.value(file.profile->id) == paths.at(i),
                             file.profile->folderPath == folderOf(paths.at(i)), file.profile->id);
    };
    const auto best = [&](const QList<qsizetype> &group) {
        qsizetype chosen = group.first();
        int chosenRank = rank(chosen);
        for (qsizetype i : group) {
            const int r = rank(i);
            if (r > chosenRank || (r == chosenRank && paths.at(i) < paths.at(chosen))) {
                chosen = i;
                chosenRank = r;
            }
        }
        return chosen;
    };
    std::vector<bool> alias(size_t(paths.size()), false);
    QHash<QPair<quint64, quint64>, qsizetype> firstNameOfFile;
    QHash<QPair<quint64, quint64>, QList<qsizetype>> namesOfFile;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const LoadedFile &file = loaded.at(i);
        if (!file.profile || file.identity.inode == 0)
            continue;
        const QPair<quint64, quint64> key{file.identity.device, file.identity.inode};
        const auto first = firstNameOfFile.constFind(key);
        if (first == firstNameOfFile.cend())
            firstNameOfFile.insert(key, i);
        else
            namesOfFile[key].append(i);
    }
    for (auto it = namesOfFile.begin(); it != namesOfFile.end(); ++it) {
        it->prepend(firstNameOfFile.value(it.key()));
        const qsizetype kept = best(*it);
        for (qsizetype i : std::as_const(*it))
            alias[size_t(i)] = i != kept;
    }
    QHash<QString, qsizetype> ownerById;
    QHash<QString, QList<qsizetype>> filesOfId;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!loaded.at(i).profile || alias.at(size_t(i)))
            continue;
        const QString &id = loaded.at(i).profile->id;
        if (ownerById.contains(id))
            filesOfId[id].append(i);
        else
            ownerById.insert(id, i);
    }
    for (auto it = filesOfId.begin(); it != filesOfId.end(); ++it) {
        it->prepend(ownerById.value(it.key()));
        ownerById.insert(it.key(), best(*it));
    }

    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        const LoadedFile &file = loaded.at(i);
        if (!file.profile) {
            skippedDigests.insert(path, file.digest);
            unreadable.append({path, folderOf(path), file.reason});
            for (const QString &id : file.claimedIds)
                claimedFileById.insert(id, path);
            continue;
        }
        if (alias.at(size_t(i))) {
            aliasDigests.insert(path, file.digest);
            continue;
        }
        SessionProfile profile = *file.profile;
        profile.folderPath = folderOf(path);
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
        if (!filesOfId.isEmpty() && filesOfId.contains(profile.id) &&
            ownerById.value(profile.id) != i) {
            // Another file of an id that a file keeps is a copy (a folder copied in a file
            // manager, a teammate's copy): listed as a profile of its own, so that changing or
            // deleting either one never touches the other's file, under an id made from where it
            // lies, so that it is the same at every reload. Its file takes the id when it is
            // saved.
            profile.id = QStringLiteral("session-%1")
                             .arg(QUuid::createUuidV5(kCopyNamespace,
                                                      profile.id + QLatin1Char('\n') +
                                                          QDir(rootPath).relativeFilePath(path))
                                      .toString(QUuid::WithoutBraces));
            if (positionById.contains(profile.id) || ownerById.contains(profile.id))
                profile.id = newProfileId();
            copiedIds.insert(profile.id, file.profile->id);
        }
        positionById.insert(profile.id, profiles.size());
        profiles.append(profile);
        track(profile.id, path);
        digestById.insert(profile.id, file.digest);
    }

    // An id whose file could be read belongs to that file; only the others are held by an
    // unreadable file, also when that no longer shows the id (a file damaged another way).
    for (auto claim = claimedFileById.begin(); claim != claimedFileById.end();) {
        if (positionById.contains(claim.key()))
            claim = claimedFileById.erase(claim);
        else
            ++claim;
    }
    for (auto previous = previousFiles.cbegin(); previous != previousFiles.cend(); ++previous) {
        if (!positionById.contains(previous.key()) && skippedDigests.contains(previous.value()))
            claimedFileById.insert(previous.key(), previous.value());
    }
    std::sort(unreadable.begin(), unreadable.end(),
              [](const UnreadableFile &a, const UnreadableFile &b) { return a.path < b.path; });

    // Profiles the keyring was not asked about (the first reload, or ones that came with an
    // outside change) are looked up with one more search; in the background it runs off this
    // thread and the passwords arrive with passwordsArrived().
    if (secrets.isLoading())
        return;
    const bool unasked = std::any_of(profiles.cbegin(), profiles.cend(),
                                     [this](const auto &p) { return !idsLookedUp.contains(p.id); });
    if (unasked || !secrets.isLoaded()) {
        for (const SessionProfile &profile : std::as_const(profiles))
            idsLookedUp.insert(profile.id);
        secrets.load();
    }
}

void SessionRepository::fillPasswords()
{
    const QHash<QString, QString> passwords = secrets.passwords();
    const QHash<QString, QString> jumpPasswords = secrets.passwords(SecretRole::JumpHost);
    for (SessionProfile &profile : profiles) {
        // A copy has the password of the profile it is a copy of until it is saved.
        const QString id = copiedIds.value(profile.id, profile.id);
        if (!profile.auth.password) {
            const auto stored = passwords.constFind(id);
            if (stored != passwords.cend())
                profile.auth.password = *stored;
        }
        if (!profile.tunnel.jumpPassword) {
            const auto stored = jumpPasswords.constFind(id);
            if (stored != jumpPasswords.cend())
                profile.tunnel.jumpPassword = *stored;
        }
    }
}

QStringList SessionRepository::loadFolderPaths() const
{
    QSet<QString> folders{kRootFolderName};
    const QDir root(rootPath);
    for (const QString &path : walkTree(rootPath, {}).directories) {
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
    // Never write over a file that is not this profile's: another profile's, or one the reload
    // could not read, which stays on disk as it is.
    const QString base = directory + QLatin1Char('/') + sanitizeFileStem(id);
    auto isFree = [&](const QString &path) {
        const auto holder = idByFilePath.constFind(path);
        return !entryExists(path) && (holder == idByFilePath.cend() || *holder == id);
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
    // Over what the store read as this profile's file only: an unreadable file that holds its id
    // is written over only with its digest, by a caller that showed it to the user.
    return upsert(profile, digestById.value(profile.id));
}

bool SessionRepository::upsert(const SessionProfile &profile, const QByteArray &baseDigest)
{
    return save(profile, baseDigest, false);
}

SaveResult SessionRepository::saveEdited(const SessionProfile &profile,
                                         const QByteArray &baseDigest)
{
    SaveResult result;
    if (save(profile, baseDigest, false)) {
        result.status = SaveResult::Status::Saved;
        result.saved = *findById(profile.id.isEmpty() ? profiles.constLast().id : profile.id);
        return result;
    }
    if (profile.id.isEmpty() || !changedOnDisk(profile.id, baseDigest)) {
        result.reason =
            saveFailure.isEmpty() ? QStringLiteral("the file cannot be written") : saveFailure;
        return result;
    }
    // What the user is shown is what a save over it may replace, and nothing newer.
    reloadFromDisk();
    result.status = SaveResult::Status::ChangedOnDisk;
    if (const SessionProfile *fromFile = findById(profile.id))
        result.onDisk = *fromFile;
    result.onDiskDigest = fileDigest(profile.id);
    result.unreadableFile = unreadableFileOf(profile.id);
    return result;
}

bool SessionRepository::save(const SessionProfile &profile, const QByteArray &baseDigest,
                             bool alignFolder)
{
    saveFailure.clear();
    // Called right after a call that failed and set errno.
    const auto failed = [this](const char *what) {
        saveFailure = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                   QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    SessionProfile copy = profile;
    if (copy.id.isEmpty())
        copy.id = newProfileId();
    copy.folderPath = normalizeFolderPath(copy.folderPath);

    // Another program's version of the file is never written over unasked.
    if (changedOnDisk(copy.id, baseDigest))
        return false;

    // A profile keeps its file, whatever its name, while that lies in the profile's folder.
    const QString previous = ownFile(copy.id);
    const bool previousExists = !previous.isEmpty() && entryExists(previous);
    QString filePath = previous;
    if (!previousExists || folderOfFile(previous) != copy.folderPath) {
        const QString directory = QDir::cleanPath(folderDirectory(copy.folderPath));
        if (!pathWithinRoot(rootPath, directory)) {
            saveFailure = QStringLiteral("the folder lies outside the sessions folder");
            return false;
        }
        if (!makeDirectories(directory))
            return failed("cannot make the folder");
        filePath = QDir::cleanPath(chooseFilePath(directory, copy.id));
    }
    if (!pathWithinRoot(rootPath, filePath)) {
        saveFailure = QStringLiteral("the file lies outside the sessions folder");
        return false;
    }
    const bool moves = previousExists && previous != filePath;

    QByteArray original;
    if (previousExists) {
        QFile file(previous);
        if (file.open(QIODevice::ReadOnly))
            original = file.readAll();
    }
    // An unchanged profile keeps its file byte for byte, so that a shared tree sees real changes
    // only; a changed one keeps the file's formatting and what this version does not know.
    const QByteArray content =
        original.isNull() ? fileContent(copy) : editedContent(original, copy, alignFolder || moves);
    const bool unchanged = !moves && !original.isNull() && content == original;
    if (!unchanged && !(moves ? moveFile(previous, filePath, original, content)
                              : writeWholeFile(filePath, content)))
        return failed(moves ? "cannot move the file" : "cannot write the file");

    const auto listed = positionById.constFind(copy.id);
    if (listed != positionById.cend()) {
        profiles[*listed] = copy;
    } else {
        positionById.insert(copy.id, profiles.size());
        profiles.append(copy);
    }
    // An unreadable file written over at the user's word is the profile's now.
    if (claimedFileById.remove(copy.id) > 0 && skippedDigests.remove(previous) > 0) {
        unreadable.erase(
            std::remove_if(unreadable.begin(), unreadable.end(),
                           [&](const UnreadableFile &f) { return f.path == previous; }),
            unreadable.end());
        for (auto claim = claimedFileById.begin(); claim != claimedFileById.end();)
            claim = claim.value() == previous ? claimedFileById.erase(claim) : std::next(claim);
    }
    track(copy.id, filePath);
    digestById.insert(copy.id, contentDigest(content));

    // Before the keyring was read, a profile without a password may yet have one there.
    if (copy.auth.password)
        secrets.store(copy.id, copy.name, *copy.auth.password);
    else if (passwordsKnown())
        secrets.remove(copy.id);
    if (copy.tunnel.jumpPassword)
        secrets.store(copy.id, copy.name, *copy.tunnel.jumpPassword, SecretRole::JumpHost);
    else if (passwordsKnown())
        secrets.remove(copy.id, SecretRole::JumpHost);
    return true;
}

bool SessionRepository::moveFile(const QString &from, const QString &to, const QByteArray &original,
                                 const QByteArray &content)
{
    // One rename, so that a crash leaves the profile in one place or the other, never in both.
    // A linked file is written as a file of its own at the new place: a relative link would
    // point elsewhere from there.
    if (!isSymLink(from)) {
        if (renameWithoutReplacing(from, to)) {
            if (content == original || writeWholeFile(to, content))
                return true;
            // A full disk: the file goes back as it was.
            renameEntry(to, from);
            return false;
        }
        if (errno != EXDEV)
            return false;
    }

    // Onto another file system (a linked folder): written and flushed there first, so that a full
    // disk or a folder that cannot be written stops the move before anything changed; a crash
    // after that leaves both files, which the reload lists as two profiles.
    PreparedWrite write(to);
    if (!write.prepare(content) || !write.commit())
        return false;
    if (removeEntry(from))
        return true;
    // The old file cannot go (a read-only folder): keep exactly that one.
    removeEntry(to);
    return false;
}

bool SessionRepository::ensureFolder(const QString &folderPath)
{
    const QString directory = QDir::cleanPath(folderDirectory(normalizeFolderPath(folderPath)));
    if (!pathWithinRoot(rootPath, directory))
        return false;
    return makeDirectories(directory);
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
    return !own.isEmpty() && QFileInfo::exists(own) && folderOfFile(own) == normalizedFolderPath;
}

bool SessionRepository::moveSessionToFolder(const QString &id, const QString &folderPath)
{
    const SessionProfile *found = findById(id);
    if (!found)
        return false;
    const QString folder = normalizeFolderPath(folderPath);
    // Already there: nothing to write, so that moving every profile to where it already is (as a
    // drop in the sessions tree does) costs no writes. Its file shows that the folder's directory
    // exists. A file that is gone is written where a save puts it.
    if (found->folderPath == folder && fileIsInPlace(id, folder))
        return true;
    if (!ensureFolder(folder))
        return false;
    SessionProfile copy = *found;
    copy.folderPath = folder;
    return upsert(copy);
}

} // namespace domain
