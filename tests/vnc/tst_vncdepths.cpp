#include "DesktopPicture.h"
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
#include <memory>

// Every depth with every encoding the profile can ask for, against three servers that share
// little code: the picture that arrives must be the server's, within what the depth can hold.
namespace {

// How far a channel may be off at a depth: one step of its quantisation.
PixelTolerance toleranceFor(int depth)
{
    switch (depth) {
    case 8:
        return {37, 37, 86, true};
    case 15:
        return {9, 9, 9, true};
    case 16:
        return {9, 5, 9, true};
    default:
        return {0, 0, 0, true};
    }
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

    libvncserver = std::make_unique<RfbTestServer>(kDesktopSize.width(), kDesktopSize.height());
    QVERIFY(libvncserver->start());

    const bool canPaint = !QStandardPaths::findExecutable(QStringLiteral("display")).isEmpty();
    if (canPaint && !XvncServer::program().isEmpty()) {
        xvnc = std::make_unique<XvncServer>(
            QStringList{
                QStringLiteral("-geometry"),
                QStringLiteral("%1x%2").arg(kDesktopSize.width()).arg(kDesktopSize.height()),
                QStringLiteral("-depth"), QStringLiteral("24"), QStringLiteral("-SecurityTypes"),
                QStringLiteral("None")},
            0);
        QVERIFY2(xvnc->start(), qPrintable(xvnc->errorOutput()));
        QVERIFY(paintRoot(xvnc->display(), imageFile));
    }

    const QString xvfbProgram = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString x11vncProgram = QStandardPaths::findExecutable(QStringLiteral("x11vnc"));
    if (canPaint && !xvfbProgram.isEmpty() && !x11vncProgram.isEmpty()) {
        QVERIFY2(xvfb.start(xvfbCommand(xvfbProgram, kDesktopSize, 24)),
                 qPrintable(xvfb.errorOutput()));
        QVERIFY(paintRoot(xvfb.display(), imageFile));
        x11vnc =
            std::make_unique<InetdServer>(x11vncInetdCommand(x11vncProgram, xvfb.display()), 1000);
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
        expected = RfbTestServer::patternImage(kDesktopSize.width(), kDesktopSize.height());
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
    checkPictureArrives(run, expected, toleranceFor(depth), [&run] {
        return run.statuses().mid(run.statuses().size() - 3).join(QLatin1Char(' '));
    });
}

QTEST_GUILESS_MAIN(TestVncDepths)
#include "tst_vncdepths.moc"
