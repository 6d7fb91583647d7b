#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <cstdint>
#include <vector>

namespace vnc {

// Smooth scaling of RGB32 pictures from one fixed size to another, a rectangle at a time:
// enlarging is bilinear, shrinking averages the area each target pixel covers, so small text
// stays readable. Every target pixel depends only on its own source neighbourhood, so scaling
// just the part a change touches gives the same pixels as scaling the whole picture again.
class SmoothScaler
{
public:
    SmoothScaler() = default;
    SmoothScaler(QSize sourceSize, QSize targetSize);

    QSize sourceSize() const { return source; }
    QSize targetSize() const { return target; }
    bool isNull() const { return source.isEmpty() || target.isEmpty(); }

    // The target pixels whose value depends on a pixel of the source rectangle.
    QRect targetRectFor(const QRect &sourceRect) const;
    QRegion targetRegionFor(const QRegion &sourceRegion) const;

    // Writes the targetRect part of the scaled source into target. Both images are RGB32 (or
    // ARGB32 with opaque pixels) of this scaler's sizes.
    void scale(const QImage &sourceImage, QImage &targetImage, const QRect &targetRect) const;

    // The whole picture scaled to size.
    static QImage scaled(const QImage &image, QSize size);

private:
    // For one axis: which source pixels each target pixel is made of, and with which weights
    // (out of 256).
    struct Axis {
        int taps = 0;
        std::vector<int> first;
        std::vector<std::uint16_t> weights; // taps per target pixel
        // The same weights four times each, one per channel, taps rounded up to an even number
        // (pairedTaps, the extra tap weighing nothing) so that vector code takes two at a time.
        int pairedTaps = 0;
        std::vector<std::uint16_t> channelWeights;
        // Range of target pixels each source pixel contributes to.
        std::vector<int> lowestTarget;
        std::vector<int> highestTarget;
    };
    static Axis buildAxis(int sourceLength, int targetLength);
    static QRect clampedRange(const Axis &axis, int first, int last, int targetLength);
    void halveRow(const QImage &sourceImage, int row, int firstColumn, int count, QRgb *out) const;

    QSize source;
    QSize target;
    // Shrunk to half or less: pairs of pixels are averaged first, then the axes scale the
    // halved picture (sampled size) the rest of the way.
    bool halved = false;
    QSize sampled;
    Axis horizontal;
    Axis vertical;
};

} // namespace vnc
