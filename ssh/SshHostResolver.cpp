/*
 * Sorts ssh's answers about host aliases into two tables, resolved hosts and reasons for failure.
 * A lookup goes to the query queue and comes back later through its signal, which fills one table
 * and then tells the listeners. An entry in either table ends the asking for that alias until both
 * are cleared.
 */
#include "ssh/SshHostResolver.h"

namespace ssh {

SshHostResolver::SshHostResolver(QObject *parent) : QObject(parent)
{
    connect(&queries, &SshQueryQueue::answered, this, &SshHostResolver::onAnswered);
}

// The queue ends what runs without answering.
SshHostResolver::~SshHostResolver() = default;

void SshHostResolver::resolve(const QString &alias, bool urgent)
{
    if (answers.contains(alias) || failures.contains(alias))
        return;
    queries.enqueue(alias, {QStringLiteral("-G"), QStringLiteral("--"), alias}, urgent);
}

void SshHostResolver::clear()
{
    // The queue goes first and drops its queries without answering, so no lookup begun earlier can
    // refill the emptied tables.
    queries.clear();
    answers.clear();
    failures.clear();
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

void SshHostResolver::onAnswered(const QString &alias, const SshQueryAnswer &answer)
{
    // An exit code of 0 is not enough: a dump that names no host also gives nullopt and is filed
    // as a failure.
    const std::optional<SshResolvedHost> host = answer.exitedNormally && answer.exitCode == 0
                                                    ? SshResolvedHost::fromConfigDump(answer.output)
                                                    : std::nullopt;
    if (host) {
        answers.insert(alias, *host);
    } else {
        QString reason = QString::fromLocal8Bit(answer.errorOutput).trimmed();
        if (reason.isEmpty())
            reason = !answer.started ? QStringLiteral("ssh could not be started")
                                     : QStringLiteral("ssh -G gave no answer");
        failures.insert(alias, reason);
    }
    emit resolved(alias);
}

} // namespace ssh
