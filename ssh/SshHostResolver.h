#pragma once

#include "ssh/SshQueryQueue.h"
#include "ssh/SshResolvedHost.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ssh {

// Asks ssh what hosts of the user's configuration resolve to (ssh -G -- alias), in the
// background: a few processes at a time, each ended after a few seconds, never waited for on
// the caller's thread. A lookup that is stopped or takes too long ends with its process group,
// so that the commands of "Match exec" lines end too. Answers are kept until clear().
class SshHostResolver : public QObject
{
    Q_OBJECT

public:
    explicit SshHostResolver(QObject *parent = nullptr);
    ~SshHostResolver() override;

    // Queues the alias unless it is answered, queued or running already; an urgent one (a host
    // being opened) goes before the others.
    void resolve(const QString &alias, bool urgent = false);
    // Forgets every answer and ends what is running and queued (after the configuration changed,
    // and when the resolver goes).
    void clear();

    // The answer; nullopt while there is none (yet), see failure().
    std::optional<SshResolvedHost> result(const QString &alias) const;
    // Why ssh gave no answer; empty while it may still come.
    QString failure(const QString &alias) const;

signals:
    void resolved(const QString &alias);

private:
    void onAnswered(const QString &alias, const SshQueryAnswer &answer);

    SshQueryQueue queries;
    QHash<QString, SshResolvedHost> answers;
    QHash<QString, QString> failures;
};

} // namespace ssh
