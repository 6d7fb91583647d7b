#include "vnc/SmoothScaler.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using vnc::SmoothScaler;

namespace {

// Fine detail everywhere: neighbouring pixels differ in every channel.
QImage detailedPicture(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    // The seed fixes the whole sequence, and the loops below fix which pixel gets which value, so
    // the same size and seed give the same picture.
    QRandomGenerator random(seed);
    // The OR sets the top byte to 0xff, the form in which an RGB32 pixel is stored.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    return image;
}

// One axis of a reference scale, in floating point: for each target pixel the source pixels and
// their weights. Shrinking averages the span the target pixel covers; otherwise linear between
// the two nearest source pixel centres, the edge pixels extended.
using Taps = std::vector<std::pair<int, double>>;

std::vector<Taps> referenceWeights(int from, int to)
{
    std::vector<Taps> weights(static_cast<std::size_t>(to));
    const double ratio = double(from) / to;
    for (int d = 0; d < to; ++d) {
        auto &taps = weights[std::size_t(d)];
        if (to < from) {
            const double begin = d * ratio;
            const double end = begin + ratio;
            for (int i = 0; i < from; ++i) {
                const double covered = std::min(end, i + 1.0) - std::max(begin, double(i));
                if (covered > 0)
                    taps.emplace_back(i, covered / ratio);
            }
        } else {
            const double position = (d + 0.5) * ratio - 0.5;
            const double below = std::floor(position);
            const double fraction = position - below;
            taps.emplace_back(std::clamp(int(below), 0, from - 1), 1 - fraction);
            taps.emplace_back(std::clamp(int(below) + 1, 0, from - 1), fraction);
        }
    }
    return weights;
}

// The largest difference in any channel between image and the reference scale of source.
int largestDifferenceFromReference(const QImage &source, const QImage &image)
{
    const auto columns = referenceWeights(source.width(), image.width());
    const auto rows = referenceWeights(source.height(), image.height());
    int largest = 0;
    for (int ty = 0; ty < image.height(); ++ty)
        for (int tx = 0; tx < image.width(); ++tx) {
            double red = 0, green = 0, blue = 0;
            for (const auto &[sy, wy] : rows[std::size_t(ty)])
                for (const auto &[sx, wx] : columns[std::size_t(tx)]) {
                    const QRgb pixel = source.pixel(sx, sy);
                    red += wx * wy * qRed(pixel);
                    green += wx * wy * qGreen(pixel);
                    blue += wx * wy * qBlue(pixel);
                }
            const QRgb pixel = image.pixel(tx, ty);
            largest = std::max({largest, int(std::lround(std::abs(qRed(pixel) - red))),
                                int(std::lround(std::abs(qGreen(pixel) - green))),
                                int(std::lround(std::abs(qBlue(pixel) - blue)))});
        }
    return largest;
}

} // namespace

class TestSmoothScaler : public QObject
{
    Q_OBJECT

private slots:
    void partsMatchTheWhole_data();
    void partsMatchTheWhole();
    void sameSizeKeepsThePicture();
    void evenShrinkAveragesEachBlock();
    void matchesAReferenceFilter_data();
    void matchesAReferenceFilter();
    void flatColourStaysFlat_data();
    void flatColourStaysFlat();
    void rampsStayRamps_data();
    void rampsStayRamps();
};

void TestSmoothScaler::partsMatchTheWhole_data()
{
    // QFETCH finds a column by name, so these names must match the variable names in the test.
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::newRow("halved") << QSize(96, 64) << QSize(48, 32);
    QTest::newRow("fitted, uneven") << QSize(97, 61) << QSize(41, 26);
    QTest::newRow("strongly shrunk") << QSize(200, 120) << QSize(23, 13);
    QTest::newRow("enlarged 130 %") << QSize(40, 30) << QSize(52, 39);
    QTest::newRow("enlarged 400 %") << QSize(17, 9) << QSize(68, 36);
    QTest::newRow("wider, lower") << QSize(30, 40) << QSize(45, 20);
    QTest::newRow("one pixel") << QSize(1, 1) << QSize(5, 3);
}

// A changed source rectangle rescaled over its target rectangle gives the same picture as
// scaling everything again, and pixels outside that target rectangle do not change at all.
void TestSmoothScaler::partsMatchTheWhole()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    // One scaler serves all rounds, because it depends on the two sizes and not on the pixels.
    const SmoothScaler scaler(source, target);
    QImage picture = detailedPicture(source, 1);
    QImage shown = SmoothScaler::scaled(picture, target);
    QCOMPARE(shown.size(), target);

    QRandomGenerator random(7);
    // Neither picture is reset between rounds: each patch lands on the result of the earlier ones,
    // as in a long session.
    for (int round = 0; round < 40; ++round) {
        const int x = random.bounded(source.width());
        const int y = random.bounded(source.height());
        // x is at most width - 1, so the bound is at least 1 and the rectangle is never empty nor
        // reaches past the edge. With width 97 and x = 96, bounded(1) gives 0 and the width is 1.
        // The height stays between 1 and 4 rows.
        const QRect changed(x, y, 1 + random.bounded(source.width() - x),
                            1 + random.bounded(std::min(4, source.height() - y)));
        const QImage before = shown;
        // Seeds 100 to 139 differ from the picture's seed 1, so each patch brings new pixels.
        const QImage patch = detailedPicture(changed.size(), 100 + quint32(round));
        for (int py = 0; py < changed.height(); ++py)
            for (int px = 0; px < changed.width(); ++px)
                picture.setPixel(changed.x() + px, changed.y() + py, patch.pixel(px, py));

        const QRect area = scaler.targetRectFor(changed);
        scaler.scale(picture, shown, area);
        const QImage whole = SmoothScaler::scaled(picture, target);
        // An area that is too small leaves old pixels in the shown picture and fails here.
        QCOMPARE(shown, whole);
        // Since both pictures are equal by now, this loop also catches a scale() that writes
        // outside the area it was given.
        for (int ty = 0; ty < target.height(); ++ty)
            for (int tx = 0; tx < target.width(); ++tx)
                if (!area.contains(tx, ty))
                    QCOMPARE(whole.pixel(tx, ty), before.pixel(tx, ty));
    }
}

void TestSmoothScaler::sameSizeKeepsThePicture()
{
    const QImage picture = detailedPicture(QSize(33, 21), 3);
    // The new image's pixels are uninitialised, so the comparison holds only if scale() writes
    // every one of them.
    QImage copy(picture.size(), QImage::Format_RGB32);
    SmoothScaler(picture.size(), picture.size()).scale(picture, copy, copy.rect());
    QCOMPARE(copy, picture);
    QCOMPARE(SmoothScaler::scaled(picture, picture.size()), picture);
}

// Shrinking to half averages each 2 x 2 block: a one-pixel pattern becomes its mean, where
// dropping pixels would keep one of its colours.
void TestSmoothScaler::evenShrinkAveragesEachBlock()
{
    QImage stripes(8, 8, QImage::Format_RGB32);
    // Each 2 x 2 block holds two white and two black pixels, so its mean is 510 / 4 = 127.5. The
    // expected 128 also fixes the rounding: halves go up.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            stripes.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage half = SmoothScaler::scaled(stripes, QSize(4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            QCOMPARE(half.pixel(x, y), qRgb(128, 128, 128));
}

void TestSmoothScaler::matchesAReferenceFilter_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::newRow("halved") << QSize(96, 64) << QSize(48, 32);
    QTest::newRow("shrunk a little") << QSize(97, 61) << QSize(80, 50);
    QTest::newRow("enlarged") << QSize(40, 30) << QSize(52, 39);
    // Only one axis shrinks to half or less: the other keeps every row or column it has.
    QTest::newRow("only the width halved") << QSize(96, 40) << QSize(48, 40);
    QTest::newRow("only the height halved") << QSize(40, 96) << QSize(40, 48);
    QTest::newRow("width halved, height enlarged") << QSize(96, 40) << QSize(48, 52);
    QTest::newRow("width under half, height shrunk a little") << QSize(97, 61) << QSize(41, 50);
}

// Against a straightforward area (shrinking) and linear (enlarging) filter on fine detail, where
// any blur, shift or lost row shows; the scaler's 8-bit weights and rounding stay within a few
// steps.
void TestSmoothScaler::matchesAReferenceFilter()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    const QImage picture = detailedPicture(source, 5);
    const QImage scaled = SmoothScaler::scaled(picture, target);
    QCOMPARE(scaled.size(), target);
    const int difference = largestDifferenceFromReference(picture, scaled);
    QVERIFY2(difference <= 3, qPrintable(QStringLiteral("off by %1").arg(difference)));
}

void TestSmoothScaler::flatColourStaysFlat_data()
{
    // From 40 x 30 neither target gives a whole ratio (40 / 13 is about 3.08), so the filter's
    // weights differ from pixel to pixel.
    QTest::addColumn<QSize>("target");
    QTest::newRow("shrunk") << QSize(13, 7);
    QTest::newRow("enlarged") << QSize(101, 77);
}

void TestSmoothScaler::flatColourStaysFlat()
{
    QFETCH(QSize, target);
    QImage flat(40, 30, QImage::Format_RGB32);
    const QRgb colour = qRgb(17, 200, 93);
    flat.fill(colour);
    // The colour survives only if the weights of each target pixel add up to one after rounding; a
    // sum slightly short would turn 200 into 199.
    const QImage scaled = SmoothScaler::scaled(flat, target);
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x)
            QCOMPARE(scaled.pixel(x, y), colour);
}

void TestSmoothScaler::rampsStayRamps_data()
{
    QTest::addColumn<QSize>("target");
    QTest::newRow("same size") << QSize(84, 80);
    QTest::newRow("enlarged") << QSize(150, 111);
    QTest::newRow("shrunk a little") << QSize(66, 63);
    QTest::newRow("halved") << QSize(42, 40);
    QTest::newRow("shrunk to a little under half") << QSize(39, 37);
    QTest::newRow("shrunk to a quarter and less") << QSize(19, 17);
}

// Averaging a linear ramp gives the ramp's value at the target pixel's centre, whatever the
// filter's taps. Red and blue run across, green down, so a pixel, row or channel taken from the
// wrong place shows (steps of three per source pixel, well above the rounding).
void TestSmoothScaler::rampsStayRamps()
{
    QFETCH(QSize, target);
    // The size keeps the ramps within a byte: 3 * 83 = 249 across and 3 * 79 = 237 down, so no
    // value is clipped.
    const QSize source(84, 80);
    QImage ramps(source, QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            ramps.setPixel(x, y, qRgb(3 * x, 3 * y, 255 - 3 * x));
    const QImage scaled = SmoothScaler::scaled(ramps, target);
    QCOMPARE(scaled.size(), target);

    // Source pixels per target pixel: above 1 when shrinking, below 1 when enlarging.
    const double xRatio = double(source.width()) / target.width();
    const double yRatio = double(source.height()) / target.height();
    // Away from the edges, where the filter's taps would reach past the picture.
    const double xMargin = 2 * std::max(1.0, xRatio) + 1;
    // The filter widens with the ratio when shrinking but not when enlarging, hence the max.
    // Halving gives 2 * 2 + 1 = 5 source pixels.
    const double yMargin = 2 * std::max(1.0, yRatio) + 1;
    for (int ty = 0; ty < target.height(); ++ty) {
        // Pixel centres lie at half positions, so 0.5 is added before scaling and taken off after.
        // Halved, row 10 maps to 10.5 * 2 - 0.5 = 20.5, between source rows 20 and 21, and green
        // should be 61.5.
        const double sy = (ty + 0.5) * yRatio - 0.5;
        if (sy < yMargin || sy > source.height() - 1 - yMargin)
            continue;
        for (int tx = 0; tx < target.width(); ++tx) {
            const double sx = (tx + 0.5) * xRatio - 0.5;
            if (sx < xMargin || sx > source.width() - 1 - xMargin)
                continue;
            const QRgb pixel = scaled.pixel(tx, ty);
            // The tolerance of 2 is below the step of 3, so a result taken one whole source pixel
            // off fails.
            const auto near = [](int value, double expected) {
                return std::abs(value - expected) <= 2.0;
            };
            if (!near(qRed(pixel), 3 * sx) || !near(qGreen(pixel), 3 * sy) ||
                !near(qBlue(pixel), 255 - 3 * sx) || qAlpha(pixel) != 255)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, expected about %4,%5,%6")
                                     .arg(tx)
                                     .arg(ty)
                                     .arg(pixel, 8, 16, QLatin1Char('0'))
                                     .arg(3 * sx)
                                     .arg(3 * sy)
                                     .arg(255 - 3 * sx)));
        }
    }
}

// QImage needs no GUI application, so the test runs without a display. The .moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSmoothScaler)
#include "tst_smoothscaler.moc"
