/*
 * Polls a local TCP port with one reused socket, one timer spacing the retries and another
 * bounding the whole wait. The running deadline timer is itself the waiting state. A failed
 * attempt schedules the next; a connection or the deadline ends the wait with a signal.
 */
#include "vnc/LoopbackPortWaiter.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

const int kRetryIntervalMs = 50;

} // namespace

LoopbackPortWaiter::LoopbackPortWaiter(QObject *parent)
    : QObject(parent), socket(new QTcpSocket(this))
{
    retryTimer.setSingleShot(true);
    deadlineTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &LoopbackPortWaiter::probe);
    connect(&deadlineTimer, &QTimer::timeout, this, &LoopbackPortWaiter::onDeadline);
    connect(socket, &QTcpSocket::connected, this, &LoopbackPortWaiter::onConnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &LoopbackPortWaiter::onProbeFailed);
}

void LoopbackPortWaiter::start(quint16 port, int timeoutMs)
{
    cancel();
    this->port = port;
    // Runs before the first probe, because onProbeFailed() retries only while this timer is
    // active.
    deadlineTimer.start(timeoutMs);
    probe();
}

void LoopbackPortWaiter::cancel()
{
    retryTimer.stop();
    deadlineTimer.stop();
    socket->abort();
}

bool LoopbackPortWaiter::isWaiting() const
{
    return deadlineTimer.isActive();
}

void LoopbackPortWaiter::probe()
{
    socket->abort();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

void LoopbackPortWaiter::onConnected()
{
    // Ended before the signal, so that a slot may call start() again without the new wait being
    // cancelled.
    cancel();
    emit opened();
}

void LoopbackPortWaiter::onProbeFailed()
{
    // Refused: nothing listens yet. The next probe starts from a closed socket.
    if (isWaiting() && !retryTimer.isActive())
        retryTimer.start(kRetryIntervalMs);
}

void LoopbackPortWaiter::onDeadline()
{
    cancel();
    emit timedOut();
}
