#pragma once

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

namespace domain {

// Watches a sessions directory at all levels, linked folders included, and reports once things
// there have settled: a burst of changes (a git checkout that replaces many files, a sync client
// writing a folder) gives one changed() after a short quiet time, and one at the latest a second
// after the burst began. Whether a change was the program's own is for the store to tell
// (SessionRepository::changedOutside); this only says that something happened.
//
// Only directories are watched (inotify reports the writes, renames and removals of the files in
// them), so a tree of ten thousand profiles costs a watch per folder, not per file.
class SessionTreeWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SessionTreeWatcher(const QString &rootPath, QObject *parent = nullptr);
    ~SessionTreeWatcher() override;

    static constexpr int kQuietMs = 250;
    static constexpr int kLongestWaitMs = 1000;

    // Directories being watched now: the root and the folders below it that are worth a watch
    // (see TreeWalk), sorted.
    QStringList watchedPaths() const;

    // What keeps changes from being seen, in a sentence for the user: no inotify instance left,
    // the system's limit of watches reached, or more folders than the watcher looks at (a link to
    // a large folder). Empty when everything is watched.
    QString problem() const { return problemText; }

    // Whether the first walk is done and its watches are in place (the walk runs off the GUI
    // thread, after the constructor). Folders whose entries changed meanwhile are reported with
    // changed() then.
    bool isWatching() const { return watchingSince; }

signals:
    void changed();
    void problemChanged(const QString &problem);

private:
    void readEvents();
    void onSomethingChanged();
    void settle();
    // Watches the directories below the root now: folders come and go, and a path may stand for
    // another directory than before (a link pointed elsewhere, a folder replaced). The walk runs
    // off the GUI thread; changed() follows it when reportAfter is set.
    void rewatch(bool reportAfter);
    void setProblem(const QString &problem);

    QString rootPath;
    int inotifyFd = -1;
    QSocketNotifier *notifier = nullptr;
    QHash<QString, int> watchByPath;
    QTimer *quietTimer = nullptr;
    QElapsedTimer burst;
    QFuture<void> walking;
    bool rewatchAgain = false;
    bool reportWhenWatched = false;
    QString problemText;
    bool watchingSince = false;
    qint64 startedAtNs = 0;
};

} // namespace domain
