#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

namespace domain {

// Watches a sessions directory at all levels, linked folders included, and reports once things
// there have settled: a burst of changes (a git checkout that replaces many files, a sync client
// writing a folder) gives one changed() after a short quiet time, and one at the latest a second
// after the burst began. Whether a change was the program's own is for the store to tell
// (SessionRepository::changedOutside); this only says that something happened.
class SessionTreeWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SessionTreeWatcher(const QString &rootPath, QObject *parent = nullptr);
    ~SessionTreeWatcher() override;

    static constexpr int kQuietMs = 250;
    static constexpr int kLongestWaitMs = 1000;

    // Paths being watched now: every directory and profile file below the root.
    QStringList watchedPaths() const;

signals:
    void changed();

private:
    void onSomethingChanged();
    void settle();
    // Watches what is below the root now: directories come and go, and a file replaced by a new
    // one (as atomic saves do) is a new file to the kernel.
    void rewatch();

    QString rootPath;
    QFileSystemWatcher *watcher = nullptr;
    QTimer *quietTimer = nullptr;
    QElapsedTimer burst;
};

} // namespace domain
