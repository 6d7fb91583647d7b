#include "vnc/SmoothScaler.h"

#include <QRgb>
#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vnc {

namespace {

// Four 16-bit channels in one word: weighted by at most 256 in all, each still fits.
constexpr std::uint64_t kChannelMask = 0x00ff00ff00ff00ffull;
constexpr std::uint64_t kHalfStep = 0x0080008000800080ull;

// A weighted sum (weights adding up to 256) back to 8 bits a channel, rounded.
inline std::uint64_t narrowed(std::uint64_t sum)
{
    return ((sum + kHalfStep) >> 8) & kChannelMask;
}

} // namespace

SmoothScaler::SmoothScaler(QSize sourceSize, QSize targetSize)
    : source(sourceSize), target(targetSize)
{
    if (isNull())
        return;
    halved = source.width() >= 2 * target.width() && source.height() >= 2 * target.height();
    sampled = halved ? QSize((source.width() + 1) / 2, (source.height() + 1) / 2) : source;
    horizontal = buildAxis(sampled.width(), target.width());
    vertical = buildAxis(sampled.height(), target.height());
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
            // On a source pixel centre (always so at 1:1) one tap does.
            if (left == right || fraction == 0.0) {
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
    axis.pairedTaps = (axis.taps + 1) & ~1;
    axis.channelWeights.assign(std::size_t(targetLength) * std::size_t(axis.pairedTaps) * 4, 0);
    for (std::size_t d = 0; d < std::size_t(targetLength); ++d)
        for (std::size_t k = 0; k < std::size_t(axis.taps); ++k)
            for (std::size_t channel = 0; channel < 4; ++channel)
                axis.channelWeights[(d * std::size_t(axis.pairedTaps) + k) * 4 + channel] =
                    axis.weights[d * std::size_t(axis.taps) + k];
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
    QRect clipped = sourceRect & QRect(QPoint(0, 0), source);
    if (clipped.isEmpty())
        return QRect();
    if (halved)
        clipped = QRect(QPoint(clipped.left() / 2, clipped.top() / 2),
                        QPoint(clipped.right() / 2, clipped.bottom() / 2));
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

namespace {

#ifdef __SSE2__
// Taps is the number of taps when the compiler knows it (and unrolls), 0 when only taps does.
template<int Taps>
int combineRowsVector(const QRgb *const *rows, const std::uint16_t *weights, int taps, int first,
                      int count, std::uint16_t *out)
{
    constexpr int kMaxTaps = 32;
    const int n = Taps ? Taps : taps;
    if (n > kMaxTaps)
        return 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    __m128i weight[kMaxTaps];
    for (int k = 0; k < n; ++k)
        weight[k] = _mm_set1_epi16(short(weights[k]));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i low = zero;
        __m128i high = zero;
        for (int k = 0; k < n; ++k) {
            const __m128i pixels =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + first + i));
            low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), weight[k]));
            high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), weight[k]));
        }
        auto *target = reinterpret_cast<__m128i *>(out + std::size_t(i) * 4);
        _mm_storeu_si128(target, _mm_srli_epi16(_mm_add_epi16(low, half), 8));
        _mm_storeu_si128(target + 1, _mm_srli_epi16(_mm_add_epi16(high, half), 8));
    }
    return i;
}

// The taps of one target pixel lie side by side (paired taps x 4 channels), and so do their
// weights: two taps a load. Chunks is the number of tap pairs when the compiler knows it, else 0.
template<int Chunks>
inline __m128i tapPairSums(const std::uint16_t *pixels, const std::uint16_t *weights, int chunks)
{
    const int n = Chunks ? Chunks : chunks;
    __m128i sum = _mm_setzero_si128();
    for (int j = 0; j < n; ++j)
        sum = _mm_add_epi16(
            sum,
            _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + j * 8)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + j * 8))));
    return sum;
}

// Two target pixels, back to 8 bits a channel (in the low byte of each 16-bit lane).
template<int Chunks>
inline __m128i pairOfPixels(const std::uint16_t *channels, const int *first,
                            const std::uint16_t *channelWeights, int chunks, int at)
{
    const std::size_t stride = std::size_t(Chunks ? Chunks : chunks) * 8;
    const __m128i left = tapPairSums<Chunks>(channels + std::size_t(first[at]) * 4,
                                             channelWeights + std::size_t(at) * stride, chunks);
    const __m128i right =
        tapPairSums<Chunks>(channels + std::size_t(first[at + 1]) * 4,
                            channelWeights + std::size_t(at + 1) * stride, chunks);
    const __m128i sum =
        _mm_add_epi16(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
}

template<int Chunks>
int filterColumnsVector(const std::uint16_t *channels, const int *first,
                        const std::uint16_t *channelWeights, int columns, int chunks, QRgb *out)
{
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int c = 0;
    for (; c + 4 <= columns; c += 4) {
        const __m128i pixels =
            _mm_packus_epi16(pairOfPixels<Chunks>(channels, first, channelWeights, chunks, c),
                             pairOfPixels<Chunks>(channels, first, channelWeights, chunks, c + 2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + c), _mm_or_si128(pixels, opaque));
    }
    return c;
}
#endif

// The weighted sum (weights adding up to 256) of source rows, channel by channel: count pixels
// from column first on, written as 16-bit channels (0..255) in the pixels' byte order.
void combineRows(const QRgb *const *rows, const std::uint16_t *weights, int taps, int first,
                 int count, std::uint16_t *out)
{
    int i = 0;
#ifdef __SSE2__
    // Enlarging and mild shrinking take one to three rows; more only when shrinking hard.
    switch (taps) {
    case 1:
        i = combineRowsVector<1>(rows, weights, taps, first, count, out);
        break;
    case 2:
        i = combineRowsVector<2>(rows, weights, taps, first, count, out);
        break;
    case 3:
        i = combineRowsVector<3>(rows, weights, taps, first, count, out);
        break;
    default:
        i = combineRowsVector<0>(rows, weights, taps, first, count, out);
        break;
    }
#endif
    for (; i < count; ++i) {
        for (int channel = 0; channel < 4; ++channel) {
            unsigned sum = 0;
            for (int k = 0; k < taps; ++k)
                sum +=
                    unsigned(reinterpret_cast<const std::uint8_t *>(rows[k] + first + i)[channel]) *
                    weights[k];
            out[std::size_t(i) * 4 + std::size_t(channel)] = std::uint16_t((sum + 128) >> 8);
        }
    }
}

// Each target pixel of a combined row: the weighted sum of its taps, back to a pixel. The row
// holds one pixel more than the taps read, for the tap that pads an odd count.
void filterColumns(const std::uint16_t *channels, const int *first, const std::uint16_t *weights,
                   const std::uint16_t *channelWeights, int columns, int taps, QRgb *out)
{
    int c = 0;
#ifdef __SSE2__
    const int chunks = (taps + 1) / 2;
    switch (chunks) {
    case 1:
        c = filterColumnsVector<1>(channels, first, channelWeights, columns, chunks, out);
        break;
    case 2:
        c = filterColumnsVector<2>(channels, first, channelWeights, columns, chunks, out);
        break;
    default:
        c = filterColumnsVector<0>(channels, first, channelWeights, columns, chunks, out);
        break;
    }
#else
    Q_UNUSED(channelWeights);
#endif
    for (; c < columns; ++c) {
        const std::uint16_t *pixels = channels + std::size_t(first[c]) * 4;
        const std::uint16_t *w = weights + std::size_t(c) * std::size_t(taps);
        std::uint64_t sum = 0;
        for (int k = 0; k < taps; ++k) {
            std::uint64_t pixel;
            std::memcpy(&pixel, pixels + std::size_t(k) * 4, sizeof pixel);
            sum += pixel * w[k];
        }
        std::uint16_t lanes[4];
        const std::uint64_t result = narrowed(sum);
        std::memcpy(lanes, &result, sizeof lanes);
        const std::uint8_t bytes[4] = {std::uint8_t(lanes[0]), std::uint8_t(lanes[1]),
                                       std::uint8_t(lanes[2]), std::uint8_t(lanes[3])};
        QRgb value;
        std::memcpy(&value, bytes, sizeof value);
        out[c] = value | 0xff000000u;
    }
}

} // namespace

namespace {

inline QRgb averaged(QRgb a, QRgb b)
{
    // Per byte (a + b + 1) / 2, as the vector instruction rounds.
    return (a | b) - (((a ^ b) >> 1) & 0x7f7f7f7fu);
}

} // namespace

// Row of the halved picture: each pixel the average of a 2 x 2 block of the source (the last
// row or column of an odd size pairs with itself).
void SmoothScaler::halveRow(const QImage &sourceImage, int row, int firstColumn, int count,
                            QRgb *out) const
{
    const auto *upper = reinterpret_cast<const QRgb *>(sourceImage.constScanLine(2 * row));
    const auto *lower = reinterpret_cast<const QRgb *>(
        sourceImage.constScanLine(std::min(2 * row + 1, source.height() - 1)));
    const int width = source.width();
    int i = 0;
#ifdef __SSE2__
    for (; i + 4 <= count && 2 * (firstColumn + i) + 8 <= width; i += 4) {
        const int x = 2 * (firstColumn + i);
        const auto *a = reinterpret_cast<const __m128i *>(upper + x);
        const auto *b = reinterpret_cast<const __m128i *>(lower + x);
        const __m128 left = _mm_castsi128_ps(_mm_avg_epu8(_mm_loadu_si128(a), _mm_loadu_si128(b)));
        const __m128 right =
            _mm_castsi128_ps(_mm_avg_epu8(_mm_loadu_si128(a + 1), _mm_loadu_si128(b + 1)));
        const __m128i even = _mm_castps_si128(_mm_shuffle_ps(left, right, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(left, right, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_avg_epu8(even, odd));
    }
#endif
    for (; i < count; ++i) {
        const int x = 2 * (firstColumn + i);
        const int next = std::min(x + 1, width - 1);
        out[i] = averaged(averaged(upper[x], lower[x]), averaged(upper[next], lower[next]));
    }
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
    // Rows first: a target row's source rows are combined over the columns the area reads,
    // then each target pixel takes its taps from that one row.
    const int firstColumn = horizontal.first[std::size_t(area.left())];
    const int count = horizontal.first[std::size_t(area.right())] + xTaps - firstColumn;
    // One pixel more for the tap that pads an odd count (it weighs nothing).
    std::vector<std::uint16_t> combined(std::size_t(count + 1) * 4);
    std::vector<int> first(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c)
        first[std::size_t(c)] = horizontal.first[std::size_t(area.left() + c)] - firstColumn;
    const std::uint16_t *xWeights =
        &horizontal.weights[std::size_t(area.left()) * std::size_t(xTaps)];
    const std::uint16_t *xChannelWeights =
        &horizontal
             .channelWeights[std::size_t(area.left()) * std::size_t(horizontal.pairedTaps) * 4];
    std::vector<const QRgb *> rows(static_cast<std::size_t>(yTaps));
    // Halved rows, made once each: consecutive target rows share most of theirs.
    std::vector<QRgb> ring(halved ? std::size_t(yTaps) * std::size_t(count) : 0);
    std::vector<int> rowInSlot(static_cast<std::size_t>(yTaps), -1);

    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::size_t d = std::size_t(y);
        for (int k = 0; k < yTaps; ++k) {
            const int row = vertical.first[d] + k;
            if (!halved) {
                rows[std::size_t(k)] =
                    reinterpret_cast<const QRgb *>(sourceImage.constScanLine(row)) + firstColumn;
                continue;
            }
            const std::size_t slot = std::size_t(row % yTaps);
            QRgb *halvedRow = &ring[slot * std::size_t(count)];
            if (rowInSlot[slot] != row) {
                rowInSlot[slot] = row;
                halveRow(sourceImage, row, firstColumn, count, halvedRow);
            }
            rows[std::size_t(k)] = halvedRow;
        }
        combineRows(rows.data(), &vertical.weights[d * std::size_t(yTaps)], yTaps, 0, count,
                    combined.data());
        QRgb *out = reinterpret_cast<QRgb *>(targetImage.scanLine(y)) + area.left();
        filterColumns(combined.data(), first.data(), xWeights, xChannelWeights, columns, xTaps,
                      out);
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
