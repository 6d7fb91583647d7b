#pragma once

#include <QObject>
#include <QTimer>

class QTcpSocket;

// Waits, without blocking, until something accepts connections on a port of 127.0.0.1: tries to
// connect every few milliseconds and closes each probe connection at once.
class LoopbackPortWaiter : public QObject
{
    Q_OBJECT

public:
    explicit LoopbackPortWaiter(QObject *parent = nullptr);

    // Starts a new wait, ending any earlier one without a signal.
    void start(quint16 port, int timeoutMs);
    // Ends the wait without a signal.
    void cancel();
    bool isWaiting() const;

signals:
    // A probe connection was accepted.
    void opened();
    // No probe was accepted within the time-out.
    void timedOut();

private:
    void probe();
    void onConnected();
    void onProbeFailed();
    void onDeadline();

    QTcpSocket *socket = nullptr;
    QTimer retryTimer;
    QTimer deadlineTimer;
    quint16 port = 0;
};
