#include "InetdServer.h"
#include "RfbTestServer.h"
#include "WorkerRun.h"
#include "XServerProcess.h"
#include "XvncServer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

// Every depth with every encoding the profile can ask for, against three servers that share
// little code: the picture that arrives must be the server's, within what the depth can hold.
namespace {

const QSize kDesktop(320, 300); // taller than 256 rows: ZRLE faults showed from row 256 down

// Many colours, so that a wrong channel order, shift or quantisation shows; and a solid block,
// which encoders send as one fill.
QImage desktopPattern()
{
    QImage image(kDesktop, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           qRgb(x * 255 / (kDesktop.width() - 1), y * 255 / (kDesktop.height() - 1),
                                (x + y) * 7 % 256));
    for (int y = 64; y < 160; ++y)
        for (int x = 64; x < 192; ++x)
            image.setPixel(x, y, qRgb(200, 60, 20));
    return image;
}

// How far a channel may be off at a depth: one step of its quantisation.
struct Tolerance {
    int red, green, blue;
};

Tolerance toleranceFor(int depth)
{
    switch (depth) {
    case 8:
        return {37, 37, 86};
    case 15:
        return {9, 9, 9};
    case 16:
        return {9, 5, 9};
    default:
        return {0, 0, 0};
    }
}

// Pixels further off than the tolerance; the first such row in firstBadRow.
int badPixels(const QImage &frame, const QImage &expected, Tolerance tolerance, int *firstBadRow)
{
    if (frame.size() != expected.size())
        return expected.width() * expected.height();
    int bad = 0;
    *firstBadRow = -1;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            // pixel() makes RGB32 opaque; what is stored must be (0xffRRGGBB), or a surface
            // with an alpha channel shows through where the picture is drawn.
            const QRgb a = reinterpret_cast<const QRgb *>(frame.constScanLine(y))[x];
            const QRgb b = expected.pixel(x, y);
            if (qAlpha(a) != 255 || std::abs(qRed(a) - qRed(b)) > tolerance.red ||
                std::abs(qGreen(a) - qGreen(b)) > tolerance.green ||
                std::abs(qBlue(a) - qBlue(b)) > tolerance.blue) {
                if (bad++ == 0)
                    *firstBadRow = y;
            }
        }
    return bad;
}

// Shows the image as the root window of the display.
bool paintRoot(const QString &display, const QString &imageFile)
{
    QProcess paint;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    paint.setProcessEnvironment(environment);
    paint.start(QStringLiteral("display"),
                {QStringLiteral("-window"), QStringLiteral("root"), imageFile});
    return paint.waitForFinished(15000);
}

} // namespace

class TestVncDepths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void picture_data();
    void picture();

private:
    QTemporaryDir scratch;
    QImage pattern;
    std::unique_ptr<RfbTestServer> libvncserver;
    std::unique_ptr<XvncServer> xvnc;
    XServerProcess xvfb;
    std::unique_ptr<InetdServer> x11vnc;
};

void TestVncDepths::initTestCase()
{
    QVERIFY(scratch.isValid());
    pattern = desktopPattern();
    const QString imageFile = scratch.filePath(QStringLiteral("desktop.png"));
    QVERIFY(pattern.save(imageFile));

    libvncserver = std::make_unique<RfbTestServer>(kDesktop.width(), kDesktop.height());
    QVERIFY(libvncserver->start());

    const bool canPaint = !QStandardPaths::findExecutable(QStringLiteral("display")).isEmpty();
    if (canPaint && !XvncServer::program().isEmpty()) {
        xvnc = std::make_unique<XvncServer>(
            QStringList{QStringLiteral("-geometry"),
                        QStringLiteral("%1x%2").arg(kDesktop.width()).arg(kDesktop.height()),
                        QStringLiteral("-depth"), QStringLiteral("24"),
                        QStringLiteral("-SecurityTypes"), QStringLiteral("None")},
            0);
        QVERIFY2(xvnc->start(), qPrintable(xvnc->errorOutput()));
        QVERIFY(paintRoot(xvnc->display(), imageFile));
    }

    const QString xvfbProgram = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString x11vncProgram = QStandardPaths::findExecutable(QStringLiteral("x11vnc"));
    if (canPaint && !xvfbProgram.isEmpty() && !x11vncProgram.isEmpty()) {
        QVERIFY2(
            xvfb.start({xvfbProgram, QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(kDesktop.width()).arg(kDesktop.height()),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")}),
            qPrintable(xvfb.errorOutput()));
        QVERIFY(paintRoot(xvfb.display(), imageFile));
        x11vnc = std::make_unique<InetdServer>(
            QStringList{x11vncProgram, QStringLiteral("-inetd"), QStringLiteral("-display"),
                        xvfb.display(), QStringLiteral("-nopw"), QStringLiteral("-nocursor"),
                        QStringLiteral("-quiet")},
            1000);
        QVERIFY(x11vnc->start());
    }
}

void TestVncDepths::cleanupTestCase()
{
    // x11vnc before the display it shows.
    x11vnc.reset();
    xvfb.stop();
    xvnc.reset();
}

void TestVncDepths::picture_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("jpeg");

    for (const char *server : {"libvncserver", "Xvnc", "x11vnc"}) {
        for (const char *encoding : {"raw", "copyrect", "hextile", "zlib", "tight", "zrle"})
            for (int depth : {8, 15, 16, 24, 32})
                QTest::addRow("%s, %s, depth %d", server, encoding, depth)
                    << QString::fromLatin1(server) << QString::fromLatin1(encoding) << depth
                    << false;
        // A profile with JPEG on switched to 256 colours: Tight has no JPEG at 8 bits a pixel.
        QTest::addRow("%s, tight with JPEG asked for, depth 8", server)
            << QString::fromLatin1(server) << QStringLiteral("tight") << 8 << true;
    }
}

void TestVncDepths::picture()
{
    QFETCH(QString, server);
    QFETCH(QString, encoding);
    QFETCH(int, depth);
    QFETCH(bool, jpeg);

    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QImage expected = pattern;
    if (server == QLatin1String("libvncserver")) {
        port = libvncserver->port();
        expected = RfbTestServer::patternImage(kDesktop.width(), kDesktop.height());
    } else if (server == QLatin1String("Xvnc")) {
        if (!xvnc)
            QSKIP("needs Xvnc and ImageMagick's display");
        host = xvnc->socketPath();
        port = 5900;
    } else {
        if (!x11vnc)
            QSKIP("needs Xvfb, x11vnc and ImageMagick's display");
        port = x11vnc->port();
    }

    domain::VncSettings settings;
    settings.useQualityPreset = jpeg;
    settings.enableJpeg = jpeg;
    settings.encodings = encoding;
    settings.requestedDepth = depth;
    WorkerRun run;
    run.start(host, port, settings);
    QVERIFY2(run.waitForConnected(15000),
             qPrintable(run.statuses().mid(run.statuses().size() - 6).join(QLatin1Char('\n'))));

    const Tolerance tolerance = toleranceFor(depth);
    int bad = -1;
    int firstBadRow = -1;
    // The whole picture may come in several updates: wait for it, bounded.
    run.waitFor(
        [&] {
            bad = badPixels(run.lastFrame, expected, tolerance, &firstBadRow);
            return bad == 0 || run.isFinished();
        },
        10000);
    QVERIFY2(
        bad == 0,
        qPrintable(QStringLiteral("%1 pixels off, first in row %2; %3")
                       .arg(bad)
                       .arg(firstBadRow)
                       .arg(run.statuses().mid(run.statuses().size() - 3).join(QLatin1Char(' ')))));
    QCOMPARE(run.count(WorkerRun::Event::Ended), 0);
    // Nothing before the first update with content: no black picture first.
    QVERIFY2(badPixels(run.firstFrame, expected, tolerance, &firstBadRow) == 0,
             qPrintable(QStringLiteral("first of %1 frames differs from row %2")
                            .arg(run.frameCount)
                            .arg(firstBadRow)));
}

QTEST_GUILESS_MAIN(TestVncDepths)
#include "tst_vncdepths.moc"
