#pragma once

#include <QProcess>

namespace ssh {

// A QProcess whose program leads a process group of its own, so that ending it ends what it
// started too: the commands a shell script or a "Match exec" line runs, not only the process
// that was started.
class GroupLeaderProcess : public QProcess
{
    Q_OBJECT

public:
    explicit GroupLeaderProcess(QObject *parent = nullptr);
    ~GroupLeaderProcess() override;

    // SIGTERM or SIGKILL to the whole group; nothing when the process is not running.
    void terminateGroup();
    void killGroup();
    // killGroup(), then waits at most timeoutMs for the leader to be reaped.
    void killGroupAndWait(int timeoutMs);

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override;
#endif

private:
    void signalGroup(int signal);
};

} // namespace ssh
