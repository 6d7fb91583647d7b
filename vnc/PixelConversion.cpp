#include "vnc/PixelConversion.h"

#include <algorithm>

namespace vnc {

quint8 toEightBit(quint32 value, quint32 maximum)
{
    if (maximum == 0)
        return 0;
    if (maximum >= 255)
        return quint8(std::min<quint32>(value, 255));
    return quint8(value * 255u / maximum);
}

quint32 readPixelValue(const std::uint8_t *bytes, int bytesPerPixel)
{
    quint32 value = 0;
    for (int k = 0; k < bytesPerPixel && k < 4; ++k)
        value |= quint32(bytes[k]) << (8 * k);
    return value;
}

QRgb toRgb32(quint32 value, const PixelLayout &layout)
{
    const auto component = [value](quint8 shift, quint16 maximum) {
        const quint32 shifted = shift < 32 ? value >> shift : 0;
        return toEightBit(shifted & maximum, maximum);
    };
    return qRgb(component(layout.redShift, layout.redMax),
                component(layout.greenShift, layout.greenMax),
                component(layout.blueShift, layout.blueMax));
}

bool convertRectToRgb32(const std::vector<std::uint8_t> &raw, std::vector<std::uint8_t> &rgb,
                        int width, int height, int bytesPerPixel, const PixelLayout &layout, int x,
                        int y, int w, int h)
{
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0 || raw.empty() || rgb.empty())
        return false;
    // Never write past the RGB frame, whatever the caller's bookkeeping says.
    if (rgb.size() < std::uint64_t(width) * std::uint64_t(height) * 4u)
        return false;

    // 64-bit, so that a rectangle near INT_MAX cannot wrap around.
    const qint64 x0 = std::clamp<qint64>(x, 0, width - 1);
    const qint64 y0 = std::clamp<qint64>(y, 0, height - 1);
    const qint64 x1 = std::clamp<qint64>(qint64(x) + std::max(1, w), 0, width);
    const qint64 y1 = std::clamp<qint64>(qint64(y) + std::max(1, h), 0, height);
    if (x1 <= x0 || y1 <= y0)
        return false;

    auto *out = reinterpret_cast<QRgb *>(rgb.data());
    for (qint64 row = y0; row < y1; ++row) {
        for (qint64 column = x0; column < x1; ++column) {
            const std::uint64_t index = std::uint64_t(row) * std::uint64_t(width) + column;
            const std::uint64_t offset = index * std::uint64_t(bytesPerPixel);
            if (raw.size() < offset + std::uint64_t(bytesPerPixel))
                return false;
            out[index] = toRgb32(readPixelValue(raw.data() + offset, bytesPerPixel), layout);
        }
    }
    return true;
}

QImage cursorImage(const std::uint8_t *source, const std::uint8_t *mask, int width, int height,
                   int bytesPerPixel, const PixelLayout &layout)
{
    if (!source || !mask || width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return QImage();
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return QImage();
    image.fill(Qt::transparent);

    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::size_t index = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (!mask[index]) {
                line[x] = qRgba(0, 0, 0, 0);
                continue;
            }
            const std::uint8_t *pixel = source + index * std::size_t(bytesPerPixel);
            line[x] = toRgb32(readPixelValue(pixel, bytesPerPixel), layout);
        }
    }
    return image;
}

} // namespace vnc
