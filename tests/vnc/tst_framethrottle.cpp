#include "vnc/FrameThrottle.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class TestFrameThrottle : public QObject
{
    Q_OBJECT

private slots:
    void burstIsRenderedOnceAfterTheInterval();
    void frameAfterTheIntervalRendersAtOnce();
    void steadyStreamRendersAtMostOncePerInterval();
    void resetDropsTheScheduledRender();
};

namespace {

const int kInterval = 32;

} // namespace

void TestFrameThrottle::burstIsRenderedOnceAfterTheInterval()
{
    // A static desktop: the first screen comes as a burst of rectangles, then nothing.
    FrameThrottle throttle(kInterval);
    QSignalSpy renders(&throttle, &FrameThrottle::renderDue);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20; ++i)
        throttle.frameArrived();
    QCOMPARE(renders.count(), 0);

    QVERIFY(renders.wait(2000));
    QVERIFY(clock.elapsed() >= kInterval);
    QTest::qWait(3 * kInterval);
    QCOMPARE(renders.count(), 1);
}

void TestFrameThrottle::frameAfterTheIntervalRendersAtOnce()
{
    FrameThrottle throttle(kInterval);
    QSignalSpy renders(&throttle, &FrameThrottle::renderDue);
    throttle.frameArrived();
    QVERIFY(renders.wait(2000));
    QCOMPARE(renders.count(), 1);

    QTest::qSleep(2 * kInterval); // no events: the next frame is the first one after the interval
    throttle.frameArrived();
    QCOMPARE(renders.count(), 2);
}

void TestFrameThrottle::steadyStreamRendersAtMostOncePerInterval()
{
    FrameThrottle throttle(kInterval);
    QSignalSpy renders(&throttle, &FrameThrottle::renderDue);
    QElapsedTimer clock;
    clock.start();
    // A frame every few milliseconds for a while.
    while (clock.elapsed() < 20 * kInterval) {
        throttle.frameArrived();
        QTest::qWait(4);
    }
    // The last frames are rendered after the interval, and that is the end of it.
    QTest::qWait(4 * kInterval);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(renders.count() <= elapsed / kInterval + 1,
             qPrintable(QStringLiteral("%1 renders in %2 ms").arg(renders.count()).arg(elapsed)));
    QVERIFY(renders.count() >= 2);
}

void TestFrameThrottle::resetDropsTheScheduledRender()
{
    FrameThrottle throttle(kInterval);
    QSignalSpy renders(&throttle, &FrameThrottle::renderDue);
    throttle.frameArrived();
    throttle.reset();
    QTest::qWait(4 * kInterval);
    QCOMPARE(renders.count(), 0);
}

QTEST_GUILESS_MAIN(TestFrameThrottle)
#include "tst_framethrottle.moc"
