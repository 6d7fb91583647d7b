#include "domain/SessionTreeWatcher.h"

#include "domain/SessionPaths.h"
#include "domain/TreeWalk.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace domain {

namespace {

// What happens to the entries of a directory (in-place writes included) and to the directory.
constexpr std::uint32_t kWatchedEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE |
                                         IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ONLYDIR;

// The watches of one walk, made on a thread of the pool.
struct Watches {
    QHash<QString, int> byPath;
    qint64 newestChangeNs = 0; // of the watched directories' entries
    bool truncated = false;
    int limitError = 0; // errno of a watch the system refused for its limit
};

Watches watchTree(int inotifyFd, const QString &rootPath, const QHash<QString, int> &before)
{
    Watches result;
    const TreeWalk walk = walkTree(rootPath, {QStringLiteral("*.vmp")});
    result.truncated = walk.truncated;
    // Adding a path again is cheap and gives the watch of the directory it stands for now (two
    // names of one directory share one); watches no path uses any more go.
    for (const QString &directory : walk.watched) {
        if (!pathWithinRoot(rootPath, directory))
            continue;
        const int watch = ::inotify_add_watch(inotifyFd, QFile::encodeName(directory).constData(),
                                              kWatchedEvents);
        if (watch >= 0)
            result.byPath.insert(directory, watch);
        else if (errno == ENOSPC)
            result.limitError = errno;
        struct stat info = {};
        if (::stat(QFile::encodeName(directory).constData(), &info) == 0)
            result.newestChangeNs =
                std::max(result.newestChangeNs,
                         qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec);
    }
    QSet<int> kept;
    for (const int watch : std::as_const(result.byPath))
        kept.insert(watch);
    for (const int watch : before) {
        if (!kept.contains(watch))
            ::inotify_rm_watch(inotifyFd, watch);
    }
    return result;
}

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
        const char *reason = std::strerror(errno);
        qWarning("Changes to the sessions folder made by other programs are not seen: %s", reason);
        problemText = tr("Changes that other programs make to the sessions folder are not seen "
                         "(%1)")
                          .arg(QString::fromLocal8Bit(reason));
        return;
    }
    notifier = new QSocketNotifier(inotifyFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    startedAtNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    rewatch(false);
}

SessionTreeWatcher::~SessionTreeWatcher()
{
    // The walk uses the descriptor; it ends at its bound.
    walking.waitForFinished();
    if (inotifyFd >= 0)
        ::close(inotifyFd);
}

void SessionTreeWatcher::setProblem(const QString &problem)
{
    if (problem == problemText)
        return;
    problemText = problem;
    emit problemChanged(problem);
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
    rewatch(true);
}

void SessionTreeWatcher::rewatch(bool reportAfter)
{
    reportWhenWatched = reportWhenWatched || reportAfter;
    if (walking.isRunning()) {
        rewatchAgain = true;
        return;
    }
    auto *done = new QFutureWatcher<Watches>(this);
    connect(done, &QFutureWatcher<Watches>::finished, this, [this, done] {
        const Watches watches = done->result();
        done->deleteLater();
        watchByPath = watches.byPath;
        if (watches.limitError != 0)
            setProblem(tr("Some folders of the sessions tree are not watched for changes that "
                          "other programs make: the system's limit of watches is reached (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(watches.limitError))));
        else if (watches.truncated)
            setProblem(tr("The sessions tree has more than %1 folders (a link to a large folder "
                          "inside it?): only the first are read and watched")
                           .arg(kMaxTreeFolders));
        else
            setProblem(QString());
        if (!watchingSince) {
            watchingSince = true;
            // Entries added, removed or renamed while the first watches were being made (with a
            // second's room for coarse time stamps) are reported as a change.
            if (watches.newestChangeNs >= startedAtNs - 1000000000)
                reportWhenWatched = true;
        }
        if (rewatchAgain) {
            rewatchAgain = false;
            rewatch(false);
            return;
        }
        if (reportWhenWatched) {
            reportWhenWatched = false;
            emit changed();
        }
    });
    const QFuture<Watches> future =
        QtConcurrent::run(watchTree, inotifyFd, rootPath, QHash<QString, int>(watchByPath));
    walking = QFuture<void>(future);
    done->setFuture(future);
}

} // namespace domain
