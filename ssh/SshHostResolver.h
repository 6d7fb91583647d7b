#pragma once

#include "ssh/SshResolvedHost.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QProcess;

namespace ssh {

// Asks ssh what hosts of the user's configuration resolve to (ssh -G -- alias), in the
// background: a few processes at a time, each ended after a few seconds, never waited for on
// the caller's thread. Answers are kept until clear().
class SshHostResolver : public QObject
{
    Q_OBJECT

public:
    explicit SshHostResolver(QObject *parent = nullptr);
    ~SshHostResolver() override;

    // Queues the alias unless it is answered, queued or running already.
    void resolve(const QString &alias);
    // Forgets every answer and ends what is running (after the configuration changed).
    void clear();

    // The answer; nullopt while there is none (yet), see failure().
    std::optional<SshResolvedHost> result(const QString &alias) const;
    // Why ssh gave no answer; empty while it may still come.
    QString failure(const QString &alias) const;

signals:
    void resolved(const QString &alias);

private:
    void startNext();
    void finish(QProcess *process, const QString &alias);

    QStringList queue;
    QHash<QString, QPointer<QProcess>> running;
    QHash<QString, SshResolvedHost> answers;
    QHash<QString, QString> failures;
};

} // namespace ssh
