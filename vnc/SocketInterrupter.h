#pragma once

#include <mutex>

#include <ctime>

// Lets another thread end the blocking network calls of the thread that owns a connection.
// Once the owner has published its socket, interrupt() shuts it down (shutdown(2)): a blocked
// read returns at once and every later call fails. Before that, while the owner waits in a
// library that has not shown it the socket yet (connecting, or waiting for the server's first
// bytes), interrupt() has a timer signal the owner's thread until the phase ends: each signal
// ends the system call it waits in, which ends a connect at once and lets the library report
// the failed wait, where the owner gets the chance to publish its socket. The interrupter keeps
// a duplicate of the published descriptor, so it never acts on a number that the owner has
// closed and the system has handed out again.
class SocketInterrupter
{
public:
    SocketInterrupter() = default;
    ~SocketInterrupter();

    SocketInterrupter(const SocketInterrupter &) = delete;
    SocketInterrupter &operator=(const SocketInterrupter &) = delete;

    // Owner's thread: the phase in which its calls may block before a socket is published.
    void beginBlockingPhase();
    void endBlockingPhase();
    // Owner's thread: the socket now in use (negative: none yet). Cheap when unchanged. An
    // interruption requested earlier applies to it at once.
    void publish(int socket);
    // Owner's thread, before the socket is closed.
    void withdraw();
    // Any thread; sticky until reset().
    void interrupt();
    bool isInterrupted() const;
    // Owner's thread, before a new session.
    void reset();

private:
    void stopTimerLocked();

    mutable std::mutex mutex;
    int published = -1;
    int duplicate = -1;
    bool interrupted = false;
    bool timerCreated = false;
    timer_t timer{};
};
