/*
 * Ends another thread's blocking network calls by one of two means, chosen under a single mutex:
 * shutdown of a duplicated socket once one is published, otherwise a repeating timer signal. The
 * owner brackets its set-up with beginBlockingPhase() and endBlockingPhase(), publishes the socket
 * when it learns of it and withdraws it before closing. The interrupted flag stays set, so
 * publish() carries out a request that came before it.
 */
#include "vnc/SocketInterrupter.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A real-time signal nothing else here uses; its only effect is that the system call the
// thread waits in returns with EINTR.
int wakeSignal()
{
    return SIGRTMIN + 4;
}

// Has to be a real handler: the default action of a real-time signal ends the process, and an
// ignored signal would not break the wait.
void ignoreWakeSignal(int) {}

void installWakeHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_handler = ignoreWakeSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: the point is that the waiting call returns.
        action.sa_flags = 0;
        sigaction(wakeSignal(), &action, nullptr);
    });
}

// How often the owner's thread is signalled while the interruption has not taken yet.
constexpr long kSignalIntervalNs = 20L * 1000 * 1000;

} // namespace

SocketInterrupter::~SocketInterrupter()
{
    endBlockingPhase();
    withdraw();
}

void SocketInterrupter::beginBlockingPhase()
{
    installWakeHandler();
    std::lock_guard<std::mutex> lock(mutex);
    if (timerCreated)
        return;
    sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = wakeSignal();
    // Signals go to the calling thread, so the owner itself must begin the phase.
    event._sigev_un._tid = pid_t(::syscall(SYS_gettid));
    timerCreated = ::timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
}

void SocketInterrupter::endBlockingPhase()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!timerCreated)
        return;
    ::timer_delete(timer);
    timerCreated = false;
}

void SocketInterrupter::stopTimerLocked()
{
    if (!timerCreated)
        return;
    const itimerspec off = {};
    ::timer_settime(timer, 0, &off, nullptr);
}

void SocketInterrupter::publish(int socket)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Equal numbers count as the same socket, which holds only if the owner withdraws before
    // closing.
    if (socket < 0 || socket == published)
        return;
    if (duplicate >= 0)
        ::close(duplicate);
    published = socket;
    duplicate = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (interrupted && duplicate >= 0) {
        ::shutdown(duplicate, SHUT_RDWR);
        stopTimerLocked();
    }
}

void SocketInterrupter::withdraw()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (duplicate >= 0)
        ::close(duplicate);
    duplicate = -1;
    published = -1;
}

void SocketInterrupter::interrupt()
{
    std::lock_guard<std::mutex> lock(mutex);
    interrupted = true;
    if (duplicate >= 0) {
        ::shutdown(duplicate, SHUT_RDWR);
        return;
    }
    if (timerCreated) {
        itimerspec every = {};
        // Zero would disarm the timer, so the first signal comes after 1 ms; repeats every 20 ms
        // catch a call entered just after a signal.
        every.it_value.tv_nsec = 1000 * 1000;
        every.it_interval.tv_nsec = kSignalIntervalNs;
        ::timer_settime(timer, 0, &every, nullptr);
    }
}

bool SocketInterrupter::isInterrupted() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return interrupted;
}

void SocketInterrupter::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    interrupted = false;
    stopTimerLocked();
}
