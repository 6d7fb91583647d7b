#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <sys/types.h>

// An X server (Xvnc, Xvfb) that picks a free display itself ("-displayfd"), so that no two
// servers on the machine ever take the same one, and is stopped with SIGTERM and waited for, so
// that it leaves neither a lock file nor a socket behind.
class XServerProcess
{
public:
    XServerProcess() = default;
    ~XServerProcess();

    XServerProcess(const XServerProcess &) = delete;
    XServerProcess &operator=(const XServerProcess &) = delete;

    // Runs command (the server, or a wrapper that ends by running it with its arguments) with
    // "-displayfd" added, and waits up to timeoutMs until the server says it is ready.
    bool start(const QStringList &command, int timeoutMs = 15000);
    // SIGTERM and a wait; SIGKILL only for a server that is still there after a few seconds.
    void stop();
    // ":N" once started.
    QString display() const { return displayName; }
    // The server's process (-1 before start() and after stop()), for signals such as SIGSTOP.
    pid_t processId() const { return pid; }
    // What the server wrote on its standard error so far, for failure messages.
    QString errorOutput() const;

private:
    pid_t pid = -1;
    QString displayName;
    QTemporaryFile log;
};
