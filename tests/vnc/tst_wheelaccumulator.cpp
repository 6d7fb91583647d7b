/*
 * Feeds sequences of wheel deltas to a WheelAccumulator and compares the buttons it returns, in
 * order, with an expected list. steps_data() fills the table and steps() runs once for each row
 * with a new accumulator, so a remainder can carry over between the deltas of one row but not from
 * row to row.
 */
#include "vnc/WheelAccumulator.h"

#include <QTest>

Q_DECLARE_METATYPE(QList<QPoint>)

namespace {

// Spells out a long run of equal deltas or clicks, so that a row can state its count as a number
// or as the cap itself.
template<typename T> QList<T> repeated(int count, const T &value)
{
    QList<T> list;
    for (int i = 0; i < count; ++i)
        list.append(value);
    return list;
}

} // namespace

class TestWheelAccumulator : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
};

void TestWheelAccumulator::steps_data()
{
    QTest::addColumn<QList<QPoint>>("deltas");
    QTest::addColumn<QList<int>>("buttons");

    using W = WheelAccumulator;
    QTest::newRow("one notch up") << QList<QPoint>{{0, 120}} << QList<int>{W::kWheelUp};
    QTest::newRow("one notch down") << QList<QPoint>{{0, -120}} << QList<int>{W::kWheelDown};
    QTest::newRow("left") << QList<QPoint>{{120, 0}} << QList<int>{W::kWheelLeft};
    QTest::newRow("right") << QList<QPoint>{{-120, 0}} << QList<int>{W::kWheelRight};
    QTest::newRow("two notches at once")
        << QList<QPoint>{{0, -240}} << QList<int>{W::kWheelDown, W::kWheelDown};
    QTest::newRow("touchpad: eight small deltas make a notch")
        << repeated(8, QPoint(0, 15)) << QList<int>{W::kWheelUp};
    // 7 * 15 = 105 falls short of the 120 that make a notch, so no click is expected yet.
    QTest::newRow("touchpad: seven are not yet one") << repeated(7, QPoint(0, 15)) << QList<int>{};
    // 100 gives nothing, 200 gives one click and leaves 80, and 80 + 40 = 120 gives the second.
    QTest::newRow("the remainder carries over")
        << QList<QPoint>{{0, 100}, {0, 100}, {0, 40}} << QList<int>{W::kWheelUp, W::kWheelUp};
    // Were the first 100 kept, the sum would end at -20 and give no click; from a fresh start,
    // -100 - 20 = -120 gives one down.
    QTest::newRow("a change of direction starts afresh")
        << QList<QPoint>{{0, 100}, {0, -100}, {0, -20}} << QList<int>{W::kWheelDown};
    QTest::newRow("diagonal: vertical first")
        << QList<QPoint>{{-120, 120}} << QList<int>{W::kWheelUp, W::kWheelRight};
    QTest::newRow("a huge delta is capped")
        << QList<QPoint>{{0, 2147483000}} << repeated(int(W::kMaxStepsPerEvent), W::kWheelUp);
    QTest::newRow("exactly the cap") << QList<QPoint>{{0, 120 * W::kMaxStepsPerEvent}}
                                     << repeated(int(W::kMaxStepsPerEvent), W::kWheelUp);
    QTest::newRow("one notch beyond the cap")
        << QList<QPoint>{{0, 120 * (W::kMaxStepsPerEvent + 1)}}
        << repeated(int(W::kMaxStepsPerEvent), W::kWheelUp);
    // The excess is two whole notches. Had they been kept, the second event would click; 60 alone
    // is half a notch and must not.
    QTest::newRow("what is beyond the cap is not saved up")
        << QList<QPoint>{{0, 120 * (W::kMaxStepsPerEvent + 2)}, {0, 60}}
        << repeated(int(W::kMaxStepsPerEvent), W::kWheelUp);
    QTest::newRow("nothing") << QList<QPoint>{{0, 0}} << QList<int>{};
}

void TestWheelAccumulator::steps()
{
    QFETCH(QList<QPoint>, deltas);
    QFETCH(QList<int>, buttons);
    WheelAccumulator wheel;
    QList<int> clicked;
    for (const QPoint &delta : deltas)
        for (int button : wheel.add(delta))
            clicked << button;
    QCOMPARE(clicked, buttons);
}

QTEST_GUILESS_MAIN(TestWheelAccumulator)
#include "tst_wheelaccumulator.moc"
