/*
 * Feeds made-up terminal output to a TerminalTextFilter and compares what it hands back. Each row
 * of lines_data() gives lines() the output, the finished lines expected from feed() and the text
 * still waiting for its line feed. A further test cuts one output at each position in turn, so
 * that the result may not depend on where a read ended.
 */
#include "terminal/TerminalTextFilter.h"

#include <QTest>

// What a terminal showed, as the plain lines of a session log.
class TestTerminalTextFilter : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void sequencesSplitBetweenReads();
};

void TestTerminalTextFilter::lines_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("pending");

    const QString esc(QChar(0x1b));
    QTest::newRow("plain lines, CR LF")
        << "one\r\ntwo\r\nthr" << QStringList{"one", "two"} << "thr";
    QTest::newRow("colours") << esc + "[1;31mred" + esc + "[0m plain\n"
                             << QStringList{"red plain"} << "";
    // The literal is split after \x07 because a hex escape takes in the hex digits that follow:
    // "\x07a" would be one character, not BEL and an a.
    QTest::newRow("title, ended by BEL and by ST")
        << esc + "]0;user@host: ~\x07" + "a" + esc + "]2;t" + esc + "\\b\n"
        << QStringList{"ab"} << "";
    QTest::newRow("carriage return overwrites") << "progress 10%\rprogress 100%\n"
                                                << QStringList{"progress 100%"} << "";
    // The backspace only puts the cursor on the x; the erase clears from there, and "s -l" follows
    // "$ l".
    QTest::newRow("backspace and erase to the end of the line") << "$ lx\b" + esc + "[Ks -l\r\n"
                                                                << QStringList{"$ ls -l"} << "";
    // Three back from column 6 is column 3; deleting the d there leaves "abcef", X replaces the e,
    // and two to the right passes the f and one blank before the !.
    QTest::newRow("cursor moves within the line")
        << "abcdef" + esc + "[3D" + esc + "[1PX" + esc + "[2C!\n"
        << QStringList{"abcXf !"} << "";
    QTest::newRow("insert blanks") << "ac\b" + esc + "[@b\n" << QStringList{"abc"} << "";
    QTest::newRow("column") << "abc" + esc + "[1GX\n" << QStringList{"Xbc"} << "";
    QTest::newRow("private modes and charsets change no text")
        << esc + "[?2004h" + esc + "(B" + esc + "=" + esc + "[?25lok\n"
        << QStringList{"ok"} << "";
    QTest::newRow("device control string") << esc + "Pq#0;2;0;0;0" + esc + "\\text\n"
                                           << QStringList{"text"} << "";
    QTest::newRow("C1 CSI") << QString(QChar(0x9b)) + "31mred\n" << QStringList{"red"} << "";
    QTest::newRow("other controls dropped")
        << "a\x07\x01\x7f" + QString("b\n") << QStringList{"ab"} << "";
    // Counted from 0, the stop after the a is column 8, hence seven blanks.
    QTest::newRow("tabs to the next stop") << "a\tb\n" << QStringList{"a       b"} << "";
    QTest::newRow("blank lines kept") << "\n\nx\n" << QStringList{"", "", "x"} << "";
    QTest::newRow("blanks left by erasing go") << "abc" + esc + "[2K\rdone\n"
                                               << QStringList{"done"} << "";
    QTest::newRow("screen clear leaves the text written") << "a\n" + esc + "[2J" + esc + "[Hb\n"
                                                          << QStringList{"a", "b"} << "";
}

void TestTerminalTextFilter::lines()
{
    QFETCH(QString, output);
    QFETCH(QStringList, lines);
    QFETCH(QString, pending);

    TerminalTextFilter filter;
    QCOMPARE(filter.feed(output), lines);
    QCOMPARE(filter.pendingLine(), pending);
    QCOMPARE(filter.finish(), pending);
    QVERIFY(filter.pendingLine().isEmpty());
}

// The terminal hands its output over in pieces that may end anywhere.
void TestTerminalTextFilter::sequencesSplitBetweenReads()
{
    const QString esc(QChar(0x1b));
    const QString output = "a" + esc + "[1;3" + "1mb" + esc + "]0;ti" + "tle\x07" + "c\r" + "\nd";
    // Both ends are included, so either piece may be empty; one cut falls between \r and \n, where
    // the line must still come out once.
    for (int cut = 0; cut <= output.size(); ++cut) {
        TerminalTextFilter filter;
        QStringList lines = filter.feed(output.left(cut));
        lines += filter.feed(output.mid(cut));
        QCOMPARE(lines, QStringList{"abc"});
        QCOMPARE(filter.pendingLine(), QStringLiteral("d"));
    }
}

QTEST_GUILESS_MAIN(TestTerminalTextFilter)
#include "tst_terminaltextfilter.moc"
