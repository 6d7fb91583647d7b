#include "vnc/SmoothScaler.h"

#include <QRgb>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace vnc {

namespace {

// A pixel spread out to 16 bits a channel, so one multiplication weighs all four channels:
// 255 x 256 still fits a channel.
inline std::uint64_t spread(QRgb pixel)
{
    return std::uint64_t(pixel & 0x00ff00ffu) | (std::uint64_t(pixel & 0xff00ff00u) << 24);
}

constexpr std::uint64_t kChannelMask = 0x00ff00ff00ff00ffull;
constexpr std::uint64_t kHalfStep = 0x0080008000800080ull;

// A weighted sum (weights adding up to 256) back to 8 bits a channel, rounded.
inline std::uint64_t narrowed(std::uint64_t sum)
{
    return ((sum + kHalfStep) >> 8) & kChannelMask;
}

inline QRgb packed(std::uint64_t channels)
{
    return QRgb((channels & 0x00ff00ffu) | ((channels >> 24) & 0xff00ff00u)) | 0xff000000u;
}

} // namespace

SmoothScaler::SmoothScaler(QSize sourceSize, QSize targetSize)
    : source(sourceSize), target(targetSize)
{
    if (isNull())
        return;
    horizontal = buildAxis(source.width(), target.width());
    vertical = buildAxis(source.height(), target.height());
}

SmoothScaler::Axis SmoothScaler::buildAxis(int sourceLength, int targetLength)
{
    std::vector<std::vector<std::pair<int, double>>> contributions(
        static_cast<std::size_t>(targetLength));
    const double ratio = double(sourceLength) / double(targetLength);
    for (int d = 0; d < targetLength; ++d) {
        auto &taps = contributions[std::size_t(d)];
        if (targetLength < sourceLength) {
            // Shrinking: the share of each source pixel in the span the target pixel covers.
            const double begin = d * ratio;
            const double end = (d + 1) * ratio;
            const int last = std::min(sourceLength - 1, int(std::ceil(end)) - 1);
            for (int i = std::max(0, int(std::floor(begin))); i <= last; ++i) {
                const double share = std::min(end, double(i + 1)) - std::max(begin, double(i));
                if (share > 0)
                    taps.emplace_back(i, share / ratio);
            }
        } else {
            // Enlarging (or 1:1): between the two nearest source pixel centres.
            const double centre = (d + 0.5) * ratio - 0.5;
            const int below = int(std::floor(centre));
            const double fraction = centre - below;
            const int left = std::clamp(below, 0, sourceLength - 1);
            const int right = std::clamp(below + 1, 0, sourceLength - 1);
            if (left == right) {
                taps.emplace_back(left, 1.0);
            } else {
                taps.emplace_back(left, 1.0 - fraction);
                taps.emplace_back(right, fraction);
            }
        }
    }

    Axis axis;
    for (const auto &taps : contributions)
        axis.taps = std::max(axis.taps, int(taps.size()));
    axis.taps = std::min(axis.taps, sourceLength);
    axis.first.resize(std::size_t(targetLength));
    axis.weights.assign(std::size_t(targetLength) * std::size_t(axis.taps), 0);
    axis.lowestTarget.assign(std::size_t(sourceLength), INT_MAX);
    axis.highestTarget.assign(std::size_t(sourceLength), INT_MIN);
    for (int d = 0; d < targetLength; ++d) {
        const auto &taps = contributions[std::size_t(d)];
        const int first = std::clamp(taps.front().first, 0, sourceLength - axis.taps);
        axis.first[std::size_t(d)] = first;
        std::uint16_t *weights = &axis.weights[std::size_t(d) * std::size_t(axis.taps)];
        int total = 0;
        int largest = 0;
        for (const auto &[index, weight] : taps) {
            const int k = index - first;
            weights[k] = std::uint16_t(std::lround(weight * 256));
            total += weights[k];
            if (weights[k] > weights[largest])
                largest = k;
        }
        // Rounding must not brighten or darken: the weights add up to exactly 256.
        weights[largest] = std::uint16_t(weights[largest] + 256 - total);
        for (int k = 0; k < axis.taps; ++k) {
            if (weights[k] == 0)
                continue;
            const std::size_t i = std::size_t(first + k);
            axis.lowestTarget[i] = std::min(axis.lowestTarget[i], d);
            axis.highestTarget[i] = std::max(axis.highestTarget[i], d);
        }
    }
    return axis;
}

// The target span [x, x + width) that the source span first..last touches; width 0 if none.
QRect SmoothScaler::clampedRange(const Axis &axis, int first, int last, int targetLength)
{
    int lowest = INT_MAX;
    int highest = INT_MIN;
    for (int i = first; i <= last && lowest == INT_MAX; ++i)
        lowest = axis.lowestTarget[std::size_t(i)];
    for (int i = last; i >= first && highest == INT_MIN; --i)
        highest = axis.highestTarget[std::size_t(i)];
    if (lowest == INT_MAX || highest < lowest)
        return QRect();
    lowest = std::max(0, lowest);
    highest = std::min(targetLength - 1, highest);
    return QRect(lowest, 0, highest - lowest + 1, 1);
}

QRect SmoothScaler::targetRectFor(const QRect &sourceRect) const
{
    if (isNull())
        return QRect();
    const QRect clipped = sourceRect & QRect(QPoint(0, 0), source);
    if (clipped.isEmpty())
        return QRect();
    const QRect columns = clampedRange(horizontal, clipped.left(), clipped.right(), target.width());
    const QRect rows = clampedRange(vertical, clipped.top(), clipped.bottom(), target.height());
    if (columns.isEmpty() || rows.isEmpty())
        return QRect();
    return QRect(columns.x(), rows.x(), columns.width(), rows.width());
}

QRegion SmoothScaler::targetRegionFor(const QRegion &sourceRegion) const
{
    QRegion region;
    for (const QRect &rect : sourceRegion)
        region += targetRectFor(rect);
    return region;
}

void SmoothScaler::scale(const QImage &sourceImage, QImage &targetImage,
                         const QRect &targetRect) const
{
    if (isNull() || sourceImage.size() != source || targetImage.size() != target ||
        sourceImage.depth() != 32 || targetImage.depth() != 32)
        return;
    const QRect area = targetRect & QRect(QPoint(0, 0), target);
    if (area.isEmpty())
        return;

    const int columns = area.width();
    const int xTaps = horizontal.taps;
    const int yTaps = vertical.taps;
    // The last yTaps source rows, filtered horizontally; target rows need them in order.
    const int ringRows = yTaps;
    std::vector<std::uint64_t> ring(std::size_t(ringRows) * std::size_t(columns));
    std::vector<int> rowInSlot(static_cast<std::size_t>(ringRows), -1);

    auto filteredRow = [&](int sourceRow) -> const std::uint64_t * {
        const std::size_t slot = std::size_t(sourceRow % ringRows);
        std::uint64_t *out = &ring[slot * std::size_t(columns)];
        if (rowInSlot[slot] == sourceRow)
            return out;
        rowInSlot[slot] = sourceRow;
        const auto *line = reinterpret_cast<const QRgb *>(sourceImage.constScanLine(sourceRow));
        for (int c = 0; c < columns; ++c) {
            const std::size_t d = std::size_t(area.left() + c);
            const QRgb *pixels = line + horizontal.first[d];
            const std::uint16_t *weights = &horizontal.weights[d * std::size_t(xTaps)];
            std::uint64_t sum = 0;
            for (int k = 0; k < xTaps; ++k)
                sum += spread(pixels[k]) * weights[k];
            out[c] = narrowed(sum);
        }
        return out;
    };

    std::vector<const std::uint64_t *> rows(static_cast<std::size_t>(yTaps));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::size_t d = std::size_t(y);
        const int first = vertical.first[d];
        const std::uint16_t *weights = &vertical.weights[d * std::size_t(yTaps)];
        for (int k = 0; k < yTaps; ++k)
            rows[std::size_t(k)] = filteredRow(first + k);
        QRgb *out = reinterpret_cast<QRgb *>(targetImage.scanLine(y)) + area.left();
        for (int c = 0; c < columns; ++c) {
            std::uint64_t sum = 0;
            for (int k = 0; k < yTaps; ++k)
                sum += rows[std::size_t(k)][c] * weights[k];
            out[c] = packed(narrowed(sum));
        }
    }
}

QImage SmoothScaler::scaled(const QImage &image, QSize size)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    const QImage source = image.depth() == 32 && !image.hasAlphaChannel()
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    if (size == source.size())
        return source;
    QImage result(size, QImage::Format_RGB32);
    if (result.isNull())
        return result;
    const SmoothScaler scaler(source.size(), size);
    scaler.scale(source, result, result.rect());
    return result;
}

} // namespace vnc
