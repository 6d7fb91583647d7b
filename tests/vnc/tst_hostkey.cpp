/*
 * Checks how the Right Ctrl host key is recognised and when a press and release of it count as a
 * lone tap. Key events are written as short strings, which tapAloneOnly replays into a fresh
 * HostKey, collecting a mark whenever a release reports a tap.
 */
#include "vnc/HostKey.h"

#include <QTest>

class TestHostKey : public QObject
{
    Q_OBJECT

private slots:
    void whichKey();
    void tapAloneOnly_data();
    void tapAloneOnly();
};

void TestHostKey::whichKey()
{
    // Both the Qt key and the platform keysym have to match; the last check below has the right
    // keysym with the wrong Qt key.
    QVERIFY(HostKey::isHostKey(Qt::Key_Control, HostKey::kKeySymControlR));
    // Left Ctrl (Control_L) and keys without a platform keysym are ordinary keys.
    QVERIFY(!HostKey::isHostKey(Qt::Key_Control, 0xFFE3));
    QVERIFY(!HostKey::isHostKey(Qt::Key_Control, 0));
    QVERIFY(!HostKey::isHostKey(Qt::Key_Alt, HostKey::kKeySymControlR));
}

void TestHostKey::tapAloneOnly_data()
{
    // '+' host key down, '-' host key up, 'k' another key down, 'u' another key up.
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("taps");
    QTest::newRow("tap") << "+-"
                         << "-";
    QTest::newRow("held with auto-repeat") << "+++-"
                                           << "-";
    QTest::newRow("Right Ctrl+C is a combination") << "+ku-"
                                                   << "";
    // A key that was already down does not spoil the tap; what does is a press that comes while
    // the host key is held, as in "+ku-".
    QTest::newRow("another key held before") << "k+-u"
                                             << "-";
    QTest::newRow("another key let go in between") << "k+u-"
                                                   << "-";
    QTest::newRow("two taps") << "+-+-"
                              << "--";
    QTest::newRow("release without press") << "-"
                                           << "";
}

void TestHostKey::tapAloneOnly()
{
    QFETCH(QString, sequence);
    QFETCH(QString, taps);
    HostKey key;
    QString seen;
    for (QChar step : sequence) {
        const bool host = step == QLatin1Char('+') || step == QLatin1Char('-');
        // The else branch gets both '-' and 'u', so a tap wrongly reported for another key's
        // release would show up as an extra mark.
        if (step == QLatin1Char('+') || step == QLatin1Char('k'))
            key.keyPressed(host);
        else if (key.keyReleased(host))
            seen += QLatin1Char('-');
    }
    QCOMPARE(seen, taps);
}

QTEST_GUILESS_MAIN(TestHostKey)
#include "tst_hostkey.moc"
