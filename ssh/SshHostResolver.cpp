#include "ssh/SshHostResolver.h"

#include "ssh/GroupLeaderProcess.h"

#include <QTimer>

namespace ssh {

namespace {

const int kMaxRunning = 4;
// ssh -G reads files only, but a Match exec line of the configuration runs a command.
const int kTimeoutMs = 5000;

} // namespace

SshHostResolver::SshHostResolver(QObject *parent) : QObject(parent) {}

SshHostResolver::~SshHostResolver()
{
    clear();
}

void SshHostResolver::resolve(const QString &alias, bool urgent)
{
    if (answers.contains(alias) || failures.contains(alias) || running.contains(alias))
        return;
    if (queue.contains(alias)) {
        if (urgent)
            queue.move(queue.indexOf(alias), 0);
        return;
    }
    if (urgent)
        queue.prepend(alias);
    else
        queue << alias;
    startNext();
}

void SshHostResolver::clear()
{
    queue.clear();
    answers.clear();
    failures.clear();
    const QHash<QString, QPointer<GroupLeaderProcess>> ended = std::exchange(running, {});
    for (const QPointer<GroupLeaderProcess> &process : ended) {
        if (!process)
            continue;
        process->disconnect(this);
        process->killGroupAndWait(500);
        delete process.data();
    }
}

std::optional<SshResolvedHost> SshHostResolver::result(const QString &alias) const
{
    const auto found = answers.constFind(alias);
    if (found == answers.constEnd())
        return std::nullopt;
    return *found;
}

QString SshHostResolver::failure(const QString &alias) const
{
    return failures.value(alias);
}

void SshHostResolver::startNext()
{
    while (running.size() < kMaxRunning && !queue.isEmpty()) {
        const QString alias = queue.takeFirst();
        auto *process = new GroupLeaderProcess(this);
        running.insert(alias, process);
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, process, alias] { finish(process, alias); });
        connect(process, &QProcess::errorOccurred, this, [this, process, alias](auto error) {
            if (error == QProcess::FailedToStart)
                finish(process, alias);
        });
        auto *deadline = new QTimer(process);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, process, [process] { process->killGroup(); });
        process->setStandardInputFile(QProcess::nullDevice());
        process->start(QStringLiteral("ssh"), {QStringLiteral("-G"), QStringLiteral("--"), alias});
        deadline->start(kTimeoutMs);
    }
}

void SshHostResolver::finish(GroupLeaderProcess *process, const QString &alias)
{
    if (running.value(alias) != process)
        return;
    running.remove(alias);
    const std::optional<SshResolvedHost> host =
        process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0
            ? SshResolvedHost::fromConfigDump(process->readAllStandardOutput())
            : std::nullopt;
    if (host) {
        answers.insert(alias, *host);
    } else {
        QString reason = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        if (reason.isEmpty())
            reason = process->error() == QProcess::FailedToStart
                         ? QStringLiteral("ssh could not be started")
                         : QStringLiteral("ssh -G gave no answer");
        failures.insert(alias, reason);
    }
    process->disconnect(this);
    process->deleteLater();
    emit resolved(alias);
    startNext();
}

} // namespace ssh
