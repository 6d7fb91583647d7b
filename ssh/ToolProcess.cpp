/*
 * Runs a helper program without blocking and folds Qt's two separate end signals into one
 * callback. A program killed at its time limit comes back the same way, as crashed.
 */
#include "ssh/ToolProcess.h"

#include <QProcess>
#include <QTimer>

namespace ssh {

void whenProcessEnds(QProcess *process, QObject *context,
                     std::function<void(int exitCode, bool crashed)> ended)
{
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), context,
                     [ended](int exitCode, QProcess::ExitStatus status) {
                         ended(exitCode, status != QProcess::NormalExit);
                     });
    // A process that never started emits no finished(), so this is its only report. Other errors
    // are passed over: a crash, for one, also emits finished() and would call ended twice.
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [ended](QProcess::ProcessError failure) {
                         if (failure == QProcess::FailedToStart)
                             ended(-1, true);
                     });
}

void startToolProcess(QProcess *process, const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment, int timeoutMs,
                      std::function<void(int exitCode, bool crashed)> ended)
{
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setProcessEnvironment(environment);
    // Connected before start(), which may already report a failure. The parent must not be null,
    // as Qt refuses a connection without a context.
    whenProcessEnds(process, process->parent(), std::move(ended));
    // Bound to the process: one that has ended and been deleted is not killed.
    QTimer::singleShot(timeoutMs, process, [process] { process->kill(); });
    process->start(program, arguments);
    process->closeWriteChannel();
}

} // namespace ssh
