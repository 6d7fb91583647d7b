#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

class QObject;
class QProcess;

namespace ssh {

// Calls ended once: when process has finished (crashed: it did not exit normally) or when it
// could not be started (exit code -1, crashed). Connected with context, so that disconnecting
// process from context, or deleting context, stops it.
void whenProcessEnds(QProcess *process, QObject *context,
                     std::function<void(int exitCode, bool crashed)> ended);

// Starts program in process, a new one: output and errors merged, the environment given,
// nothing on standard input (a question asked there gets "no"), killed after timeoutMs. ended as
// in whenProcessEnds, with the process's parent as context. The caller keeps process before
// this call, as a failed start may report at once.
void startToolProcess(QProcess *process, const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment, int timeoutMs,
                      std::function<void(int exitCode, bool crashed)> ended);

} // namespace ssh
