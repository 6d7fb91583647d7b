/*
 * Encodes a generated picture as JPEG with Qt, has JpegDecoder write it into part of a larger
 * pixel buffer, and compares the result with Qt's own decoding of the same bytes. A second test
 * feeds the decoder data that does not fit the rectangle and then reuses it. Both tests skip
 * themselves when the decoder is not available or Qt cannot write JPEG.
 */
#include "vnc/JpegDecoder.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <vector>

// JPEG rectangles decoded straight into a larger frame: the same picture Qt's own decoder sees,
// every pixel opaque, nothing outside the rectangle touched, and broken data refused.
class TestJpegDecoder : public QObject
{
    Q_OBJECT

private slots:
    void intoFrame_data();
    void intoFrame();
    void refusesWhatIsNotTheRectangle();

private:
    // Returns an empty array when saving fails, which the callers take as a reason to skip rather
    // than to fail.
    static QByteArray jpegOf(const QImage &image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        return image.save(&buffer, "JPG", 90) ? bytes : QByteArray();
    }
    // The three channels follow different gradients, so swapped channels or shifted rows show up
    // in the comparison.
    static QImage picture(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255));
        return image;
    }
};

void TestJpegDecoder::intoFrame_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::newRow("odd size inside") << QRect(3, 5, 37, 21);
    QTest::newRow("whole frame") << QRect(0, 0, 64, 48);
    // Row 47 is the last of the 48 and the columns run from 10 to 59, so a decoder writing one row
    // too many would run past the buffer.
    QTest::newRow("one row at the bottom") << QRect(10, 47, 50, 1);
}

void TestJpegDecoder::intoFrame()
{
    if (!vnc::JpegDecoder::available())
        QSKIP("needs libjpeg-turbo on a little-endian host");
    QFETCH(QRect, rect);
    const QByteArray jpeg = jpegOf(picture(rect.size()));
    if (jpeg.isEmpty())
        QSKIP("Qt has no JPEG writer here");
    // The reference comes from the compressed bytes, not from the source picture, so the loss from
    // JPEG compression is on both sides and the tolerance can stay small.
    const QImage expected = QImage::fromData(jpeg, "JPG").convertToFormat(QImage::Format_RGB32);

    const QSize frameSize(64, 48);
    const QRgb untouched = 0x00123456u; // not opaque: any write shows
    std::vector<QRgb> frame(std::size_t(frameSize.width() * frameSize.height()), untouched);
    vnc::JpegDecoder decoder;
    // The target points at the rectangle's first pixel and the last argument is the row stride in
    // pixels, not bytes. For the rectangle at 3,5 the offset is 5 * 64 + 3 = 323.
    QVERIFY(decoder.decode(reinterpret_cast<const std::uint8_t *>(jpeg.constData()),
                           std::size_t(jpeg.size()),
                           frame.data() + rect.y() * frameSize.width() + rect.x(), rect.width(),
                           rect.height(), std::size_t(frameSize.width())));
    for (int y = 0; y < frameSize.height(); ++y) {
        for (int x = 0; x < frameSize.width(); ++x) {
            const QRgb pixel = frame[std::size_t(y * frameSize.width() + x)];
            if (!rect.contains(x, y)) {
                QCOMPARE(pixel, untouched);
                continue;
            }
            QCOMPARE(qAlpha(pixel), 255);
            // Both use libjpeg; their settings may round differently.
            const QRgb wanted = expected.pixel(x - rect.x(), y - rect.y());
            QVERIFY2(std::abs(qRed(pixel) - qRed(wanted)) <= 2 &&
                         std::abs(qGreen(pixel) - qGreen(wanted)) <= 2 &&
                         std::abs(qBlue(pixel) - qBlue(wanted)) <= 2,
                     qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        }
    }
}

void TestJpegDecoder::refusesWhatIsNotTheRectangle()
{
    if (!vnc::JpegDecoder::available())
        QSKIP("needs libjpeg-turbo on a little-endian host");
    const QByteArray jpeg = jpegOf(picture(QSize(16, 8)));
    if (jpeg.isEmpty())
        QSKIP("Qt has no JPEG writer here");
    std::vector<QRgb> frame(64 * 48, 0);
    // One decoder serves the three refused calls and the good one after them, so an error must not
    // leave it unusable.
    vnc::JpegDecoder decoder;
    const auto *data = reinterpret_cast<const std::uint8_t *>(jpeg.constData());
    // Another size than the rectangle's, cut-off data, no JPEG at all.
    QVERIFY(!decoder.decode(data, std::size_t(jpeg.size()), frame.data(), 17, 8, 64));
    QVERIFY(!decoder.decode(data, std::size_t(jpeg.size() / 3), frame.data(), 16, 8, 64));
    const QByteArray garbage(200, 'x');
    QVERIFY(!decoder.decode(reinterpret_cast<const std::uint8_t *>(garbage.constData()),
                            std::size_t(garbage.size()), frame.data(), 16, 8, 64));
    // The decoder is still good for the next rectangle.
    QVERIFY(decoder.decode(data, std::size_t(jpeg.size()), frame.data(), 16, 8, 64));
}

QTEST_GUILESS_MAIN(TestJpegDecoder)
#include "tst_jpegdecoder.moc"
