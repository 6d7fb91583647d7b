/*
 * Checks how a mouse position over the scaled picture becomes a pixel of the remote frame, and how
 * Qt's mouse buttons become the VNC button mask. Positions count from the picture's corner, are
 * clamped to the picture and then scaled with rounding down. Without a picture or a frame the
 * result is the origin.
 */
#include "vnc/PointerMapping.h"

#include <QTest>

using namespace vnc;

class TestPointerMapping : public QObject
{
    Q_OBJECT

private slots:
    void mapToRemote_data();
    void mapToRemote();
    void buttonMask_data();
    void buttonMask();
};

void TestPointerMapping::mapToRemote_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QRect>("picture");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("remote");

    const QRect half(0, 0, 960, 540);
    const QSize fullHd(1920, 1080);
    QTest::newRow("half size, middle") << QPoint(480, 270) << half << fullHd << QPoint(960, 540);
    QTest::newRow("half size, origin") << QPoint(0, 0) << half << fullHd << QPoint(0, 0);
    // 959 * 1920 / 960 = 1918: at half size a step in the picture is two remote pixels, so column
    // 1919 is not reached.
    QTest::newRow("half size, last pixel")
        << QPoint(959, 539) << half << fullHd << QPoint(1918, 1078);
    // Clamping comes before scaling: 5000 becomes 959 and then 1918, not the frame's last column
    // 1919.
    QTest::newRow("beyond the picture clamps to its last row and column")
        << QPoint(5000, 900) << half << fullHd << QPoint(1918, 1078);
    QTest::newRow("left of and above the picture clamps to its first")
        << QPoint(-20, -1) << half << fullHd << QPoint(0, 0);
    QTest::newRow("1:1") << QPoint(17, 33) << QRect(0, 0, 64, 48) << QSize(64, 48)
                         << QPoint(17, 33);
    // A small picture centred in a larger label: positions count from the picture.
    const QRect centred(288, 156, 64, 48);
    QTest::newRow("centred picture, its corner")
        << QPoint(288, 156) << centred << QSize(64, 48) << QPoint(0, 0);
    // The picture's corner is subtracted first: 300 - 288 = 12 and 170 - 156 = 14.
    QTest::newRow("centred picture, inside")
        << QPoint(300, 170) << centred << QSize(64, 48) << QPoint(12, 14);
    QTest::newRow("centred picture, the label's corner clamps")
        << QPoint(0, 0) << centred << QSize(64, 48) << QPoint(0, 0);
    // 399 * 100 / 400 = 99.75, rounded down to 99. Rounding up would give 100, outside the frame.
    QTest::newRow("zoomed in") << QPoint(399, 399) << QRect(0, 0, 400, 400) << QSize(100, 100)
                               << QPoint(99, 99);
    QTest::newRow("largest desktop") << QPoint(16383, 16383) << QRect(0, 0, 16384, 16384)
                                     << QSize(16384, 16384) << QPoint(16383, 16383);
    // An empty picture has width 0, so the scaling must be skipped to avoid dividing by it.
    QTest::newRow("nothing rendered") << QPoint(100, 100) << QRect() << fullHd << QPoint(0, 0);
    QTest::newRow("no frame") << QPoint(100, 100) << half << QSize() << QPoint(0, 0);
}

void TestPointerMapping::mapToRemote()
{
    QFETCH(QPoint, position);
    QFETCH(QRect, picture);
    QFETCH(QSize, frame);
    QFETCH(QPoint, remote);
    // The qualifier is needed because the test method of the same name hides the function here.
    QCOMPARE(vnc::mapToRemote(position, picture, frame), remote);
}

void TestPointerMapping::buttonMask_data()
{
    QTest::addColumn<Qt::MouseButtons>("buttons");
    QTest::addColumn<int>("mask");
    // The column holds Qt::MouseButtons, so a single button has to be wrapped to match that type
    // exactly.
    QTest::newRow("none") << Qt::MouseButtons(Qt::NoButton) << 0;
    QTest::newRow("left") << Qt::MouseButtons(Qt::LeftButton) << 1;
    // Middle is 2 and right is 4, the reverse of Qt's own values, so the Qt bits cannot be passed
    // on as they are.
    QTest::newRow("middle") << Qt::MouseButtons(Qt::MiddleButton) << 2;
    QTest::newRow("right") << Qt::MouseButtons(Qt::RightButton) << 4;
    QTest::newRow("all three") << (Qt::LeftButton | Qt::MiddleButton | Qt::RightButton) << 7;
    QTest::newRow("back and forward are not forwarded")
        << (Qt::BackButton | Qt::ForwardButton | Qt::LeftButton) << 1;
}

void TestPointerMapping::buttonMask()
{
    QFETCH(Qt::MouseButtons, buttons);
    QFETCH(int, mask);
    QCOMPARE(buttonMaskFromMouseButtons(buttons), mask);
}

QTEST_GUILESS_MAIN(TestPointerMapping)
#include "tst_pointermapping.moc"
