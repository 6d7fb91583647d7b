/*
 * Reports the end of a watched process through ended(), using a process descriptor where one can
 * be opened and a timer that reads /proc otherwise. watch() chooses between them, both lead to
 * onEnded(), and stop() returns to the idle state, in which pid is 0.
 */
#include "terminal/ProcessEndWatcher.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const int kPollIntervalMs = 250;

int openPidFd(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    // The error of a kernel without this call, so watch() falls back to polling.
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

ProcessEndWatcher::ProcessEndWatcher(QObject *parent) : QObject(parent)
{
    pollTimer.setInterval(kPollIntervalMs);
    connect(&pollTimer, &QTimer::timeout, this, [this] {
        if (processIsGone())
            onEnded();
    });
}

ProcessEndWatcher::~ProcessEndWatcher()
{
    stop();
}

void ProcessEndWatcher::watch(qint64 processId)
{
    stop();
    pid = processId;
    if (pid <= 0) {
        QMetaObject::invokeMethod(this, &ProcessEndWatcher::onEnded, Qt::QueuedConnection);
        return;
    }
    pidFd = openPidFd(pid);
    if (pidFd >= 0) {
        // Readable once the process has ended.
        notifier = new QSocketNotifier(pidFd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &ProcessEndWatcher::onEnded);
    } else if (errno == ESRCH) {
        QMetaObject::invokeMethod(this, &ProcessEndWatcher::onEnded, Qt::QueuedConnection);
    } else {
        pollTimer.start();
    }
}

void ProcessEndWatcher::stop()
{
    pollTimer.stop();
    // The notifier goes before the descriptor it watches is closed.
    delete notifier;
    notifier = nullptr;
    if (pidFd >= 0)
        ::close(pidFd);
    pidFd = -1;
    pid = 0;
}

void ProcessEndWatcher::onEnded()
{
    if (pid == 0)
        return;
    // Stopped before the signal, so a receiver can call watch() from it and keep the new watch.
    stop();
    emit ended();
}

bool ProcessEndWatcher::processIsGone() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // A zombie has ended, only not been reaped yet.
    const QByteArray line = stat.readAll();
    // The name in parentheses may contain ")" itself, so the last one counts: in "42 (a) b) Z" it
    // is at 8 and the state at 10.
    const int close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}
