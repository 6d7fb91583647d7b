#include "vnc/WheelAccumulator.h"

namespace {

constexpr int kNotch = 120;

// Adds delta to the remainder of one axis and takes out the whole notches.
void takeSteps(int delta, int &remainder, int positiveBit, int negativeBit, std::vector<int> &out)
{
    if (delta == 0)
        return;
    if ((delta > 0) != (remainder > 0) && remainder != 0)
        remainder = 0;
    // In 64 bits: a hostile delta near INT_MAX must not overflow.
    long long sum = static_cast<long long>(remainder) + delta;
    int steps = 0;
    while ((sum >= kNotch || sum <= -kNotch) && steps < WheelAccumulator::kMaxStepsPerEvent) {
        out.push_back(sum > 0 ? positiveBit : negativeBit);
        sum += sum > 0 ? -kNotch : kNotch;
        ++steps;
    }
    // What is beyond the cap is dropped, not saved up.
    remainder = static_cast<int>(sum % kNotch);
}

} // namespace

std::vector<int> WheelAccumulator::add(QPoint angleDelta)
{
    std::vector<int> buttons;
    takeSteps(angleDelta.y(), remainder.ry(), kWheelUp, kWheelDown, buttons);
    takeSteps(angleDelta.x(), remainder.rx(), kWheelLeft, kWheelRight, buttons);
    return buttons;
}
