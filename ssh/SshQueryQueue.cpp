/*
 * Runs ssh queries as child processes, at most four at once, and reports what they printed by
 * signal. A query waits in the queue, moves to the running table when a place is free, and leaves
 * it when its process ends or cannot start, which makes room for the next. Its key stands in only
 * one of the two at a time, which is how a repeated request is recognised.
 */
#include "ssh/SshQueryQueue.h"

#include "ssh/GroupLeaderProcess.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace ssh {

namespace {

const int kMaxRunning = 4;
const int kTimeoutMs = 5000;

} // namespace

SshQueryQueue::SshQueryQueue(QObject *parent) : QObject(parent) {}

SshQueryQueue::~SshQueryQueue()
{
    clear();
}

void SshQueryQueue::enqueue(const QString &key, const QStringList &arguments, bool urgent)
{
    if (running.contains(key))
        return;
    const auto queued = std::find_if(queue.begin(), queue.end(),
                                     [&key](const Query &query) { return query.key == key; });
    if (queued != queue.end()) {
        // Moves the waiting query to the front and keeps the order of the rest: A B C with C
        // urgent becomes C A B.
        if (urgent)
            std::rotate(queue.begin(), queued, queued + 1);
        return;
    }
    if (urgent)
        queue.prepend({key, arguments});
    else
        queue.append({key, arguments});
    startNext();
}

bool SshQueryQueue::isPending(const QString &key) const
{
    return running.contains(key) ||
           std::any_of(queue.cbegin(), queue.cend(),
                       [&key](const Query &query) { return query.key == key; });
}

void SshQueryQueue::clear()
{
    queue.clear();
    // The table is emptied before the processes are ended, so nothing still finds them listed as
    // running while they are waited for.
    const QHash<QString, QPointer<GroupLeaderProcess>> ended = std::exchange(running, {});
    for (const QPointer<GroupLeaderProcess> &process : ended) {
        if (!process)
            continue;
        process->disconnect(this);
        process->killGroupAndWait(500);
        delete process.data();
    }
}

void SshQueryQueue::startNext()
{
    while (running.size() < kMaxRunning && !queue.isEmpty()) {
        const Query query = queue.takeFirst();
        auto *process = new GroupLeaderProcess(this);
        running.insert(query.key, process);
        const QString key = query.key;
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, process, key] { finish(process, key); });
        connect(process, &QProcess::errorOccurred, this, [this, process, key](auto error) {
            if (error == QProcess::FailedToStart)
                finish(process, key);
        });
        auto *deadline = new QTimer(process);
        deadline->setSingleShot(true);
        // The timeout only kills the group; the answer still comes through finished, with an exit
        // status that is not normal. The timer is a child of the process and goes with it.
        connect(deadline, &QTimer::timeout, process, [process] { process->killGroup(); });
        process->setStandardInputFile(QProcess::nullDevice());
        process->start(QStringLiteral("ssh"), query.arguments);
        deadline->start(kTimeoutMs);
    }
}

void SshQueryQueue::finish(GroupLeaderProcess *process, const QString &key)
{
    // Only the process listed under the key may answer, so a second signal from one that has
    // already been dealt with does nothing.
    if (running.value(key) != process)
        return;
    // Removed before the signal goes out, so that a listener can enqueue the same key again at
    // once.
    running.remove(key);
    SshQueryAnswer answer;
    answer.started = process->error() != QProcess::FailedToStart;
    answer.exitedNormally = answer.started && process->exitStatus() == QProcess::NormalExit;
    answer.exitCode = process->exitCode();
    answer.output = process->readAllStandardOutput();
    answer.errorOutput = process->readAllStandardError();
    process->disconnect(this);
    // Deleted later because this runs inside a signal of the process itself.
    process->deleteLater();
    emit answered(key, answer);
    startNext();
}

} // namespace ssh
