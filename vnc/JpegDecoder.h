#pragma once

#include <QRgb>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vnc {

// Decodes the JPEG rectangles of the Tight encoding straight into an RGB32 frame. The pixels come
// out opaque (0xffRRGGBB), so they need no second pass. Needs libjpeg-turbo's extended colour
// spaces and a little-endian host; available() says whether this build has them.
class JpegDecoder
{
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder &) = delete;
    JpegDecoder &operator=(const JpegDecoder &) = delete;

    static bool available();

    // Decodes data, a JPEG image of exactly width x height pixels, into rows of pixelsPerRow
    // pixels at destination. False, with destination partly written, when data is not such an
    // image.
    bool decode(const std::uint8_t *data, std::size_t length, QRgb *destination, int width,
                int height, std::size_t pixelsPerRow);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace vnc
