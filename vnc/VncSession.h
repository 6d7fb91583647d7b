#pragma once

#include "domain/SessionProfile.h"
#include "vnc/ConnectionFailure.h"
#include "vnc/VncClientWorker.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QRegion>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QThread;

// One VNC connection of a tab apart from its widget: the VncClientWorker on a thread of its own,
// the lifetime of both, and where the connection stands as one status value. A worker runs one
// session; start() makes a new one each time, once the one before has been released.
//
// The worker's thread may outlive the session object: a thread that does not end within the
// bounded wait of the destructor releases itself and its worker when it ends, and nothing of it
// reaches the destroyed session.
class VncSession : public QObject
{
    Q_OBJECT

public:
    enum class Status {
        // No worker, or the last one has been released.
        Disconnected,
        // A worker sets the connection up.
        Connecting,
        // The server asked for a password or credentials.
        Authenticating,
        // The server has accepted the session and it has not ended.
        Connected,
        // The session has ended or is asked to, and its worker is not released yet.
        Disconnecting,
    };
    Q_ENUM(Status)

    // The receiver reads the frames' pixels only while it holds frameLock.
    explicit VncSession(std::shared_ptr<QMutex> frameLock, QObject *parent = nullptr);
    ~VncSession() override;

    Status status() const { return current; }
    // Connecting, authenticating or connected.
    bool isActive() const;
    // A worker exists (also while it is being released).
    bool hasWorker() const { return worker != nullptr; }
    // The last session ended without a stop here (server, network, failed set-up).
    bool endedBySelf() const { return endedOnItsOwn; }

    // For the workers started from now on (see VncClientWorker::setKeepAlive()).
    void setKeepAlive(int intervalMs, int answerMs);
    // Starts a worker for host:port; nothing while one exists.
    void start(const QString &host, int port, const domain::VncSettings &settings,
               const QString &username, const std::optional<QString> &password);
    // Asks the worker to end and waits for its thread a bounded time.
    void stop();
    // start() is wanted again once the worker now ending has been released (see released()).
    void setRestartWhenReleased(bool restart) { restartWhenReleased = restart; }
    // Whether it was wanted; the wish is gone afterwards.
    bool takeRestartWhenReleased();

    // The running worker's input, for the tab's input forwarding; nullptr without a worker.
    VncClientWorker *clientWorker() const { return worker; }
    void setViewOnly(bool enabled);
    void requestRefresh();
    // Asks the server to take this desktop size (see VncClientWorker::requestDesktopSize()).
    void requestDesktopSize(const QSize &size);
    void frameShown(quint64 id);

signals:
    // The one signal for where the connection stands.
    void statusChanged(VncSession::Status status);
    // A new worker, before its thread starts: the tab attaches its input.
    void workerCreated(VncClientWorker *worker);
    // The worker and its thread are gone (status Disconnected); the tab detaches its input
    // before this.
    void aboutToRelease();
    void released();
    // What the worker reports, on the session's thread.
    void message(const QString &text);
    void failed(const vnc::ConnectionFailure &failure);
    void sessionEnded(const QString &reason);
    void frameReady(const QImage &frame, const QRegion &changed, quint64 frameId);
    void remoteCursorChanged(const QImage &cursor, int hotX, int hotY);
    void desktopResizeRefused(const QString &reason);
    // The connected server has stopped answering (false), or answers again (true).
    void serverAnsweringChanged(bool answering);

private:
    struct WorkerRelease;

    void setStatus(Status status);
    void onWorkerConnectedChanged(bool connected);
    void onThreadFinished();
    void releaseAtDestruction();

    const std::shared_ptr<QMutex> frameLock;
    QThread *workerThread = nullptr;
    VncClientWorker *worker = nullptr;
    // Shared with the worker's thread: stop requests and who releases the pair at the end.
    std::shared_ptr<WorkerRelease> workerRelease;
    Status current = Status::Disconnected;
    bool endedOnItsOwn = false;
    bool restartWhenReleased = false;
    int keepAliveIntervalMs = VncClientWorker::kKeepAliveIntervalMs;
    int keepAliveAnswerMs = VncClientWorker::kKeepAliveAnswerMs;
};
