#pragma once

#include "domain/SessionProfile.h"
#include "vnc/VncClientWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QThread>

#include <optional>

// Runs a VncClientWorker on a QThread wired the way VncSession does it, and records
// what it reports, in order, on the test's thread (queued connections, so no cross-thread
// access to the records).
class WorkerRun : public QObject
{
    Q_OBJECT

public:
    struct Event {
        enum Kind { Status, Connected, Failed, Finished, Frame, Cursor, Ended } kind;
        QString text;
        bool connected = false;
    };
    struct CursorShape {
        QImage image;
        QPoint hotSpot;
    };

    WorkerRun();
    // Stops the worker and waits (bounded) for its thread.
    ~WorkerRun() override;

    // Starts the thread; its started signal calls start() on the worker's thread.
    void start(const QString &host, int port, const domain::VncSettings &settings,
               const QString &username = QString(),
               const std::optional<QString> &password = std::nullopt);
    // Starts the thread and calls start() through a queued meta-call, which needs the settings
    // and the optional password registered as meta-types.
    bool startThroughMetaCall(const QString &host, int port, const domain::VncSettings &settings,
                              const QString &username, const std::optional<QString> &password);

    VncClientWorker *worker() const { return vncWorker; }

    // Waits, processing events, until the predicate holds or timeoutMs has passed.
    template<typename Predicate> bool waitFor(Predicate predicate, int timeoutMs = 5000);
    bool waitForFinished(int timeoutMs = 10000);
    bool waitForConnected(int timeoutMs = 5000);
    // Waits until a frame arrives that equals the expected image.
    bool waitForFrame(const QImage &expected, int timeoutMs = 5000);

    QStringList statuses() const;
    // Status lines without the library's own ("libvncclient: ...").
    QStringList ownStatuses() const;
    QStringList failures() const;
    int count(Event::Kind kind) const;
    bool isFinished() const { return count(Event::Finished) > 0; }
    bool isConnected() const { return connectedNow; }

    QList<Event> events;
    QList<vnc::ConnectionFailure> failureDetails;
    QImage firstFrame;
    QImage lastFrame;
    quint64 lastFrameId = 0;
    int frameCount = 0;
    QList<CursorShape> cursors;

private:
    QThread thread;
    VncClientWorker *vncWorker = nullptr;
    bool connectedNow = false;
};

template<typename Predicate> bool WorkerRun::waitFor(Predicate predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}
