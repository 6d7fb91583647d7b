#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Decides when a stream of frames is rendered: at most once per interval, and a frame that
// arrives within the interval is rendered when the interval has passed. The newest frame is so
// always on screen within about one interval, also when the stream stops after a burst.
class FrameThrottle : public QObject
{
    Q_OBJECT

public:
    explicit FrameThrottle(int intervalMs, QObject *parent = nullptr);

    // A new frame is stored: renders now or schedules the render.
    void frameArrived();
    // Forgets the timing and drops a scheduled render.
    void reset();

signals:
    // Render the newest frame now.
    void renderDue();

private:
    void render();

    int interval;
    QElapsedTimer frameTimer;
    bool frameTimerStarted = false;
    QTimer trailingRender;
};
