#include "vnc/KeyStateTracker.h"

#include <QTest>

class TestKeyStateTracker : public QObject
{
    Q_OBJECT

private slots:
    void releaseSendsThePressedKeySym();
    void releaseOfAKeyNeverPressed();
    void autoRepeatKeepsTheFirstKeySym();
    void releaseAllInPressOrder();
    void scanCodeOrQtKey();
};

void TestKeyStateTracker::releaseSendsThePressedKeySym()
{
    // "a" pressed, Shift pressed, then "a" released: the platform now says "A".
    KeyStateTracker tracker;
    QCOMPARE(tracker.press(38, 'a'), quint32('a'));
    QCOMPARE(tracker.press(50, 0xFFE1), quint32(0xFFE1));
    QCOMPARE(tracker.release(38), quint32('a'));
    QCOMPARE(tracker.release(50), quint32(0xFFE1));
    QVERIFY(tracker.isEmpty());
}

void TestKeyStateTracker::releaseOfAKeyNeverPressed()
{
    // Held while the focus came in: the remote never saw it go down.
    KeyStateTracker tracker;
    QCOMPARE(tracker.release(38), quint32(0));
    tracker.press(38, 'a');
    QCOMPARE(tracker.release(38), quint32('a'));
    QCOMPARE(tracker.release(38), quint32(0));
}

void TestKeyStateTracker::autoRepeatKeepsTheFirstKeySym()
{
    KeyStateTracker tracker;
    tracker.press(38, 'a');
    QCOMPARE(tracker.press(38, 'A'), quint32('a'));
    QCOMPARE(tracker.releaseAll(), std::vector<quint32>{'a'});
}

void TestKeyStateTracker::releaseAllInPressOrder()
{
    KeyStateTracker tracker;
    // Scan codes in another order than the presses.
    tracker.press(105, 0xFFE3);
    tracker.press(50, 0xFFE1);
    tracker.press(24, 'q');
    tracker.release(50);
    QCOMPARE(tracker.releaseAll(), (std::vector<quint32>{0xFFE3, 'q'}));
    QVERIFY(tracker.isEmpty());
    QVERIFY(tracker.releaseAll().empty());
}

void TestKeyStateTracker::scanCodeOrQtKey()
{
    // Without a scan code (synthetic events) the Qt key tells keys apart, never colliding with
    // a scan code of the same number.
    QVERIFY(KeyStateTracker::keyId(Qt::Key_A, 38) == 38);
    QVERIFY(KeyStateTracker::keyId(Qt::Key_A, 0) != KeyStateTracker::keyId(Qt::Key_B, 0));
    QVERIFY(KeyStateTracker::keyId(Qt::Key_A, 0) != quint32(Qt::Key_A));
}

QTEST_GUILESS_MAIN(TestKeyStateTracker)
#include "tst_keystatetracker.moc"
