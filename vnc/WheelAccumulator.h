#pragma once

#include <QPoint>

#include <vector>

// Turns wheel deltas into RFB wheel buttons. A mouse wheel notch is 120 units (1/8 degree); a
// touchpad reports many small deltas, which add up until they make a whole notch, so that a
// touchpad scrolls the remote no faster than a wheel. A change of direction starts afresh.
class WheelAccumulator
{
public:
    // RFB button mask bits of the wheel: buttons 4 and 5 vertical, 6 and 7 horizontal.
    static constexpr int kWheelUp = 8;
    static constexpr int kWheelDown = 16;
    static constexpr int kWheelLeft = 32;
    static constexpr int kWheelRight = 64;
    // More notches than this from one event are dropped rather than queued.
    static constexpr int kMaxStepsPerEvent = 32;

    // angleDelta as Qt reports it (positive y away from the user, positive x to the left);
    // answers one button bit per whole notch to press and release, vertical ones first.
    std::vector<int> add(QPoint angleDelta);
    void reset() { remainder = QPoint(); }

private:
    QPoint remainder;
};
