#include "domain/SessionTreeWatcher.h"

#include "domain/SessionPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileSystemWatcher>
#include <QTimer>

#include <algorithm>

namespace domain {

SessionTreeWatcher::SessionTreeWatcher(const QString &rootPath, QObject *parent)
    : QObject(parent)
    , rootPath(QDir::cleanPath(rootPath))
    , watcher(new QFileSystemWatcher(this))
    , quietTimer(new QTimer(this))
{
    quietTimer->setSingleShot(true);
    connect(quietTimer, &QTimer::timeout, this, &SessionTreeWatcher::settle);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this,
            &SessionTreeWatcher::onSomethingChanged);
    connect(watcher, &QFileSystemWatcher::fileChanged, this,
            &SessionTreeWatcher::onSomethingChanged);
    rewatch();
}

SessionTreeWatcher::~SessionTreeWatcher() = default;

QStringList SessionTreeWatcher::watchedPaths() const
{
    return watcher->directories() + watcher->files();
}

void SessionTreeWatcher::onSomethingChanged()
{
    // Each event waits for quiet again, but never past the longest wait of the burst.
    if (!quietTimer->isActive())
        burst.start();
    const qint64 left = kLongestWaitMs - burst.elapsed();
    quietTimer->start(int(std::clamp<qint64>(left, 0, kQuietMs)));
}

void SessionTreeWatcher::settle()
{
    rewatch();
    emit changed();
}

void SessionTreeWatcher::rewatch()
{
    QStringList paths{rootPath};
    // Linked folders are followed (a synced folder linked into the tree); the iterator enters no
    // directory twice, so a link loop ends.
    QDirIterator it(rootPath, {QStringLiteral("*.vmp")},
                    QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (pathWithinRoot(rootPath, path))
            paths.append(path);
    }
    // All anew: a path still listed may stand for another directory now (a link pointed
    // elsewhere, a folder replaced); changes from here on are seen, and the caller compares the
    // files after this.
    const QStringList old = watchedPaths();
    if (!old.isEmpty())
        watcher->removePaths(old);
    watcher->addPaths(paths);
}

} // namespace domain
