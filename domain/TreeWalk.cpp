#include "domain/TreeWalk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>

namespace domain {

namespace {

// How far below the last directory with a profile file in it new folders are watched.
constexpr int kWatchedLevels = 2;

} // namespace

TreeWalk walkTree(const QString &root, const QStringList &nameFilters, int maxFolders)
{
    TreeWalk walk;
    const QString top = QDir::cleanPath(root);
    QList<QRegularExpression> patterns;
    for (const QString &filter : nameFilters)
        patterns.append(
            QRegularExpression(QRegularExpression::wildcardToRegularExpression(filter)));
    QSet<QPair<quint64, quint64>> entered;
    const auto enter = [&entered](const QString &directory) {
        struct stat info = {};
        if (::stat(QFile::encodeName(directory).constData(), &info) != 0)
            return false;
        const QPair<quint64, quint64> key{quint64(info.st_dev), quint64(info.st_ino)};
        if (entered.contains(key))
            return false;
        entered.insert(key);
        return true;
    };

    // Breadth first, so that a bound cuts off the depths of a large tree, not a whole branch of
    // the sessions tree.
    QStringList pending{top};
    QHash<QString, QString> parentOf;
    QSet<QString> holdsProfiles;
    enter(top);
    for (qsizetype next = 0; next < pending.size(); ++next) {
        const QString directory = pending.at(next);
        if (next > 0)
            walk.directories.append(directory);
        // One look at each entry: files and directories in one listing of the directory.
        bool profileHere = false;
        QStringList subdirectories;
        QDirIterator it(directory, QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString path = QDir::cleanPath(it.next());
            if (it.fileInfo().isDir()) {
                subdirectories.append(path);
                continue;
            }
            const QString name = it.fileName();
            if (!std::any_of(patterns.cbegin(), patterns.cend(),
                             [&](const QRegularExpression &p) { return p.match(name).hasMatch(); }))
                continue;
            walk.files.append(path);
            profileHere = profileHere || name.endsWith(QLatin1String(".vmp"));
        }
        if (profileHere) {
            for (QString at = directory; !at.isEmpty() && !holdsProfiles.contains(at);
                 at = parentOf.value(at))
                holdsProfiles.insert(at);
        }
        // By name, so that of two links to one directory the same one is entered every time.
        subdirectories.sort();
        for (const QString &path : std::as_const(subdirectories)) {
            if (pending.size() > maxFolders) {
                walk.truncated = true;
                break;
            }
            // A directory seen before under another name is listed, not entered again.
            if (enter(path)) {
                parentOf.insert(path, directory);
                pending.append(path);
            } else {
                walk.directories.append(path);
            }
        }
    }

    for (const QString &directory : std::as_const(pending)) {
        int levels = 0;
        QString at = directory;
        while (!at.isEmpty() && at != top && !holdsProfiles.contains(at) &&
               levels <= kWatchedLevels) {
            at = parentOf.value(at);
            ++levels;
        }
        if (levels <= kWatchedLevels)
            walk.watched.append(directory);
    }
    return walk;
}

} // namespace domain
