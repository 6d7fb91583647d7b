/*
 * Copies what the tree shows out of a session repository into plain values, with each folder path
 * brought to one form that starts at the root name. Profiles, the folder list and unreadable files
 * all pass through normalizedFolderPath(), so their paths can be compared as plain strings. That
 * function rests on folderSegments(), which drops empty pieces and leading root names.
 */
#include "app/SessionsSnapshot.h"

#include <QHash>

SessionRow SessionRow::of(const domain::SessionProfile &profile)
{
    return of(profile, normalizedFolderPath(profile.folderPath));
}

SessionRow SessionRow::of(const domain::SessionProfile &profile, const QString &folderPath)
{
    SessionRow row;
    row.id = profile.id;
    row.name = profile.name;
    row.folderPath = folderPath;
    row.host = profile.host;
    row.username = profile.auth.username;
    row.kind = profile.kind;
    row.favorite = profile.favorite;
    return row;
}

bool SessionRow::sameShown(const SessionRow &other) const
{
    // A field added to SessionRow has to be compared here too, or operator==, which builds on
    // this, takes a changed row for an unchanged one.
    return id == other.id && name == other.name && host == other.host &&
           username == other.username && kind == other.kind && favorite == other.favorite;
}

SessionsSnapshot SessionsSnapshot::of(const domain::SessionRepository &repository)
{
    return of(repository, repository.loadFolderPaths());
}

SessionsSnapshot SessionsSnapshot::of(const domain::SessionRepository &repository,
                                      const QStringList &folderPaths)
{
    SessionsSnapshot snapshot;
    const QList<domain::SessionProfile> &profiles = repository.loadAll();
    snapshot.sessions.reserve(profiles.size());
    // Many profiles share a folder: its path is normalised once.
    QHash<QString, QString> normalized;
    for (const domain::SessionProfile &profile : profiles) {
        auto known = normalized.constFind(profile.folderPath);
        if (known == normalized.cend())
            known = normalized.insert(profile.folderPath, normalizedFolderPath(profile.folderPath));
        snapshot.sessions << SessionRow::of(profile, *known);
    }
    for (const QString &path : folderPaths)
        snapshot.folders << normalizedFolderPath(path);
    // Looked for after normalising, so an empty path or "/" in the list counts as the root. Put in
    // front, it keeps parents first.
    if (!snapshot.folders.contains(domain::kRootFolderName))
        snapshot.folders.prepend(domain::kRootFolderName);
    snapshot.unreadable = repository.unreadableFiles();
    for (domain::UnreadableFile &file : snapshot.unreadable)
        file.folderPath = normalizedFolderPath(file.folderPath);
    return snapshot;
}

QStringList folderSegments(const QString &path)
{
    QStringList segments;
    for (const QString &piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Only while nothing is collected yet: "User sessions/User sessions/a" gives {"a"}, but
        // "a/User sessions" keeps both names.
        if (segments.isEmpty() && piece == domain::kRootFolderName)
            continue;
        segments << piece;
    }
    return segments;
}

QString parentFolderPath(const QString &folderPath)
{
    const int slash = int(folderPath.lastIndexOf(QLatin1Char('/')));
    // The root comes out as its own parent, so a walk upwards has to stop there itself.
    return slash <= 0 ? domain::kRootFolderName : folderPath.left(slash);
}

QString normalizedFolderPath(const QString &path)
{
    // Most paths are normalised already: no new string for them.
    if (path == domain::kRootFolderName)
        return path;
    const QStringList segments = folderSegments(path);
    // For "", "/" or "User sessions/"; joining no segments would leave a slash at the end.
    if (segments.isEmpty())
        return domain::kRootFolderName;
    return domain::kRootFolderName + QLatin1Char('/') + segments.join(QLatin1Char('/'));
}
