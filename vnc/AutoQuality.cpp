#include "vnc/AutoQuality.h"

namespace vnc {

namespace {

// The lower edge of a band, 0 for the slowest.
double lowerEdge(AutoQuality::Band band)
{
    switch (band) {
    case AutoQuality::Band::VerySlow:
        return 0;
    case AutoQuality::Band::Slow:
        return AutoQuality::kSlowFrom;
    case AutoQuality::Band::Medium:
        return AutoQuality::kMediumFrom;
    case AutoQuality::Band::Fast:
        return AutoQuality::kFastFrom;
    }
    return 0;
}

// The upper edge of a band, none for the fastest.
std::optional<double> upperEdge(AutoQuality::Band band)
{
    switch (band) {
    case AutoQuality::Band::VerySlow:
        return AutoQuality::kSlowFrom;
    case AutoQuality::Band::Slow:
        return AutoQuality::kMediumFrom;
    case AutoQuality::Band::Medium:
        return AutoQuality::kFastFrom;
    case AutoQuality::Band::Fast:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

QualityChoice AutoQuality::choiceFor(Band band)
{
    // The fast setting is the "Good" preset's. Each slower band asks for markedly fewer bytes a
    // frame; the higher compression levels cost only the server's time, which a slow link leaves.
    switch (band) {
    case Band::VerySlow:
        return {2, 9};
    case Band::Slow:
        return {4, 6};
    case Band::Medium:
        return {6, 3};
    case Band::Fast:
        return {7, 2};
    }
    return {7, 2};
}

AutoQuality::Band AutoQuality::bandOf(double bitsPerSecond)
{
    if (bitsPerSecond >= kFastFrom)
        return Band::Fast;
    if (bitsPerSecond >= kMediumFrom)
        return Band::Medium;
    if (bitsPerSecond >= kSlowFrom)
        return Band::Slow;
    return Band::VerySlow;
}

void AutoQuality::connected(std::optional<int> roundTripMs)
{
    current = kStartBand;
    lastChange.reset();
    if (roundTripMs && *roundTripMs >= kWideAreaRttMs)
        current = Band::Medium;
}

bool AutoQuality::measured(double bitsPerSecond, qint64 nowMs)
{
    const Band measuredBand = bandOf(bitsPerSecond);
    if (measuredBand == current)
        return false;
    if (measuredBand < current) {
        if (bitsPerSecond >= lowerEdge(current) * kDownMargin)
            return false;
    } else {
        const std::optional<double> edge = upperEdge(current);
        if (edge && bitsPerSecond < *edge * kUpMargin)
            return false;
        if (lastChange && nowMs - *lastChange < kHoldUpMs)
            return false;
    }
    const QualityChoice before = choice();
    current = measuredBand;
    lastChange = nowMs;
    return choice() != before;
}

} // namespace vnc
