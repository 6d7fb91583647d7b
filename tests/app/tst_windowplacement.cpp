/*
 * Checks where firstWindowGeometry puts a window whose usual size is 1440x900, one row per screen,
 * and that the window plus kWindowFrameAllowance still lies inside the available area.
 */
#include "app/WindowPlacement.h"

#include <QTest>

class WindowPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void firstGeometry_data();
    void firstGeometry();
};

void WindowPlacementTest::firstGeometry_data()
{
    // The expected values include a frame of 16x48: on 1920x1200, x is (1920 - 1440 - 16) / 2 =
    // 232 and y is (1200 - 900 - 48) / 2 = 126.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // The usual size is 1440x900.
    QTest::newRow("large screen: usual size, centred")
        << QRect(0, 0, 1920, 1200) << QRect(232, 126, 1440, 900);
    QTest::newRow("1400x900: smaller, frame inside")
        << QRect(0, 0, 1400, 900) << QRect(0, 0, 1384, 852);
    QTest::newRow("1366x768 with a panel at the top")
        << QRect(0, 27, 1366, 741) << QRect(0, 27, 1350, 693);
    QTest::newRow("second screen to the right")
        << QRect(1920, 0, 1280, 1024) << QRect(1920, 38, 1264, 900);
    QTest::newRow("no screen known") << QRect() << QRect(0, 0, 1440, 900);
}

void WindowPlacementTest::firstGeometry()
{
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    const QRect placed = firstWindowGeometry(QSize(1440, 900), available);
    QCOMPARE(placed, expected);
    if (available.isValid()) {
        // Frame and all on the screen.
        QVERIFY(available.contains(QRect(placed.topLeft(), placed.size() + kWindowFrameAllowance)));
    }
}

QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "tst_windowplacement.moc"
