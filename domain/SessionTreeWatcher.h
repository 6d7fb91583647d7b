#pragma once

#include <QElapsedTimer>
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

    // Directories being watched now: the root and every folder below it, sorted.
    QStringList watchedPaths() const;

signals:
    void changed();

private:
    void readEvents();
    void onSomethingChanged();
    void settle();
    // Watches the directories below the root now: folders come and go, and a path may stand for
    // another directory than before (a link pointed elsewhere, a folder replaced).
    void rewatch();

    QString rootPath;
    int inotifyFd = -1;
    QSocketNotifier *notifier = nullptr;
    QHash<QString, int> watchByPath;
    QTimer *quietTimer = nullptr;
    QElapsedTimer burst;
};

} // namespace domain
