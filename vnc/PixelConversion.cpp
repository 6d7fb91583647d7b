/*
 * Turns raw true-colour pixels into 32-bit colours, for rectangles of a frame and for cursor
 * images. A rectangle is clamped to the frame, then one row converter is picked for the whole call
 * from the pixel layout: setting alpha only, picking out bytes, looking up tables, or the general
 * path through toRgb32(). They give the same colours and differ only in the work per pixel. Cursor
 * images take the general path for each pixel the mask shows. No state is kept between calls.
 */
#include "vnc/PixelConversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vnc {

quint8 toEightBit(quint32 value, quint32 maximum)
{
    if (maximum == 0)
        return 0;
    if (maximum >= 255)
        return quint8(std::min<quint32>(value, 255));
    // Integer division rounds down: 15 of 31 gives 3825 / 31 = 123. The value must not exceed the
    // maximum, or the result can pass 255 and lose its high bits.
    return quint8(value * 255u / maximum);
}

quint32 readPixelValue(const std::uint8_t *bytes, int bytesPerPixel)
{
    quint32 value = 0;
    // Stops at four bytes because a fifth would be shifted by 32, the full width of the value. The
    // bytes 0x34, 0x12 give 0x1234 whatever the host's byte order.
    for (int k = 0; k < bytesPerPixel && k < 4; ++k)
        value |= quint32(bytes[k]) << (8 * k);
    return value;
}

QRgb toRgb32(quint32 value, const PixelLayout &layout)
{
    const auto component = [value](quint8 shift, quint16 maximum) {
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such a layout yields 0
        // instead.
        const quint32 shifted = shift < 32 ? value >> shift : 0;
        // The maximum doubles as the bit mask, which suits maxima of the form 2^n - 1, such as 31
        // for five bits.
        return toEightBit(shifted & maximum, maximum);
    };
    return qRgb(component(layout.redShift, layout.redMax),
                component(layout.greenShift, layout.greenMax),
                component(layout.blueShift, layout.blueMax));
}

namespace {

bool allMaxima(const PixelLayout &layout, quint16 maximum)
{
    return layout.redMax == maximum && layout.greenMax == maximum && layout.blueMax == maximum;
}

quint32 componentAt(quint32 value, quint8 shift, quint32 mask)
{
    return shift < 32 ? (value >> shift) & mask : 0;
}

// 32 bits a pixel with maxima of 255: every component is its own byte, no scaling needed.
void convertRowEightBit(const std::uint8_t *in, QRgb *out, qint64 count, const PixelLayout &layout)
{
    for (qint64 i = 0; i < count; ++i, in += 4) {
        const quint32 value =
            quint32(in[0]) | quint32(in[1]) << 8 | quint32(in[2]) << 16 | quint32(in[3]) << 24;
        out[i] = qRgb(int(componentAt(value, layout.redShift, 255)),
                      int(componentAt(value, layout.greenShift, 255)),
                      int(componentAt(value, layout.blueShift, 255)));
    }
}

// The usual format: the colour bytes already sit where RGB32 has them, only alpha is set.
void convertRowKeepingColourBytes(const std::uint8_t *in, QRgb *out, qint64 count)
{
    for (qint64 i = 0; i < count; ++i, in += 4) {
        quint32 value;
        // Copied rather than read through a cast pointer, since the raw bytes need not be aligned
        // for a 32-bit read. Native byte order is right here because conversionKeepsColourBytes()
        // accepts only little-endian hosts.
        std::memcpy(&value, in, 4);
        out[i] = value | 0xff000000u;
    }
}

// Maxima up to 255 (8- and 16-bit formats): one small table a component replaces the division.
struct ComponentTables {
    explicit ComponentTables(const PixelLayout &layout)
    {
        // Entries above a component's maximum may hold wrapped values, but convertRowTables()
        // masks each index with that maximum and so never reads them.
        for (quint32 value = 0; value < 256; ++value) {
            red[value] = toEightBit(value, layout.redMax);
            green[value] = toEightBit(value, layout.greenMax);
            blue[value] = toEightBit(value, layout.blueMax);
        }
    }
    quint8 red[256];
    quint8 green[256];
    quint8 blue[256];
};

void convertRowTables(const std::uint8_t *in, QRgb *out, qint64 count, int bytesPerPixel,
                      const PixelLayout &layout, const ComponentTables &tables)
{
    for (qint64 i = 0; i < count; ++i, in += bytesPerPixel) {
        const quint32 value = readPixelValue(in, bytesPerPixel);
        out[i] = qRgb(tables.red[componentAt(value, layout.redShift, layout.redMax)],
                      tables.green[componentAt(value, layout.greenShift, layout.greenMax)],
                      tables.blue[componentAt(value, layout.blueShift, layout.blueMax)]);
    }
}

void convertRowGeneric(const std::uint8_t *in, QRgb *out, qint64 count, int bytesPerPixel,
                       const PixelLayout &layout)
{
    for (qint64 i = 0; i < count; ++i, in += bytesPerPixel)
        out[i] = toRgb32(readPixelValue(in, bytesPerPixel), layout);
}

} // namespace

bool convertRectToRgb32(const std::vector<std::uint8_t> &raw, std::vector<std::uint8_t> &rgb,
                        int width, int height, int bytesPerPixel, const PixelLayout &layout, int x,
                        int y, int w, int h)
{
    // The division drops an incomplete last pixel; the other overload then refuses a frame that is
    // too small.
    return convertRectToRgb32(raw.data(), raw.size(), reinterpret_cast<QRgb *>(rgb.data()),
                              rgb.size() / 4, width, height, bytesPerPixel, layout, x, y, w, h);
}

bool convertRectToRgb32(const std::uint8_t *raw, std::size_t rawBytes, QRgb *rgb,
                        std::size_t rgbPixels, int width, int height, int bytesPerPixel,
                        const PixelLayout &layout, int x, int y, int w, int h)
{
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0 || !raw || rawBytes == 0 || !rgb ||
        rgbPixels == 0)
        return false;
    // Never write past the RGB frame, whatever the caller's bookkeeping says.
    if (rgbPixels < std::uint64_t(width) * std::uint64_t(height))
        return false;

    // 64-bit, so that a rectangle near INT_MAX cannot wrap around.
    const qint64 x0 = std::clamp<qint64>(x, 0, width - 1);
    const qint64 y0 = std::clamp<qint64>(y, 0, height - 1);
    // The end is taken from the unclamped start, so a rectangle hanging over the left edge loses
    // only the part outside: x = -5 and w = 10 give columns 0 to 4.
    const qint64 x1 = std::clamp<qint64>(qint64(x) + std::max(1, w), 0, width);
    const qint64 y1 = std::clamp<qint64>(qint64(y) + std::max(1, h), 0, height);
    // Catches a rectangle wholly to the left of the frame or above it: x = -20 and w = 10 give x0
    // = 0 and x1 = 0.
    if (x1 <= x0 || y1 <= y0)
        return false;

    const bool keepsColourBytes = conversionKeepsColourBytes(bytesPerPixel, layout);
    const bool eightBit = bytesPerPixel == 4 && allMaxima(layout, 255);
    const bool smallMaxima =
        layout.redMax <= 255 && layout.greenMax <= 255 && layout.blueMax <= 255;
    // Filled once per call and only for layouts that use it, since building it takes 768 scalings.
    std::optional<ComponentTables> tables;
    if (!eightBit && smallMaxima)
        tables.emplace(layout);

    // Every pixel is read before it is written, so raw and rgb may be the same buffer when the
    // raw pixels are 4 bytes wide.
    const std::uint64_t pixelBytes = std::uint64_t(bytesPerPixel);
    // Narrower raw pixels rule out shared memory: at 2 bytes each, writing pixel 0 would overwrite
    // raw pixel 1 before it is read.
    QRgb *out = rgb;
    for (qint64 row = y0; row < y1; ++row) {
        const std::uint64_t first = std::uint64_t(row) * std::uint64_t(width) + x0;
        // Only the pixels that raw really holds; the rest of the rectangle is a failure.
        const std::uint64_t available =
            rawBytes / pixelBytes > first ? rawBytes / pixelBytes - first : 0;
        // With 1000 raw bytes at 4 bytes a pixel and first = 205, 45 pixels are available; a row
        // of 60 then converts 45 and fails below.
        const qint64 count = qint64(std::min<std::uint64_t>(available, std::uint64_t(x1 - x0)));
        const std::uint8_t *in = raw + first * pixelBytes;
        // Tested before eightBit, because a layout that passes here passes that test too and would
        // take the slower path.
        if (keepsColourBytes)
            convertRowKeepingColourBytes(in, out + first, count);
        else if (eightBit)
            convertRowEightBit(in, out + first, count, layout);
        else if (tables)
            convertRowTables(in, out + first, count, bytesPerPixel, layout, *tables);
        else
            convertRowGeneric(in, out + first, count, bytesPerPixel, layout);
        // Later rows start a whole frame width further on, so raw holds nothing for them either.
        if (count < x1 - x0)
            return false;
    }
    return true;
}

void makeOpaque(QRgb *pixels, std::size_t count)
{
    std::size_t i = 0;
#ifdef __SSE2__
    // The pixels have just been decoded and are still in the cache: four at a time.
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    // The index carries over to the plain loop below: of 10 pixels, 8 are done here and 2 there.
    // Unaligned loads and stores let the run begin at any pixel.
    for (; i + 4 <= count; i += 4) {
        auto *at = reinterpret_cast<__m128i *>(pixels + i);
        _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), opaque));
    }
#endif
    for (; i < count; ++i)
        pixels[i] |= 0xff000000u;
}

void fillOpaque(QRgb *pixels, std::size_t count, QRgb colour)
{
    colour |= 0xff000000u;
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i four = _mm_set1_epi32(int(colour));
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + i), four);
#endif
    for (; i < count; ++i)
        pixels[i] = colour;
}

bool conversionKeepsColourBytes(int bytesPerPixel, const PixelLayout &layout)
{
    // QRgb holds 0xAARRGGBB, so these shifts already match it. The byte order matters because the
    // fast path copies the value natively, while readPixelValue() takes the lowest byte first.
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN && bytesPerPixel == 4 && allMaxima(layout, 255) &&
           layout.redShift == 16 && layout.greenShift == 8 && layout.blueShift == 0;
}

QImage cursorImage(const std::uint8_t *source, const std::uint8_t *mask, int width, int height,
                   int bytesPerPixel, const PixelLayout &layout)
{
    // No buffer lengths are passed, so the caller must provide width x height mask bytes and
    // bytesPerPixel times as many source bytes.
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
            // toRgb32() sets alpha to 255, which is what makes the pixel opaque in an ARGB32
            // image.
            line[x] = toRgb32(readPixelValue(pixel, bytesPerPixel), layout);
        }
    }
    return image;
}

} // namespace vnc
