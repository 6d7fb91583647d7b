#include "vnc/JpegDecoder.h"

#include <QtGlobal>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace vnc {

namespace {

// libjpeg reports errors through a callback that must not return: it jumps back to decode().
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void stayQuiet(j_common_ptr) {}

} // namespace

struct JpegDecoder::State {
    jpeg_decompress_struct decompress;
    ErrorManager errors;
};

JpegDecoder::JpegDecoder() : state(std::make_unique<State>())
{
    state->decompress.err = jpeg_std_error(&state->errors.base);
    state->errors.base.error_exit = jumpOut;
    state->errors.base.output_message = stayQuiet;
    jpeg_create_decompress(&state->decompress);
}

JpegDecoder::~JpegDecoder()
{
    jpeg_destroy_decompress(&state->decompress);
}

bool JpegDecoder::available()
{
#if defined(JCS_EXTENSIONS) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return true;
#else
    return false;
#endif
}

// No C++ object with a destructor lives in this function: the error jump skips over frames.
bool JpegDecoder::decode(const std::uint8_t *data, std::size_t length, QRgb *destination, int width,
                         int height, std::size_t pixelsPerRow)
{
#if defined(JCS_EXTENSIONS) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    jpeg_decompress_struct *decompress = &state->decompress;
    if (setjmp(state->errors.jump)) {
        jpeg_abort_decompress(decompress);
        return false;
    }
    jpeg_mem_src(decompress, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(decompress, TRUE) != JPEG_HEADER_OK ||
        decompress->image_width != JDIMENSION(width) ||
        decompress->image_height != JDIMENSION(height)) {
        jpeg_abort_decompress(decompress);
        return false;
    }
    // B, G, R, X in memory is 0xXXRRGGBB on this host; libjpeg-turbo writes 0xff as X.
    decompress->out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(decompress);
    constexpr int kRowsAtOnce = 8;
    JSAMPROW rows[kRowsAtOnce];
    while (decompress->output_scanline < decompress->output_height) {
        const JDIMENSION first = decompress->output_scanline;
        const JDIMENSION count = qMin<JDIMENSION>(kRowsAtOnce, decompress->output_height - first);
        for (JDIMENSION row = 0; row < count; ++row)
            rows[row] = reinterpret_cast<JSAMPROW>(destination + (first + row) * pixelsPerRow);
        jpeg_read_scanlines(decompress, rows, count);
    }
    jpeg_finish_decompress(decompress);
    return true;
#else
    Q_UNUSED(data)
    Q_UNUSED(length)
    Q_UNUSED(destination)
    Q_UNUSED(width)
    Q_UNUSED(height)
    Q_UNUSED(pixelsPerRow)
    return false;
#endif
}

} // namespace vnc
