/*
 * A repeating poll timer looks for the listener while a single-shot timer bounds the wait.
 * Whichever comes first stops both and emits its signal, so one start() leads to one signal at
 * most. Holding the deadline leaves the polling running, and does nothing when no wait is under
 * way.
 */
#include "ssh/ForwardSocketWatcher.h"

#include "ssh/ListeningSocket.h"

namespace ssh {

namespace {

const int kPollIntervalMs = 50;

} // namespace

ForwardSocketWatcher::ForwardSocketWatcher(QObject *parent) : QObject(parent)
{
    pollTimer.setInterval(kPollIntervalMs);
    deadlineTimer.setSingleShot(true);
    connect(&pollTimer, &QTimer::timeout, this, &ForwardSocketWatcher::check);
    connect(&deadlineTimer, &QTimer::timeout, this, &ForwardSocketWatcher::onDeadline);
}

void ForwardSocketWatcher::start(const QString &socketPath, qint64 pid, int timeoutMs)
{
    cancel();
    path = socketPath;
    this->pid = pid;
    this->timeoutMs = timeoutMs;
    waiting = true;
    deadlineTimer.start(timeoutMs);
    pollTimer.start();
}

void ForwardSocketWatcher::cancel()
{
    waiting = false;
    pollTimer.stop();
    deadlineTimer.stop();
}

bool ForwardSocketWatcher::isWaiting() const
{
    return waiting;
}

void ForwardSocketWatcher::setDeadlineHeld(bool held)
{
    if (!waiting)
        return;
    if (held)
        deadlineTimer.stop();
    else
        deadlineTimer.start(timeoutMs);
}

void ForwardSocketWatcher::check()
{
    if (!(pid > 0 ? isListeningSocketOf(path, pid) : isListeningSocket(path)))
        return;
    // Ended before the signal, so that a slot may call start() at once without its new wait being
    // cancelled here.
    cancel();
    emit ready();
}

void ForwardSocketWatcher::onDeadline()
{
    cancel();
    emit timedOut();
}

} // namespace ssh
