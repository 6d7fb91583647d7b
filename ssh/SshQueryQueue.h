#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace ssh {

class GroupLeaderProcess;

// What one ssh query printed, once it ended.
struct SshQueryAnswer {
    bool started = false;        // false: ssh could not be started
    bool exitedNormally = false; // false also when it was ended for taking too long
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;
};

// Runs short ssh queries (ssh -G, which only reads, unless a "Match exec" line of the
// configuration runs a command) in the background: a few at a time, each in a process group of
// its own that is ended with all it started after a few seconds, never waited for on the
// caller's thread except when the queue goes.
class SshQueryQueue : public QObject
{
    Q_OBJECT

public:
    explicit SshQueryQueue(QObject *parent = nullptr);
    ~SshQueryQueue() override;

    // Queues ssh with the arguments under key, unless a query of that key is queued or running
    // already; an urgent one goes before the others.
    void enqueue(const QString &key, const QStringList &arguments, bool urgent = false);
    bool isPending(const QString &key) const;
    // Drops what is queued and ends what is running, without answers.
    void clear();

signals:
    void answered(const QString &key, const ssh::SshQueryAnswer &answer);

private:
    struct Query {
        QString key;
        QStringList arguments;
    };

    void startNext();
    void finish(GroupLeaderProcess *process, const QString &key);

    QList<Query> queue;
    QHash<QString, QPointer<GroupLeaderProcess>> running;
};

} // namespace ssh
