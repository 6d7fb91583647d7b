#include "DesktopPicture.h"
#include "InetdServer.h"
#include "WorkerRun.h"
#include "XServerProcess.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// x11vnc on an X display of 15 bits a pixel, where ZRLE used to come out garbled: every encoding
// at the depths a profile asks for must bring the picture the X server itself shows, within one
// step of its 5-bit channels.
namespace {

// One step of a 5-bit channel, widened to 8 bits; the stored alpha is not looked at.
constexpr PixelTolerance kStep{9, 9, 9, false};

} // namespace

class TestVncDepth15 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pictureMatchesTheDisplay_data();
    void pictureMatchesTheDisplay();

private:
    QTemporaryDir scratch;
    XServerProcess xvfb;
    QProcess pictureWindow;
    std::unique_ptr<InetdServer> x11vnc;
    // What the X server shows, as import reads it.
    QImage shown;
};

void TestVncDepth15::initTestCase()
{
    const QString xvfbProgram = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString x11vncProgram = QStandardPaths::findExecutable(QStringLiteral("x11vnc"));
    const QString importProgram = QStandardPaths::findExecutable(QStringLiteral("import"));
    if (xvfbProgram.isEmpty() || x11vncProgram.isEmpty() || importProgram.isEmpty())
        QSKIP("needs Xvfb, x11vnc and ImageMagick's import");
    QVERIFY(scratch.isValid());
    const QString patternFile = scratch.filePath(QStringLiteral("pattern.png"));
    QVERIFY(desktopPattern().save(patternFile));

    QVERIFY2(xvfb.start(xvfbCommand(xvfbProgram, kDesktopSize, 15)),
             qPrintable(xvfb.errorOutput()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), xvfb.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    pictureWindow.setProcessEnvironment(environment);
    pictureWindow.start(QStringLiteral(PICTURE_WINDOW), {patternFile});
    QVERIFY(pictureWindow.waitForStarted(10000));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return pictureWindow.canReadLine() ||
                            pictureWindow.state() == QProcess::NotRunning;
                 },
                 15000),
             "the picture window did not show");
    // Without Qt's X11 platform plugin nothing can be shown there.
    if (!pictureWindow.canReadLine())
        QSKIP(qPrintable(QStringLiteral("cannot show a picture on the display: %1")
                             .arg(QString::fromLocal8Bit(pictureWindow.readAllStandardError()))));
    QCOMPARE(pictureWindow.readLine().trimmed(), QByteArray("shown"));

    QProcess import;
    import.setProcessEnvironment(environment);
    const QString shownFile = scratch.filePath(QStringLiteral("shown.png"));
    import.start(importProgram, {QStringLiteral("-window"), QStringLiteral("root"), shownFile});
    QVERIFY(import.waitForFinished(15000));
    QCOMPARE(import.exitCode(), 0);
    QVERIFY(shown.load(shownFile));
    shown = shown.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), kDesktopSize);
    // The display holds the pattern, at 15 bits: this fixture paints what it means to.
    int firstBadRow = -1;
    QCOMPARE(badPixels(shown, desktopPattern(), kStep, &firstBadRow), 0);

    x11vnc = std::make_unique<InetdServer>(x11vncInetdCommand(x11vncProgram, xvfb.display()), 1000);
    QVERIFY(x11vnc->start());
}

void TestVncDepth15::cleanupTestCase()
{
    // x11vnc and the window before the display they use.
    x11vnc.reset();
    if (pictureWindow.state() != QProcess::NotRunning) {
        pictureWindow.closeWriteChannel();
        if (!pictureWindow.waitForFinished(5000)) {
            pictureWindow.kill();
            pictureWindow.waitForFinished(5000);
        }
    }
    xvfb.stop();
}

void TestVncDepth15::pictureMatchesTheDisplay_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("depth");
    // Not ZYWRLE: it is lossy by design (a wavelet), beyond one step at any depth.
    for (const char *encoding : {"raw", "copyrect", "hextile", "zlib", "tight", "zrle"})
        for (int depth : {15, 16, 24})
            QTest::addRow("%s, depth %d", encoding, depth)
                << QString::fromLatin1(encoding) << depth;
}

void TestVncDepth15::pictureMatchesTheDisplay()
{
    QFETCH(QString, encoding);
    QFETCH(int, depth);

    domain::VncSettings settings;
    settings.useQualityPreset = false;
    settings.enableJpeg = false;
    settings.encodings = encoding;
    settings.requestedDepth = depth;
    WorkerRun run;
    run.start(QStringLiteral("127.0.0.1"), x11vnc->port(), settings);
    checkPictureArrives(run, shown, kStep, [&run] {
        return run.statuses().filter(QStringLiteral("ZRLE")).join(QLatin1Char(' '));
    });
}

QTEST_GUILESS_MAIN(TestVncDepth15)
#include "tst_vncdepth15.moc"
