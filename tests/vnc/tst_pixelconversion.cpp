/*
 * Checks the conversion of raw VNC pixels to opaque 32-bit Qt colours, from a single component up
 * to whole rectangles and cursor images. Component scaling and single pixels are tested against
 * fixed numbers. The single-pixel conversion then serves as the reference for whole rectangles in
 * several formats, including the in-place helpers for formats whose colour bytes already lie as in
 * QRgb. Further tests cover clamped rectangles, refused buffers and the cursor's mask.
 */
#include "vnc/PixelConversion.h"

#include <QTest>

#include <cstring>
#include <vector>

using vnc::PixelLayout;

// Needed for PixelLayout to travel through test data columns and QFETCH. The macro has to stand at
// global scope, ahead of the first such use.
Q_DECLARE_METATYPE(PixelLayout)

namespace {

PixelLayout makeLayout(quint16 redMax, quint16 greenMax, quint16 blueMax, quint8 redShift,
                       quint8 greenShift, quint8 blueShift)
{
    PixelLayout layout;
    layout.redMax = redMax;
    layout.greenMax = greenMax;
    layout.blueMax = blueMax;
    layout.redShift = redShift;
    layout.greenShift = greenShift;
    layout.blueShift = blueShift;
    return layout;
}

// The formats the worker asks for at depth 8 and at depth 15/16.
const PixelLayout kLayout8 = makeLayout(7, 7, 3, 0, 3, 6);
// Five bits a component: red in bits 11 to 15, green in 6 to 10, blue in 1 to 5. Bit 0 is unused.
const PixelLayout kLayout16 = makeLayout(31, 31, 31, 11, 6, 1);

// The index counts pixels, not bytes: index 4 reads bytes 16 to 19.
QRgb rgbAt(const std::vector<std::uint8_t> &rgb, int index)
{
    return reinterpret_cast<const QRgb *>(rgb.data())[index];
}

} // namespace

class TestPixelConversion : public QObject
{
    Q_OBJECT

private slots:
    void toEightBit_data();
    void toEightBit();
    void pixel_data();
    void pixel();
    void rectangleClamping_data();
    void rectangleClamping();
    void rectangleRefusals();
    void rectangleMatchesPixels_data();
    void rectangleMatchesPixels();
    void cursorMask();
};

void TestPixelConversion::toEightBit_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<quint32>("maximum");
    QTest::addColumn<int>("expected");

    // A component with maximum 0 has no range to scale, so the result has to be 0 and not a
    // division by zero.
    QTest::newRow("maximum 0") << 5u << 0u << 0;
    // These are value * 255 / 7 rounded down: 3 gives 765 / 7 = 109.3, so 109, and 6 gives 218.6,
    // so 218.
    const int threeBit[] = {0, 36, 72, 109, 145, 182, 218, 255};
    for (quint32 v = 0; v <= 7; ++v)
        QTest::addRow("max 7, %u", v) << v << 7u << threeBit[v];
    const int twoBit[] = {0, 85, 170, 255};
    for (quint32 v = 0; v <= 3; ++v)
        QTest::addRow("max 3, %u", v) << v << 3u << twoBit[v];
    QTest::newRow("max 31, 1") << 1u << 31u << 8;
    QTest::newRow("max 31, 31") << 31u << 31u << 255;
    QTest::newRow("max 254, 254") << 254u << 254u << 255;
    QTest::newRow("max 255 passes through") << 200u << 255u << 200;
    // Maxima above 255 are not scaled down: the value itself is kept and capped, so 700 becomes
    // 255 while 100 in the next row stays 100. Scaling would have given 24.
    QTest::newRow("max 1023 caps at 255") << 700u << 1023u << 255;
    QTest::newRow("max 1023 small value") << 100u << 1023u << 100;
}

void TestPixelConversion::toEightBit()
{
    QFETCH(quint32, value);
    QFETCH(quint32, maximum);
    QFETCH(int, expected);
    QCOMPARE(int(vnc::toEightBit(value, maximum)), expected);
}

void TestPixelConversion::pixel_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PixelLayout>("layout");
    QTest::addColumn<QRgb>("expected");

    // 0xff splits into red 7, green 7 and blue 3, each the maximum of its component in this
    // layout.
    QTest::newRow("depth 8, 255 is white")
        << QByteArray("\xff", 1) << kLayout8 << qRgb(255, 255, 255);
    QTest::newRow("depth 8, 7 is red") << QByteArray("\x07", 1) << kLayout8 << qRgb(255, 0, 0);
    QTest::newRow("depth 8, 0xc0 is blue") << QByteArray("\xc0", 1) << kLayout8 << qRgb(0, 0, 255);
    // Little-endian, the bytes give 0xF800, and shifted right by 11 that is 31, full red. The
    // explicit length is needed because the first byte is NUL and would end a C string.
    QTest::newRow("depth 15 little-endian red")
        << QByteArray("\x00\xf8", 2) << kLayout16 << qRgb(255, 0, 0);
    QTest::newRow("depth 15 green") << QByteArray("\xc0\x07", 2) << kLayout16 << qRgb(0, 255, 0);
    // The value is 0x44332211, so red is 0x33 = 51, green 0x22 = 34 and blue 0x11 = 17. The top
    // byte is padding and must not reach the alpha channel.
    QTest::newRow("depth 24 in 32 bits")
        << QByteArray("\x11\x22\x33\x44", 4) << PixelLayout() << qRgb(51, 34, 17);
}

void TestPixelConversion::pixel()
{
    QFETCH(QByteArray, bytes);
    QFETCH(PixelLayout, layout);
    QFETCH(QRgb, expected);
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    // The length of the byte array doubles as the number of bytes per pixel.
    const QRgb converted = vnc::toRgb32(vnc::readPixelValue(data, int(bytes.size())), layout);
    QCOMPARE(converted, expected);
    QCOMPARE(qAlpha(converted), 255);
}

void TestPixelConversion::rectangleClamping_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("converted");

    // A 4 x 3 frame.
    QTest::newRow("inside") << QRect(1, 1, 2, 1) << QRect(1, 1, 2, 1);
    // The start is clamped to the last column, 3, and the width is then cut to the one column
    // left.
    QTest::newRow("beyond the right edge") << QRect(9, 0, 3, 1) << QRect(3, 0, 1, 1);
    QTest::newRow("width 0 is one column") << QRect(2, 1, 0, 2) << QRect(2, 1, 1, 2);
    QTest::newRow("negative height is one row") << QRect(0, 2, 2, -5) << QRect(0, 2, 2, 1);
    // Columns -2 and -1 are dropped, so a width of 4 leaves columns 0 and 1. The rectangle is cut,
    // not moved into the frame.
    QTest::newRow("starts left of the frame") << QRect(-2, 0, 4, 1) << QRect(0, 0, 2, 1);
    QTest::newRow("larger than the frame") << QRect(0, 0, 100, 100) << QRect(0, 0, 4, 3);
}

void TestPixelConversion::rectangleClamping()
{
    QFETCH(QRect, rect);
    QFETCH(QRect, converted);
    const int width = 4;
    const int height = 3;
    // White input over a zeroed target makes the converted area visible: a written pixel is opaque
    // white, an untouched one stays 0.
    const std::vector<std::uint8_t> raw(width * height * 4, 0xff);
    std::vector<std::uint8_t> rgb(width * height * 4, 0);

    QVERIFY(vnc::convertRectToRgb32(raw, rgb, width, height, 4, PixelLayout(), rect.x(), rect.y(),
                                    rect.width(), rect.height()));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            QCOMPARE(rgbAt(rgb, y * width + x),
                     converted.contains(x, y) ? qRgb(255, 255, 255) : QRgb(0));
}

void TestPixelConversion::rectangleRefusals()
{
    std::vector<std::uint8_t> rgb(4 * 4 * 4, 0);
    const std::vector<std::uint8_t> raw(4 * 4 * 4, 0xff);
    const PixelLayout layout;

    QVERIFY(!vnc::convertRectToRgb32({}, rgb, 4, 4, 4, layout, 0, 0, 1, 1));
    QVERIFY(!vnc::convertRectToRgb32(raw, rgb, 0, 4, 4, layout, 0, 0, 1, 1));
    // Eight bytes hold two pixels, while a 4 x 4 frame needs 64 bytes. The call has to fail even
    // though the requested rectangle is a single pixel.
    std::vector<std::uint8_t> shortRgb(8, 0);
    QVERIFY(!vnc::convertRectToRgb32(raw, shortRgb, 4, 4, 4, layout, 0, 0, 1, 1));

    // A raw buffer shorter than the frame: rows that fit are converted, then it fails.
    const std::vector<std::uint8_t> shortRaw(4 * 4 + 2, 0xff);
    // 18 bytes hold the first row of 16 and half a pixel more. Pixel 3 ends the converted row, and
    // pixel 4 starts the row that did not fit.
    QVERIFY(!vnc::convertRectToRgb32(shortRaw, rgb, 4, 4, 4, layout, 0, 0, 4, 4));
    QCOMPARE(rgbAt(rgb, 3), qRgb(255, 255, 255));
    QCOMPARE(rgbAt(rgb, 4), QRgb(0));
}

void TestPixelConversion::rectangleMatchesPixels_data()
{
    QTest::addColumn<int>("bytesPerPixel");
    QTest::addColumn<PixelLayout>("layout");
    QTest::addColumn<bool>("keepsColourBytes");

    // With these shifts a 32-bit value already has its colours where QRgb keeps them, so opaque
    // alpha is the one thing to add.
    const PixelLayout rgb = makeLayout(255, 255, 255, 16, 8, 0);
    QTest::newRow("32 bits, rgb") << 4 << rgb << true;
    QTest::newRow("32 bits, bgr") << 4 << makeLayout(255, 255, 255, 0, 8, 16) << false;
    // Shifting a 32-bit value by 40 is undefined in C++, so the conversion has to handle such a
    // shift explicitly.
    QTest::newRow("32 bits, shift beyond the value")
        << 4 << makeLayout(255, 255, 255, 40, 8, 0) << false;
    QTest::newRow("32 bits, 10-bit components")
        << 4 << makeLayout(1023, 1023, 1023, 20, 10, 0) << false;
    QTest::newRow("32 bits, maximum 0") << 4 << makeLayout(0, 255, 255, 16, 8, 0) << false;
    QTest::newRow("16 bits, 565") << 2 << makeLayout(31, 63, 31, 11, 5, 0) << false;
    QTest::newRow("16 bits, depth 15") << 2 << kLayout16 << false;
    QTest::newRow("8 bits") << 1 << kLayout8 << false;
    // The layout is that of the first row, but three-byte pixels do not line up with four-byte
    // QRgb, so the bytes cannot be kept.
    QTest::newRow("24 bits") << 3 << rgb << false;
}

// Whichever way a format is converted, every pixel comes out as the single-pixel conversion.
void TestPixelConversion::rectangleMatchesPixels()
{
    QFETCH(int, bytesPerPixel);
    QFETCH(PixelLayout, layout);
    QFETCH(bool, keepsColourBytes);

    // 19 is not a multiple of four, so a conversion working on groups of four pixels has three
    // left over in a row.
    const int width = 19;
    const int height = 7;
    std::vector<std::uint8_t> raw(std::size_t(width * height * bytesPerPixel));
    // A fixed seed gives the same pseudo-random bytes on each run, so a failure can be repeated.
    quint32 seed = 12345;
    for (std::uint8_t &byte : raw) {
        seed = seed * 1103515245u + 12345u;
        byte = std::uint8_t(seed >> 16);
    }
    std::vector<QRgb> expected(std::size_t(width * height), 0);
    for (int index = 0; index < width * height; ++index)
        expected[std::size_t(index)] = vnc::toRgb32(
            vnc::readPixelValue(raw.data() + index * bytesPerPixel, bytesPerPixel), layout);

    std::vector<std::uint8_t> rgb(std::size_t(width * height * 4), 0);
    QVERIFY(vnc::convertRectToRgb32(raw, rgb, width, height, bytesPerPixel, layout, 0, 0, width,
                                    height));
    for (int index = 0; index < width * height; ++index)
        QCOMPARE(rgbAt(rgb, index), expected[std::size_t(index)]);

    QCOMPARE(vnc::conversionKeepsColourBytes(bytesPerPixel, layout), keepsColourBytes);
    if (keepsColourBytes) {
        // Converted in place from every start and for every pixel count, not only from aligned
        // starts and for multiples of four; nothing around the pixels is touched.
        const int pixels = width * height;
        std::vector<QRgb> original(raw.size() / 4);
        std::memcpy(original.data(), raw.data(), raw.size());
        for (int start = 0; start < 4; ++start) {
            // The count runs 0, 1, 2, 3, 5, 7, 10, 14, 19 and so on: dense where leftovers matter,
            // then in growing steps to keep the loop short.
            for (int count = 0; start + count <= pixels; count += 1 + count / 3) {
                std::vector<QRgb> converted = original;
                vnc::makeOpaque(converted.data() + start, std::size_t(count));
                std::vector<QRgb> filled = original;
                // The alpha bits are cleared first, so the opaque result below proves that
                // fillOpaque sets them itself.
                const QRgb colour = original[0] & 0x00ffffffu;
                vnc::fillOpaque(filled.data() + start, std::size_t(count), colour);
                for (int index = 0; index < pixels; ++index) {
                    const bool inside = index >= start && index < start + count;
                    QCOMPARE(converted[std::size_t(index)],
                             inside ? expected[std::size_t(index)] : original[std::size_t(index)]);
                    QCOMPARE(filled[std::size_t(index)],
                             inside ? colour | 0xff000000u : original[std::size_t(index)]);
                }
            }
        }
    }
}

void TestPixelConversion::cursorMask()
{
    // One mask byte a pixel, as libvncclient unpacks it.
    const int width = 10;
    const int height = 2;
    std::vector<std::uint8_t> source(width * height * 4, 0);
    // On little-endian data byte 2 of a pixel holds bits 16 to 23. The whole source is red, so
    // transparent pixels in the result can come from the mask alone.
    for (int i = 0; i < width * height; ++i)
        source[i * 4 + 2] = 0xff; // red at shift 16
    std::vector<std::uint8_t> maskBytes(width * height, 0);
    // The first and last pixel of the top row are set. Index 9 is pixel 9 just because the mask
    // has a full byte for each pixel.
    maskBytes[0] = 1;
    maskBytes[9] = 1;
    const std::uint8_t *mask = maskBytes.data();

    const QImage image = vnc::cursorImage(source.data(), mask, width, height, 4, PixelLayout());
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Masked-out pixels must be entirely 0, with the red of the source gone as well as the
            // alpha.
            const bool set = (y == 0 && (x == 0 || x == 9));
            QCOMPARE(image.pixel(x, y), set ? qRgba(255, 0, 0, 255) : qRgba(0, 0, 0, 0));
        }

    // A mask with nothing set is a valid invisible cursor: the image keeps its size and is not
    // null. A null image is reserved for unusable input, as in the last two checks.
    const std::vector<std::uint8_t> emptyMask(width * height, 0);
    const QImage transparent =
        vnc::cursorImage(source.data(), emptyMask.data(), width, height, 4, PixelLayout());
    QVERIFY(!transparent.isNull());
    QCOMPARE(transparent.size(), QSize(width, height));
    QCOMPARE(transparent.pixel(5, 1), qRgba(0, 0, 0, 0));

    QVERIFY(vnc::cursorImage(source.data(), mask, 0, height, 4, PixelLayout()).isNull());
    QVERIFY(vnc::cursorImage(nullptr, mask, width, height, 4, PixelLayout()).isNull());
}

QTEST_GUILESS_MAIN(TestPixelConversion)
#include "tst_pixelconversion.moc"
