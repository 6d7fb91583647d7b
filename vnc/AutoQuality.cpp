#include "vnc/AutoQuality.h"

#include <algorithm>
#include <utility>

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
    // The fast and medium settings are those of the presets of these names. Each slower band asks
    // for markedly fewer bytes a frame; the higher compression levels cost only the server's time,
    // which a slow link leaves.
    switch (band) {
    case Band::VerySlow:
        return {2, 9};
    case Band::Slow:
        return {4, 6};
    case Band::Medium:
        return {5, 3};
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
    belowBefore.reset();
    if (roundTripMs && *roundTripMs >= kWideAreaRttMs)
        current = Band::Medium;
}

bool AutoQuality::measured(double bitsPerSecond, qint64 nowMs)
{
    Band measuredBand = bandOf(bitsPerSecond);
    const bool below = bitsPerSecond < lowerEdge(current) * kDownMargin;
    const std::optional<double> before =
        std::exchange(belowBefore, below ? std::optional<double>(bitsPerSecond) : std::nullopt);
    if (measuredBand == current)
        return false;
    if (measuredBand < current) {
        if (!below || !before)
            return false;
        // Of two measurements below, the better one says how slow the link is.
        measuredBand = bandOf(std::max(*before, bitsPerSecond));
    } else {
        const std::optional<double> edge = upperEdge(current);
        if (edge && bitsPerSecond < *edge * kUpMargin)
            return false;
        if (lastChange && nowMs - *lastChange < kHoldUpMs)
            return false;
    }
    const QualityChoice previous = choice();
    current = measuredBand;
    lastChange = nowMs;
    belowBefore.reset();
    return choice() != previous;
}

} // namespace vnc
