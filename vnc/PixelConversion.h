#pragma once

#include <QImage>
#include <QRgb>
#include <QtGlobal>

#include <cstdint>
#include <vector>

// Conversion of the true-colour pixels that libvncclient decodes into RGB32 images. Pure
// functions, so the VNC worker and the tests share one implementation.
namespace vnc {

// Where the colour components sit in a true-colour pixel value.
struct PixelLayout {
    quint16 redMax = 255;
    quint16 greenMax = 255;
    quint16 blueMax = 255;
    quint8 redShift = 16;
    quint8 greenShift = 8;
    quint8 blueShift = 0;
};

// Scales a component of 0..maximum to 0..255; a maximum of 0 gives 0, one of 255 or more passes
// the value through, capped at 255.
quint8 toEightBit(quint32 value, quint32 maximum);

// The pixel value stored in the first bytesPerPixel bytes, least significant byte first.
quint32 readPixelValue(const std::uint8_t *bytes, int bytesPerPixel);

// The opaque RGB32 colour of a pixel value.
QRgb toRgb32(quint32 value, const PixelLayout &layout);

// Converts the rectangle (x, y, w, h) of a frame of width x height pixels from raw (bytesPerPixel
// bytes a pixel) into rgb (4 bytes a pixel, QImage::Format_RGB32 in native byte order). The
// rectangle is clamped to the frame and a width or height below 1 counts as 1. False when nothing
// can be converted; pixels converted before raw turned out too short stay converted.
bool convertRectToRgb32(const std::vector<std::uint8_t> &raw, std::vector<std::uint8_t> &rgb,
                        int width, int height, int bytesPerPixel, const PixelLayout &layout, int x,
                        int y, int w, int h);
// The same into a frame of rgbPixels pixels (rows of width pixels, no padding), from rawBytes
// bytes of raw pixels. With 4-byte raw pixels raw and rgb may be the same memory: the pixels are
// then converted in place.
bool convertRectToRgb32(const std::uint8_t *raw, std::size_t rawBytes, QRgb *rgb,
                        std::size_t rgbPixels, int width, int height, int bytesPerPixel,
                        const PixelLayout &layout, int x, int y, int w, int h);

// True when converting a pixel leaves its colour bytes as they are and only makes it opaque (32
// bits, maxima 255, shifts 16, 8, 0 on a little-endian host).
bool conversionKeepsColourBytes(int bytesPerPixel, const PixelLayout &layout);

// Converts pixels of such a layout where they are: the same result as convertRectToRgb32 with raw
// and rgb the same memory, only faster.
void makeOpaque(QRgb *pixels, std::size_t count);

// Sets count pixels to colour, made opaque: a solid area of such a layout.
void fillOpaque(QRgb *pixels, std::size_t count, QRgb colour);

// Builds an ARGB32 cursor image from libvncclient's cursor pixels (rows of width x bytesPerPixel
// bytes) and mask. libvncclient unpacks the protocol's bit mask into one byte a pixel, non-zero
// where the pixel belongs to the cursor: those pixels are opaque, all others transparent. A null
// image when the size is not positive or the image cannot be allocated.
QImage cursorImage(const std::uint8_t *source, const std::uint8_t *mask, int width, int height,
                   int bytesPerPixel, const PixelLayout &layout);

} // namespace vnc
