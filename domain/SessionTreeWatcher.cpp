#include "domain/SessionTreeWatcher.h"

#include "domain/SessionPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace domain {

namespace {

// What happens to the entries of a directory (in-place writes included) and to the directory.
constexpr std::uint32_t kWatchedEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE |
                                         IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

SessionTreeWatcher::SessionTreeWatcher(const QString &rootPath, QObject *parent)
    : QObject(parent)
    , rootPath(QDir::cleanPath(rootPath))
    , inotifyFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    , quietTimer(new QTimer(this))
{
    quietTimer->setSingleShot(true);
    connect(quietTimer, &QTimer::timeout, this, &SessionTreeWatcher::settle);
    if (inotifyFd < 0) {
        qWarning("Changes to the sessions folder made by other programs are not seen: %s",
                 std::strerror(errno));
        return;
    }
    notifier = new QSocketNotifier(inotifyFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    rewatch();
}

SessionTreeWatcher::~SessionTreeWatcher()
{
    if (inotifyFd >= 0)
        ::close(inotifyFd);
}

QStringList SessionTreeWatcher::watchedPaths() const
{
    QStringList paths = watchByPath.keys();
    paths.sort();
    return paths;
}

void SessionTreeWatcher::readEvents()
{
    // Aligned as the kernel's records are; any record but the end of a watch is a change.
    alignas(inotify_event) char buffer[16 * 1024];
    bool changedSomething = false;
    for (int reads = 0; reads < 64; ++reads) {
        const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (!(event->mask & IN_IGNORED))
                changedSomething = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (changedSomething)
        onSomethingChanged();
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
    QStringList directories{rootPath};
    // Linked folders are followed (a synced folder linked into the tree); the iterator enters no
    // directory twice, so a link loop ends.
    QDirIterator it(rootPath, QDir::AllDirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (pathWithinRoot(rootPath, path))
            directories.append(path);
    }
    // Adding a path again is cheap and gives the watch of the directory it stands for now (two
    // names of one directory share one); watches no path uses any more go.
    QHash<QString, int> watches;
    for (const QString &directory : std::as_const(directories)) {
        const int watch =
            ::inotify_add_watch(inotifyFd, QFile::encodeName(directory).constData(), kWatchedEvents);
        if (watch >= 0)
            watches.insert(directory, watch);
    }
    QSet<int> kept;
    for (const int watch : std::as_const(watches))
        kept.insert(watch);
    for (const int watch : std::as_const(watchByPath)) {
        if (!kept.contains(watch))
            ::inotify_rm_watch(inotifyFd, watch);
    }
    watchByPath = watches;
}

} // namespace domain
