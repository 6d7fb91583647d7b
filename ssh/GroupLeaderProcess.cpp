#include "ssh/GroupLeaderProcess.h"

#include <signal.h>
#include <unistd.h>

namespace ssh {

namespace {

void leadNewGroup()
{
    ::setpgid(0, 0);
}

} // namespace

GroupLeaderProcess::GroupLeaderProcess(QObject *parent) : QProcess(parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    setChildProcessModifier(leadNewGroup);
#endif
}

GroupLeaderProcess::~GroupLeaderProcess()
{
    // What the group still runs must not outlive its owner.
    if (state() != QProcess::NotRunning)
        killGroupAndWait(500);
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
void GroupLeaderProcess::setupChildProcess()
{
    leadNewGroup();
}
#endif

void GroupLeaderProcess::terminateGroup()
{
    signalGroup(SIGTERM);
}

void GroupLeaderProcess::killGroup()
{
    signalGroup(SIGKILL);
}

void GroupLeaderProcess::killGroupAndWait(int timeoutMs)
{
    killGroup();
    if (state() != QProcess::NotRunning)
        waitForFinished(timeoutMs);
}

void GroupLeaderProcess::signalGroup(int signal)
{
    const qint64 pid = processId();
    // The group outlives its leader when the leader has ended first: it is still signalled,
    // as long as the leader has not been reaped (its id is then still the group's).
    if (pid > 0 && state() != QProcess::NotRunning)
        ::kill(-pid_t(pid), signal);
}

} // namespace ssh
