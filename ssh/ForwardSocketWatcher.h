#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace ssh {

// Waits, without blocking, until the ssh process pid listens on the Unix socket it forwards
// from (see isListeningSocketOf). Never connects to the socket.
class ForwardSocketWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ForwardSocketWatcher(QObject *parent = nullptr);

    // Starts a new wait, ending any earlier one without a signal. A pid of 0 accepts any
    // listener (a shared connection that holds the forward).
    void start(const QString &socketPath, qint64 pid, int timeoutMs);
    // Ends the wait without a signal.
    void cancel();
    bool isWaiting() const;
    // While held, the time-out does not run (the user is answering a question of ssh); when
    // released it starts afresh.
    void setDeadlineHeld(bool held);

signals:
    void ready();
    void timedOut();

private:
    void check();
    void onDeadline();

    QTimer pollTimer;
    QTimer deadlineTimer;
    QString path;
    qint64 pid = 0;
    int timeoutMs = 0;
    bool waiting = false;
};

} // namespace ssh
