/*
 * Checks which X keysym is sent for a Qt key and the text that came with it. The data function
 * pairs key and text with the expected keysym, and one test passes them to keySymFromQtKey.
 * Together the rows fix the precedence: special keys go by the key, printable text decides
 * otherwise, and control characters fall back to the key. Zero means there is no keysym.
 */
#include "vnc/KeySymMapping.h"

#include <QTest>

using namespace vnc;

class TestKeySymMapping : public QObject
{
    Q_OBJECT

private slots:
    void keySym_data();
    void keySym();
};

void TestKeySymMapping::keySym_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("keySym");

    // Several of these keys arrive with a control character as text, such as "\r" for Return. The
    // expected keysym belongs to the key, so that text must not win.
    const struct {
        const char *name;
        int key;
        const char *text;
        quint32 keySym;
    } special[] = {
        {"Escape", Qt::Key_Escape, "\x1b", kKeySymEscape},
        {"Tab", Qt::Key_Tab, "\t", kKeySymTab},
        {"Shift+Tab (Backtab)", Qt::Key_Backtab, "", kKeySymTab},
        {"Backspace", Qt::Key_Backspace, "\b", kKeySymBackSpace},
        {"Return", Qt::Key_Return, "\r", kKeySymReturn},
        {"keypad Enter", Qt::Key_Enter, "\r", kKeySymReturn},
        {"Insert", Qt::Key_Insert, "", kKeySymInsert},
        {"Delete", Qt::Key_Delete, "\x7f", kKeySymDelete},
        {"Home", Qt::Key_Home, "", kKeySymHome},
        {"End", Qt::Key_End, "", kKeySymEnd},
        {"Left", Qt::Key_Left, "", kKeySymLeft},
        {"Up", Qt::Key_Up, "", kKeySymUp},
        {"Right", Qt::Key_Right, "", kKeySymRight},
        {"Down", Qt::Key_Down, "", kKeySymDown},
        {"Page Up", Qt::Key_PageUp, "", kKeySymPageUp},
        {"Page Down", Qt::Key_PageDown, "", kKeySymPageDown},
        {"Shift", Qt::Key_Shift, "", kKeySymShiftL},
        {"Control", Qt::Key_Control, "", kKeySymControlL},
        {"Alt", Qt::Key_Alt, "", kKeySymAltL},
        {"Super as Meta", Qt::Key_Meta, "", kKeySymSuperL},
        {"left Super", Qt::Key_Super_L, "", kKeySymSuperL},
        {"right Super", Qt::Key_Super_R, "", kKeySymSuperR},
        {"Menu", Qt::Key_Menu, "", kKeySymMenu},
    };
    for (const auto &row : special)
        QTest::newRow(row.name) << row.key << QString::fromLatin1(row.text) << row.keySym;
    // The function keys are consecutive in both numberings: n = 0 is F1 with 0xFFBE, and n = 34 is
    // F35 with 0xFFE0.
    for (int n = 0; n < 35; ++n)
        QTest::addRow("F%d", n + 1) << int(Qt::Key_F1 + n) << QString() << quint32(0xFFBE + n);

    // Qt reports Key_A with and without Shift, so the text alone carries the case.
    QTest::newRow("a") << int(Qt::Key_A) << QStringLiteral("a") << quint32('a');
    QTest::newRow("Shift+a") << int(Qt::Key_A) << QStringLiteral("A") << quint32('A');
    // Qt::Key_Z has the code of the capital 'Z'; without text the lower-case letter is expected.
    QTest::newRow("z without text") << int(Qt::Key_Z) << QString() << quint32('z');
    QTest::newRow("digit") << int(Qt::Key_5) << QStringLiteral("5") << quint32('5');
    QTest::newRow("space") << int(Qt::Key_Space) << QStringLiteral(" ") << quint32(' ');
    QTest::newRow("Latin-1 e acute")
        << int(Qt::Key_Eacute) << QStringLiteral("\u00e9") << quint32(0xE9);
    // Ctrl with a key: the platform's text is a control character, the remote needs the key.
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << QStringLiteral("\x03") << quint32('c');
    QTest::newRow("Ctrl+D") << int(Qt::Key_D) << QStringLiteral("\x04") << quint32('d');
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << QStringLiteral("\x1a") << quint32('z');
    // The text is the same 0x1b that Escape brings, so only the key can tell the two apart.
    QTest::newRow("Ctrl+[") << int(Qt::Key_BracketLeft) << QStringLiteral("\x1b") << quint32('[');
    // This string holds one NUL character and is not empty, so it has to be treated as a control
    // character.
    QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << QString(QChar(0)) << quint32(' ');
    QTest::newRow("control character of another key")
        << int(Qt::Key_Eacute) << QStringLiteral("\x1f") << quint32(0);
    // Beyond Latin-1: the Unicode keysym form, also for characters outside the BMP.
    QTest::newRow("Cyrillic zhe") << int(0x0416) << QStringLiteral("\u0436") << quint32(0x01000436);
    QTest::newRow("euro sign") << int(Qt::Key_unknown) << QStringLiteral("\u20ac")
                               << quint32(0x010020AC);
    // Two UTF-16 units form one code point here: 0x01000000 + 0x1F600 = 0x0101F600. Half of such a
    // pair, as in the next row, names no character and gives 0.
    QTest::newRow("emoji (surrogate pair)")
        << int(Qt::Key_unknown) << QString::fromUcs4(U"\U0001F600") << quint32(0x0101F600);
    QTest::newRow("lone surrogate") << int(Qt::Key_unknown) << QString(QChar(0xD800)) << quint32(0);
    // Keys without text outside the table send nothing.
    QTest::newRow("Caps Lock") << int(Qt::Key_CapsLock) << QString() << quint32(0);
    QTest::newRow("Hyper") << int(Qt::Key_Hyper_L) << QString() << quint32(0);
    // Unlike the letter z above, a digit key without text has no fallback.
    QTest::newRow("digit without text") << int(Qt::Key_5) << QString() << quint32(0);
}

void TestKeySymMapping::keySym()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(quint32, keySym);
    QCOMPARE(keySymFromQtKey(key, text), keySym);
}

QTEST_GUILESS_MAIN(TestKeySymMapping)
#include "tst_keysymmapping.moc"
