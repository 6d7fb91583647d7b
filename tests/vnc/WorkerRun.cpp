#include "WorkerRun.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

WorkerRun::WorkerRun() : vncWorker(new VncClientWorker)
{
    vncWorker->moveToThread(&thread);
    connect(vncWorker, &VncClientWorker::status, this, [this](const QString &message) {
        events.append({Event::Status, message});
    });
    connect(vncWorker, &VncClientWorker::failed, this,
            [this](const vnc::ConnectionFailure &failure) {
                events.append({Event::Failed, failure.message});
                failureDetails.append(failure);
            });
    connect(vncWorker, &VncClientWorker::sessionEnded, this, [this](const QString &reason) {
        events.append({Event::Ended, reason});
    });
    connect(vncWorker, &VncClientWorker::connectedChanged, this, [this](bool connected) {
        connectedNow = connected;
        events.append({Event::Connected, QString(), connected});
    });
    connect(vncWorker, &VncClientWorker::finished, this, [this] {
        events.append({Event::Finished, QString()});
        thread.quit();
    });
    connect(vncWorker, &VncClientWorker::frameReady, this,
            [this](const QImage &frame, const QRegion &, quint64 id) {
                if (frameCount == 0)
                    firstFrame = frame;
                lastFrame = frame;
                lastFrameId = id;
                ++frameCount;
                events.append({Event::Frame, QString()});
            });
    connect(vncWorker, &VncClientWorker::remoteCursorChanged, this,
            [this](const QImage &image, int hotX, int hotY) {
                cursors.append({image, QPoint(hotX, hotY)});
                events.append({Event::Cursor, QString()});
            });
}

WorkerRun::~WorkerRun()
{
    // A direct call from the test's thread, not a queued one: a queued stop would wait until the
    // worker returned to its event loop.
    vncWorker->stop();
    thread.quit();
    thread.wait(10000);
    delete vncWorker;
}

void WorkerRun::start(const QString &host, int port, const domain::VncSettings &settings,
                      const QString &username, const std::optional<QString> &password)
{
    // The lambda copies this pointer and the arguments, since the caller's references may be gone
    // when the thread starts. The connection precedes thread.start() so that the started signal
    // cannot be missed.
    VncClientWorker *worker = vncWorker;
    connect(&thread, &QThread::started, worker,
            [=] { worker->start(host, port, settings, username, password); });
    thread.start();
}

bool WorkerRun::startThroughMetaCall(const QString &host, int port,
                                     const domain::VncSettings &settings, const QString &username,
                                     const std::optional<QString> &password)
{
    thread.start();
    // True means only that the call was queued; a failed connection shows up later in the records.
    // The argument type names must match those of the invokable method.
    return QMetaObject::invokeMethod(vncWorker, "start", Qt::QueuedConnection, Q_ARG(QString, host),
                                     Q_ARG(int, port), Q_ARG(domain::VncSettings, settings),
                                     Q_ARG(QString, username),
                                     Q_ARG(std::optional<QString>, password));
}

bool WorkerRun::waitForFinished(int timeoutMs)
{
    // The Finished record comes before the thread has left its event loop, so both are checked.
    return waitFor([this] { return isFinished() && thread.isFinished(); }, timeoutMs);
}

bool WorkerRun::waitForConnected(int timeoutMs)
{
    // A finished worker ends the wait early, so a refused connection returns false without using
    // up the time-out.
    return waitFor([this] { return connectedNow || isFinished(); }, timeoutMs) && connectedNow;
}

bool WorkerRun::waitForFrame(const QImage &expected, int timeoutMs)
{
    // Only the latest frame is compared: a match that is already there returns at once, and one
    // replaced between two polls is missed.
    return waitFor([&] { return lastFrame == expected; }, timeoutMs);
}

QStringList WorkerRun::statuses() const
{
    QStringList lines;
    for (const Event &event : events)
        if (event.kind == Event::Status)
            lines << event.text;
    return lines;
}

QStringList WorkerRun::ownStatuses() const
{
    QStringList lines;
    for (const QString &line : statuses())
        if (!line.startsWith(QLatin1String("libvncclient: ")))
            lines << line;
    return lines;
}

QStringList WorkerRun::failures() const
{
    QStringList lines;
    for (const Event &event : events)
        if (event.kind == Event::Failed)
            lines << event.text;
    return lines;
}

int WorkerRun::count(Event::Kind kind) const
{
    int n = 0;
    for (const Event &event : events)
        n += event.kind == kind;
    return n;
}
