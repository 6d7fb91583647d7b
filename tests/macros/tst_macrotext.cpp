// The text form of macros and the key names it shares with the macro files.
#include "macros/MacroKeys.h"
#include "macros/MacroText.h"

#include <QTest>

using namespace macros;

// Lets a list of steps be a column type in the test tables, for addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<macros::MacroStep>)

namespace {

MacroStep text(const QString &t)
{
    return MacroStep::ofText(t);
}

// Takes an int so that the tables can write 'C' or '[': Qt's codes for these keys equal the ASCII
// values, with letters in upper case.
MacroStep key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    return MacroStep::ofKey(k, m);
}

// Gives a readable line for failure messages. It shows names and not key codes, so different keys
// with the same name look alike here.
QString describe(const QList<MacroStep> &steps)
{
    QStringList parts;
    for (const MacroStep &step : steps) {
        parts << (step.kind == MacroStep::Kind::Text
                      ? QStringLiteral("text(%1)").arg(step.text)
                      : QStringLiteral("key(%1)").arg(keyName(step.key, step.modifiers)));
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Tests the text form of macros in both directions, as pure functions without a terminal. Tables
// of input drive parseMacroText() for accepted and for refused text, formatMacroText() with a
// parse back, and keyName() together with parseKeyName(). The rows are the specification: a change
// to the syntax, to an error position or to a key name shows up here.
class TestMacroText : public QObject
{
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void refuses_data();
    void refuses();
    void formatsWhatItParses_data();
    void formatsWhatItParses();
    void keyNames_data();
    void keyNames();
};

void TestMacroText::parses_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QList<MacroStep>>("steps");

    QTest::newRow("empty") << "" << QList<MacroStep>{};
    QTest::newRow("plain text") << "ls -l" << QList<MacroStep>{text("ls -l")};
    // Each line break is an Enter, the last one too, so text that ends without one leaves its last
    // command typed but not sent.
    QTest::newRow("line break is Enter")
        << "cd /srv\nls\n"
        << QList<MacroStep>{text("cd /srv"), key(Qt::Key_Return), text("ls"), key(Qt::Key_Return)};
    QTest::newRow("CRLF is one Enter")
        << "a\r\nb" << QList<MacroStep>{text("a"), key(Qt::Key_Return), text("b")};
    QTest::newRow("Enter token") << "make{Enter}"
                                 << QList<MacroStep>{text("make"), key(Qt::Key_Return)};
    QTest::newRow("keys between text")
        << "git st{Tab}{Up}{Ctrl+C}x"
        << QList<MacroStep>{text("git st"), key(Qt::Key_Tab), key(Qt::Key_Up),
                            key('C', Qt::ControlModifier), text("x")};
    // Names are matched without regard to case, and a letter with a modifier comes out as its
    // upper-case key code: {ctrl+c} is 'C' with Ctrl.
    QTest::newRow("names in any case, aliases")
        << "{ctrl+c}{ESCAPE}{pgup}{return}{del}"
        << QList<MacroStep>{key('C', Qt::ControlModifier), key(Qt::Key_Escape), key(Qt::Key_PageUp),
                            key(Qt::Key_Return), key(Qt::Key_Delete)};
    // {Alt+x} gives 'X' without adding Shift, and {Shift+Tab} stays Key_Tab with Shift and does
    // not become Key_Backtab.
    QTest::newRow("several modifiers")
        << "{Ctrl+Alt+Shift+Left}{Alt+x}{Shift+Tab}{F12}"
        << QList<MacroStep>{
               key(Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier),
               key('X', Qt::AltModifier), key(Qt::Key_Tab, Qt::ShiftModifier), key(Qt::Key_F12)};
    // A doubled brace stands for one brace of text and doesn't split the step: "${{HOME}} {{}}"
    // becomes "${HOME} {}" within a single text step.
    QTest::newRow("escaped braces")
        << "echo ${{HOME}} {{}}" << QList<MacroStep>{text("echo ${HOME} {}")};
    // A typed tab character stays in the text step; {Tab} is what gives a key step.
    QTest::newRow("a tab character is text") << "a\tb" << QList<MacroStep>{text("a\tb")};
    QTest::newRow("punctuation with Ctrl")
        << "{Ctrl+[}" << QList<MacroStep>{key('[', Qt::ControlModifier)};
}

void TestMacroText::parses()
{
    QFETCH(QString, input);
    QFETCH(QList<MacroStep>, steps);
    const MacroTextParse parsed = parseMacroText(input);
    QVERIFY2(!parsed.error.isError(), qPrintable(parsed.error.toString()));
    QCOMPARE(describe(parsed.steps), describe(steps));
    // The comparison above comes first for its readable message; this one also tells apart keys
    // that share a name, such as Key_Return and Key_Enter.
    QVERIFY(parsed.steps == steps);
}

// Lines and columns count from 1. For a bad name the column is that of the first character after
// the '{': in "ls{Entr}" the brace is column 3 and the error is at 4. For a brace that is never
// closed it is the brace itself, column 6 in "echo {Enter".
void TestMacroText::refuses_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown key") << "ls{Entr}" << 1 << 4 << "unknown key 'Entr'";
    QTest::newRow("on the second line") << "ls\n  {Foo}" << 2 << 4 << "unknown key 'Foo'";
    QTest::newRow("unclosed brace") << "echo {Enter" << 1 << 6 << "a '{' without '}'";
    QTest::newRow("brace closed on the next line") << "{Tab\n}" << 1 << 1 << "a '{' without '}'";
    QTest::newRow("lone closing brace") << "a}b" << 1 << 2 << "a '}' without '{'";
    QTest::newRow("empty braces") << "x{}" << 1 << 3 << "no key named";
    QTest::newRow("unknown modifier") << "{Hyper+C}" << 1 << 2 << "unknown modifier 'Hyper'";
    // The column is where the whole name starts, not where the second Ctrl stands.
    QTest::newRow("modifier twice") << "{Ctrl+Ctrl+C}" << 1 << 2 << "Ctrl given twice";
    QTest::newRow("modifier without key") << "{Ctrl+}" << 1 << 2 << "a modifier without a key";
    QTest::newRow("a letter is text") << "{a}" << 1 << 2 << "'a' is text";
    QTest::newRow("Shift alone with a letter") << "{Shift+a}" << 1 << 2 << "is text";
    QTest::newRow("nested brace") << "{Ctrl{C}" << 1 << 6 << "a '{' inside a key name";
    QTest::newRow("function key out of range") << "{F99}" << 1 << 2 << "unknown key 'F99'";
    QTest::newRow("control character")
        << QStringLiteral("ab\x03") << 1 << 3 << "a control character";
    // Columns count the characters as written, not the text they stand for: "{{x}}" takes 5, the
    // '{' is the 6th and the name starts at 7.
    QTest::newRow("column after an escaped brace")
        << "{{x}}{Nope}" << 1 << 7 << "unknown key 'Nope'";
}

void TestMacroText::refuses()
{
    QFETCH(QString, input);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);
    const MacroTextParse parsed = parseMacroText(input);
    QVERIFY(parsed.error.isError());
    // One error discards all steps, even the valid "ls" before {Entr}, so a caller can't play half
    // a macro.
    QVERIFY(parsed.steps.isEmpty());
    QCOMPARE(parsed.error.line, line);
    QCOMPARE(parsed.error.column, column);
    // The table holds a part of the message that must occur in it, which leaves the wording around
    // it free.
    QVERIFY2(parsed.error.message.contains(message), qPrintable(parsed.error.message));
    QVERIFY(parsed.error.toString().startsWith(
        QStringLiteral("Line %1, column %2: ").arg(line).arg(column)));
}

void TestMacroText::formatsWhatItParses_data()
{
    QTest::addColumn<QList<MacroStep>>("steps");
    QTest::addColumn<QString>("expected");

    // A plain Enter is written as a line break and not as {Enter}, so recorded commands read like
    // a script.
    QTest::newRow("commands") << QList<MacroStep>{text("cd /srv"), key(Qt::Key_Return), text("ls"),
                                                  key(Qt::Key_Return)}
                              << "cd /srv\nls\n";
    // Braces in text are doubled so that they aren't read back as a key. Enter with a modifier
    // can't be a line break and needs its token, {Alt+Enter}.
    QTest::newRow("keys and braces")
        << QList<MacroStep>{text("echo ${HOME}"), key(Qt::Key_Tab), key('C', Qt::ControlModifier),
                            key(Qt::Key_Return, Qt::AltModifier)}
        << "echo ${{HOME}}{Tab}{Ctrl+C}{Alt+Enter}";
    // Ctrl is written before Shift whatever the order of the flags, so equal steps give equal
    // text.
    QTest::newRow("modifier order")
        << QList<MacroStep>{key(Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier)}
        << "{Ctrl+Shift+Up}";
}

void TestMacroText::formatsWhatItParses()
{
    QFETCH(QList<MacroStep>, steps);
    QFETCH(QString, expected);
    QCOMPARE(formatMacroText(steps), expected);
    // Parsing the expected text must lead back to the same steps; otherwise a macro would change
    // on being saved and opened as text.
    const MacroTextParse back = parseMacroText(expected);
    QVERIFY(!back.error.isError());
    QCOMPARE(describe(back.steps), describe(steps));
}

// An empty name means that the key can't be written as a key step: letters alone or with Shift are
// text, and media keys have no name here.
void TestMacroText::keyNames_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("name");

    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << "Enter";
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << 0 << "Enter";
    QTest::newRow("Backtab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "Shift+Tab";
    QTest::newRow("Ctrl+letter") << int(Qt::Key_C) << int(Qt::ControlModifier) << "Ctrl+C";
    // Qt sets KeypadModifier to tell where a key sits; it must neither appear in the name nor
    // prevent one.
    QTest::newRow("keypad flag ignored") << int(Qt::Key_Up) << int(Qt::KeypadModifier) << "Up";
    QTest::newRow("a letter alone has none") << int(Qt::Key_A) << 0 << "";
    QTest::newRow("Shift+letter has none") << int(Qt::Key_A) << int(Qt::ShiftModifier) << "";
    QTest::newRow("a media key has none") << int(Qt::Key_VolumeUp) << 0 << "";
}

void TestMacroText::keyNames()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, name);
    QCOMPARE(keyName(key, Qt::KeyboardModifiers(modifiers)), name);
    if (name.isEmpty())
        return;
    // A name has to be understood by the parser too. QVERIFY leaves the test when there is no
    // result, so the optional is not read while empty.
    const std::optional<MacroKey> back = parseKeyName(name);
    QVERIFY(back);
    // Names are compared, not key codes, because several keys may share a name: Key_Backtab is
    // named "Shift+Tab", which reads back as Key_Tab with Shift.
    QCOMPARE(keyName(back->key, back->modifiers), name);
}

// No widgets are used here, so the guiless main suffices and the test runs without a display.
QTEST_GUILESS_MAIN(TestMacroText)
#include "tst_macrotext.moc"
