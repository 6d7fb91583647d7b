#include "vnc/FrameThrottle.h"

FrameThrottle::FrameThrottle(int intervalMs, QObject *parent)
    : QObject(parent), interval(intervalMs)
{
    trailingRender.setSingleShot(true);
    trailingRender.setTimerType(Qt::PreciseTimer);
    connect(&trailingRender, &QTimer::timeout, this, &FrameThrottle::render);
}

void FrameThrottle::frameArrived()
{
    if (!frameTimerStarted) {
        frameTimer.start();
        frameTimerStarted = true;
    }
    const qint64 elapsed = frameTimer.elapsed();
    if (elapsed > interval) {
        render();
        return;
    }
    // One pending render is enough: it shows whatever frame is newest by then.
    if (!trailingRender.isActive())
        trailingRender.start(int(interval - elapsed) + 1);
}

void FrameThrottle::reset()
{
    trailingRender.stop();
    frameTimerStarted = false;
}

void FrameThrottle::render()
{
    trailingRender.stop();
    frameTimer.restart();
    emit renderDue();
}
