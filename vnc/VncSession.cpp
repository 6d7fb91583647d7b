#include "vnc/VncSession.h"

#include "vnc/VncClientWorker.h"

#include <QThread>

#include <atomic>

namespace {

const int kWorkerStopTimeoutMs = 1500;

} // namespace

// The GUI thread and the worker's thread meet here; each side sets its bit once.
struct VncSession::WorkerRelease {
    // The session asked the worker to stop.
    static constexpr int kStopRequested = 1;
    // The thread has emitted finished and is ending.
    static constexpr int kThreadEnded = 2;
    // The session is gone: the thread releases itself and the worker when it ends.
    static constexpr int kDetached = 4;
    std::atomic<int> state{0};
};

VncSession::VncSession(std::shared_ptr<QMutex> frameLock, QObject *parent)
    : QObject(parent), frameLock(std::move(frameLock))
{}

VncSession::~VncSession()
{
    releaseAtDestruction();
}

bool VncSession::isActive() const
{
    return current == Status::Connecting || current == Status::Authenticating ||
           current == Status::Connected;
}

void VncSession::setStatus(Status status)
{
    if (status == current)
        return;
    current = status;
    emit statusChanged(status);
}

bool VncSession::takeRestartWhenReleased()
{
    return std::exchange(restartWhenReleased, false);
}

void VncSession::setKeepAlive(int intervalMs, int answerMs)
{
    keepAliveIntervalMs = intervalMs;
    keepAliveAnswerMs = answerMs;
}

void VncSession::start(const QString &host, int port, const domain::VncSettings &settings,
                       const QString &username, const std::optional<QString> &password)
{
    if (worker)
        return;
    workerThread = new QThread(this);
    worker = new VncClientWorker;
    worker->setPacedDelivery(true);
    worker->setFrameLock(frameLock);
    worker->setKeepAlive(keepAliveIntervalMs, keepAliveAnswerMs);
    worker->moveToThread(workerThread);
    workerRelease = std::make_shared<WorkerRelease>();
    endedOnItsOwn = false;
    emit workerCreated(worker);

    // The start handler runs on the worker's thread and may outlive the session: copies only.
    QThread *thread = workerThread;
    VncClientWorker *sessionWorker = worker;
    const std::shared_ptr<WorkerRelease> release = workerRelease;
    connect(thread, &QThread::started, sessionWorker,
            [sessionWorker, host, port, settings, username, password] {
                sessionWorker->start(host, port, settings, username, password);
            });
    // start() discards a stop that came before it; its first status line comes after that, so a
    // stop is repeated there. Direct: on the worker's thread, inside start().
    connect(
        sessionWorker, &VncClientWorker::status, sessionWorker,
        [sessionWorker, release] {
            if (release->state.load() & WorkerRelease::kStopRequested)
                sessionWorker->stop();
        },
        Qt::DirectConnection);
    connect(
        thread, &QThread::finished, sessionWorker,
        [thread, sessionWorker, release] {
            if (release->state.fetch_or(WorkerRelease::kThreadEnded) & WorkerRelease::kDetached) {
                // Deleted by this ending thread itself, and the thread by the GUI thread.
                sessionWorker->deleteLater();
                thread->deleteLater();
            }
        },
        Qt::DirectConnection);

    connect(worker, &VncClientWorker::status, this, &VncSession::message);
    connect(worker, &VncClientWorker::authenticating, this, [this] {
        if (current == Status::Connecting)
            setStatus(Status::Authenticating);
    });
    connect(worker, &VncClientWorker::failed, this, [this](const vnc::ConnectionFailure &failure) {
        // A failed attempt can be tried again with Reconnect.
        endedOnItsOwn = true;
        setStatus(Status::Disconnecting);
        emit failed(failure);
    });
    connect(worker, &VncClientWorker::sessionEnded, this, &VncSession::sessionEnded);
    connect(worker, &VncClientWorker::connectedChanged, this,
            &VncSession::onWorkerConnectedChanged);
    connect(worker, &VncClientWorker::frameReady, this, &VncSession::frameReady);
    connect(worker, &VncClientWorker::remoteCursorChanged, this, &VncSession::remoteCursorChanged);
    connect(worker, &VncClientWorker::desktopResizeRefused, this,
            &VncSession::desktopResizeRefused);
    connect(worker, &VncClientWorker::serverAnsweringChanged, this,
            &VncSession::serverAnsweringChanged);
    connect(worker, &VncClientWorker::finished, this, [this] {
        if (workerThread)
            workerThread->quit();
    });
    connect(thread, &QThread::finished, this, [this, thread] {
        if (thread == workerThread)
            onThreadFinished();
    });

    workerThread->start();
    setStatus(Status::Connecting);
}

void VncSession::stop()
{
    restartWhenReleased = false;
    endedOnItsOwn = false;
    if (worker) {
        workerRelease->state.fetch_or(WorkerRelease::kStopRequested);
        worker->stop();
    }
    if (workerThread) {
        workerThread->quit();
        workerThread->wait(kWorkerStopTimeoutMs);
    }
    setStatus(worker ? Status::Disconnecting : Status::Disconnected);
}

void VncSession::onWorkerConnectedChanged(bool connected)
{
    endedOnItsOwn = !connected;
    setStatus(connected ? Status::Connected : Status::Disconnecting);
}

void VncSession::onThreadFinished()
{
    // finished is emitted just before the thread ends; after the wait nothing runs there.
    workerThread->wait();
    emit aboutToRelease();
    delete worker;
    workerThread->deleteLater();
    worker = nullptr;
    workerThread = nullptr;
    workerRelease.reset();
    setStatus(Status::Disconnected);
    emit released();
}

void VncSession::releaseAtDestruction()
{
    if (!workerThread)
        return;
    disconnect(worker, nullptr, this, nullptr);
    disconnect(workerThread, nullptr, this, nullptr);
    if (workerThread->isFinished()) {
        // The thread, a child, goes with the session.
        delete worker;
    } else {
        // A running QThread must never be destroyed: whoever comes second releases the pair.
        workerThread->setParent(nullptr);
        if (workerRelease->state.fetch_or(WorkerRelease::kDetached) & WorkerRelease::kThreadEnded) {
            workerThread->wait();
            delete worker;
            delete workerThread;
        }
    }
    worker = nullptr;
    workerThread = nullptr;
}

void VncSession::setViewOnly(bool enabled)
{
    if (worker)
        worker->setViewOnly(enabled);
}

void VncSession::requestRefresh()
{
    if (worker)
        worker->requestRefresh();
}

void VncSession::requestDesktopSize(const QSize &size)
{
    if (worker)
        worker->requestDesktopSize(size);
}

void VncSession::frameShown(quint64 id)
{
    if (worker)
        worker->frameShown(id);
}
