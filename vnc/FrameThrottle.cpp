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
    // In nanoseconds: whole milliseconds would stretch the interval by up to one, which a
    // stream of 30 frames a second cannot afford.
    const qint64 elapsed = frameTimer.nsecsElapsed();
    const qint64 intervalNs = qint64(interval) * 1000000;
    if (elapsed > intervalNs) {
        render();
        return;
    }
    // One pending render is enough: it shows whatever frame is newest by then.
    if (!trailingRender.isActive())
        trailingRender.start(int((intervalNs - elapsed + 999999) / 1000000));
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
