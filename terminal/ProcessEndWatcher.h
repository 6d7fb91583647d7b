#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

// Tells when a process has ended, without reaping it (its parent, the terminal library, does
// that). The terminal widget itself only reports the end when it closes its display.
class ProcessEndWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ProcessEndWatcher(QObject *parent = nullptr);
    ~ProcessEndWatcher() override;

    // Watches pid until it ends; an earlier watch ends without a signal. A process that is
    // already gone is reported at once (from the event loop).
    void watch(qint64 pid);
    void stop();

signals:
    void ended();

private:
    void onEnded();
    bool processIsGone() const;

    qint64 pid = 0;
    int pidFd = -1;
    QSocketNotifier *notifier = nullptr;
    // Where the kernel has no process descriptors: a look every few hundred milliseconds.
    QTimer pollTimer;
};
