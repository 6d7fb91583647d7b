/*
 * Draws a fixed picture, counts how many pixels of a received frame are off it, and builds the
 * command lines of the X and VNC servers. checkPictureArrives() applies this to a WorkerRun: it
 * waits for the connection, compares the latest frame through badPixels() until it fits, the run
 * finishes or the time is up, and then checks the first frame the same way.
 */
#include "DesktopPicture.h"

#include "WorkerRun.h"

#include <QTest>

#include <cstdlib>

QImage desktopPattern()
{
    QImage image(kDesktopSize, QImage::Format_RGB32);
    // Red runs from 0 to 255 across and green from 0 to 255 down; blue climbs by 7 a pixel and
    // wraps, so x + y = 37 gives 259 % 256 = 3.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           qRgb(x * 255 / (kDesktopSize.width() - 1),
                                y * 255 / (kDesktopSize.height() - 1), (x + y) * 7 % 256));
    for (int y = 64; y < 160; ++y)
        for (int x = 64; x < 192; ++x)
            image.setPixel(x, y, qRgb(200, 60, 20));
    return image;
}

int badPixels(const QImage &frame, const QImage &expected, PixelTolerance tolerance,
              int *firstBadRow)
{
    // A frame of another size, an empty one too, stops here, before pixels are read by the
    // expected picture's coordinates; *firstBadRow then stays as the caller set it.
    if (frame.size() != expected.size())
        return expected.width() * expected.height();
    int bad = 0;
    *firstBadRow = -1;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            // The cast reads the stored bytes as QRgb, so an opaque tolerance needs a frame of 32
            // bits a pixel.
            const QRgb a = tolerance.opaque
                               ? reinterpret_cast<const QRgb *>(frame.constScanLine(y))[x]
                               : frame.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            if ((tolerance.opaque && qAlpha(a) != 255) ||
                std::abs(qRed(a) - qRed(b)) > tolerance.red ||
                std::abs(qGreen(a) - qGreen(b)) > tolerance.green ||
                std::abs(qBlue(a) - qBlue(b)) > tolerance.blue) {
                if (bad++ == 0)
                    *firstBadRow = y;
            }
        }
    return bad;
}

void checkPictureArrives(WorkerRun &run, const QImage &expected, PixelTolerance tolerance,
                         const std::function<QString()> &statusDetail)
{
    // A failed check returns from this function only; the calling test function goes on after it.
    QVERIFY2(run.waitForConnected(15000),
             qPrintable(run.statuses().mid(run.statuses().size() - 6).join(QLatin1Char('\n'))));
    int bad = -1;
    int firstBadRow = -1;
    // The whole picture may come in several updates: wait for it, bounded.
    run.waitFor(
        [&] {
            bad = badPixels(run.lastFrame, expected, tolerance, &firstBadRow);
            return bad == 0 || run.isFinished();
        },
        10000);
    QVERIFY2(bad == 0, qPrintable(QStringLiteral("%1 pixels off, first in row %2; %3")
                                      .arg(bad)
                                      .arg(firstBadRow)
                                      .arg(statusDetail())));
    QCOMPARE(run.count(WorkerRun::Event::Ended), 0);
    // Every frame shown was the picture: no black one, none with a broken part first.
    QVERIFY2(badPixels(run.firstFrame, expected, tolerance, &firstBadRow) == 0,
             qPrintable(QStringLiteral("first of %1 frames differs from row %2")
                            .arg(run.frameCount)
                            .arg(firstBadRow)));
}

QStringList xvfbCommand(const QString &program, const QSize &screen, int depth)
{
    return {program,
            QStringLiteral("-screen"),
            QStringLiteral("0"),
            QStringLiteral("%1x%2x%3").arg(screen.width()).arg(screen.height()).arg(depth),
            QStringLiteral("-nolisten"),
            QStringLiteral("tcp")};
}

QStringList x11vncInetdCommand(const QString &program, const QString &display)
{
    // The program comes first because InetdServer takes the first element as the path to run; a
    // cursor in the frames would count as bad pixels.
    return {program,
            QStringLiteral("-inetd"),
            QStringLiteral("-display"),
            display,
            QStringLiteral("-nopw"),
            QStringLiteral("-nocursor"),
            QStringLiteral("-quiet")};
}
