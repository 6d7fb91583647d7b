// Recording from and playing into real terminals: a shell in a pseudo-terminal of its own, whose
// terminal is put in raw mode where the test reads exactly what the keys became.
#include "macros/MacroKeys.h"
#include "macros/MacroPlayer.h"
#include "macros/MacroRecorder.h"
#include "macros/MacroText.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <qtermwidget.h>

#include <memory>

using namespace macros;

namespace {

// The display is found by its class name because the test has no header for its type; matching the
// end of the name lets it carry a namespace in front. Key events are sent to this child, not to
// the QTermWidget around it. The result is null when no child matches.
QWidget *displayOf(QTermWidget &terminal)
{
    for (QWidget *part : terminal.findChildren<QWidget *>()) {
        if (QByteArray(part->metaObject()->className()).endsWith("TerminalDisplay"))
            return part;
    }
    return nullptr;
}

// A terminal running the shell script; shown, and ready once the script said READY.
std::unique_ptr<QTermWidget> startTerminal(const QString &script)
{
    // The argument 0 keeps the shell from starting in the constructor, so that the program, its
    // arguments and the listener below are in place before startShellProgram().
    auto terminal = std::make_unique<QTermWidget>(0);
    terminal->setShellProgram(QStringLiteral("/bin/sh"));
    terminal->setArgs({QStringLiteral("-c"), script});
    terminal->resize(640, 400);
    terminal->show();
    QString output;
    // Connected before the shell starts, so READY cannot slip by, and appended, because the word
    // may arrive split over several signals.
    QObject::connect(terminal.get(), &QTermWidget::receivedData,
                     [&output](const QString &text) { output += text; });
    terminal->startShellProgram();
    // After 10 seconds without READY the caller gets null, which the tests check with QVERIFY
    // before they use the terminal.
    if (!QTest::qWaitFor([&] { return output.contains(QLatin1String("READY")); }, 10000))
        return nullptr;
    // The lambda holds a reference to the local output, so it has to be cut off before this
    // function returns while the terminal lives on.
    QObject::disconnect(terminal.get(), &QTermWidget::receivedData, nullptr, nullptr);
    return terminal;
}

// Everything typed into the terminal lands in the file, byte for byte.
QString captureScript(const QString &file)
{
    // The order matters: READY is printed after stty, so a test that has seen it knows that raw
    // mode is on. Without raw mode the line discipline would hold bytes back until a line ends,
    // turn \r into \n and make a signal of 0x03. The path stands in single quotes and must not
    // contain one itself.
    return QStringLiteral("stty raw -echo; printf READY; exec cat > '%1'").arg(file);
}

// Polls the file until it holds at least size bytes, or for 5 seconds, and returns what was read
// last. That may be less than size after a timeout, or more if further bytes had already come.
QByteArray waitForBytes(const QString &path, qsizetype size)
{
    QByteArray content;
    const bool arrived = QTest::qWaitFor(
        [&] {
            QFile file(path);
            // The shell creates the file after it has printed READY, so a file that can't be
            // opened yet counts as empty and is tried again.
            content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return content.size() >= size;
        },
        5000);
    Q_UNUSED(arrived); // the caller compares what came
    return content;
}

// Writes steps as one line, such as "text(ls) key(Enter)", so that a failed QCOMPARE shows both
// sequences in readable form.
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

// Checks macro recording and playing at two levels. The two table-driven tests call the key
// translation and the prompt detection directly, with no terminal. The others start a shell
// through startTerminal(), then either type into its display while a MacroRecorder runs or play
// parsed steps into it. Most of these compare the bytes that cat wrote to a file in a temporary
// directory, and the recording tests also compare the recorded steps.
class TestMacroTerminal : public QObject
{
    Q_OBJECT

private slots:
    void stepsOfKeyEvents_data();
    void stepsOfKeyEvents();
    void secretPrompts_data();
    void secretPrompts();
    void recordsWhatReachesTheDisplay();
    void secretsAreNotRecorded();
    void dialogKeysAreNotRecorded();
    void pastedTextIsRecorded();
    void playsTheTerminalSequences();
    void cursorKeysFollowTheTerminalMode();
};

// Each row is a key event as Qt delivers it, with the steps expected from it in the form
// describe() gives. An empty last column means that the event must leave no step.
void TestMacroTerminal::stepsOfKeyEvents_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("steps");

    QTest::newRow("letter") << int(Qt::Key_A) << 0 << "a"
                            << "text(a)";
    QTest::newRow("capital") << int(Qt::Key_A) << int(Qt::ShiftModifier) << "A"
                             << "text(A)";
    QTest::newRow("space") << int(Qt::Key_Space) << 0 << " "
                           << "text( )";
    QTest::newRow("keypad digit") << int(Qt::Key_5) << int(Qt::KeypadModifier) << "5"
                                  << "text(5)";
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << "\r"
                           << "key(Enter)";
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r"
                                  << "key(Enter)";
    QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << "\t"
                         << "key(Tab)";
    // Qt reports Shift+Tab as Key_Backtab, a key code of its own, yet it has to be recorded under
    // the name the user knows.
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << ""
                               << "key(Shift+Tab)";
    // The event carries the control character 0x03 as its text; the step must be the named key and
    // not that character.
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << "\x03"
                            << "key(Ctrl+C)";
    // The text is a plain "b", so the Alt modifier has to decide that this is a key, or playing it
    // back would lose the Alt.
    QTest::newRow("Alt+b") << int(Qt::Key_B) << int(Qt::AltModifier) << "b"
                           << "key(Alt+B)";
    QTest::newRow("Up") << int(Qt::Key_Up) << 0 << ""
                        << "key(Up)";
    QTest::newRow("modifier alone") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << ""
                                    << "";
    QTest::newRow("media key") << int(Qt::Key_VolumeUp) << 0 << ""
                               << "";
    // A paste comes as an event with key 0 and the whole text. The bracketed paste markers
    // ESC[200~ and ESC[201~ are dropped, and the \r between the lines becomes an Enter step of its
    // own.
    QTest::newRow("paste") << 0 << 0 << "\x1b[200~ls -l\rdf\x1b[201~"
                           << "text(ls -l) key(Enter) text(df)";
}

void TestMacroTerminal::stepsOfKeyEvents()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, steps);
    const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QCOMPARE(describe(stepsForKeyEvent(event)), steps);
}

void TestMacroTerminal::secretPrompts_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("secret");

    QTest::newRow("sudo") << "$ sudo -i\r\n[sudo] password for kim: " << true;
    QTest::newRow("ssh") << "kim@db1's password: " << true;
    QTest::newRow("passphrase") << "Enter passphrase for key '/home/kim/.ssh/id_ed25519': " << true;
    // The colour sequences stand before and after the word, and the output ends in a reset, not in
    // the colon; the prompt must be recognised all the same.
    QTest::newRow("coloured") << "\x1b[1;31mPassword:\x1b[0m " << true;
    QTest::newRow("after a carriage return") << "Connecting...\rPassword: " << true;
    // The line break after the prompt makes "$ " the last line, so an answered prompt no longer
    // counts, although its words are still in the output.
    QTest::newRow("answered") << "Password: \r\n$ " << false;
    QTest::newRow("a prompt") << "kim@db1:~$ " << false;
    QTest::newRow("the word in a command") << "$ passwd --help" << false;
}

void TestMacroTerminal::secretPrompts()
{
    QFETCH(QString, output);
    QFETCH(bool, secret);
    QCOMPARE(looksLikeSecretPrompt(lastOutputLine(output)), secret);
}

void TestMacroTerminal::recordsWhatReachesTheDisplay()
{
    QTemporaryDir dir;
    const auto terminal = startTerminal(captureScript(dir.filePath("typed")));
    QVERIFY(terminal);
    QWidget *display = displayOf(*terminal);
    QVERIFY(display);

    MacroRecorder recorder;
    QVERIFY(recorder.start(terminal.get()));
    // A recorder that is already running refuses a second start, and the recording under way goes
    // on, as the steps below show.
    QVERIFY(!recorder.start(terminal.get()));
    // keyClicks sends one event per character; the recorder has to join them into the single step
    // text(ls -l).
    QTest::keyClicks(display, QStringLiteral("ls -l"));
    QTest::keyClick(display, Qt::Key_Tab);
    QTest::keyClick(display, Qt::Key_Up);
    QTest::keyClick(display, Qt::Key_Backspace);
    QTest::keyClick(display, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(display, Qt::Key_Return);
    const QList<MacroStep> steps = recorder.stop();
    QCOMPARE(describe(steps),
             QStringLiteral("text(ls -l) key(Tab) key(Up) key(Backspace) key(Ctrl+C) key(Enter)"));
    QCOMPARE(formatMacroText(steps), QStringLiteral("ls -l{Tab}{Up}{Backspace}{Ctrl+C}\n"));
    // The keys went to the terminal as ever.
    QCOMPARE(waitForBytes(dir.filePath("typed"), 11), QByteArray("ls -l\t\x1b[A\x08\x03\r"));

    // Stopped: nothing more is recorded.
    QTest::keyClicks(display, QStringLiteral("x"));
    // steps() still returns the recording after stop(), and the x typed since then must not have
    // been added to it.
    QVERIFY(recorder.steps() == steps);
}

void TestMacroTerminal::secretsAreNotRecorded()
{
    // A local password prompt (line mode without echo), then a remote-style one in raw mode that
    // only its words give away.
    QTemporaryDir dir;
    // The script goes through three states: a line read without echo, a line read with echo, then
    // raw mode with a password prompt, where cat takes the rest. READY is printed before the first
    // stty, so it doesn't tell that echo is off yet.
    const auto terminal = startTerminal(
        QStringLiteral(
            "printf READY; stty -echo; read secret; stty echo; printf 'got\\n'; read plain; "
            "stty raw -echo; printf 'Password: '; exec cat > '%1'")
            .arg(dir.filePath("raw")));
    QVERIFY(terminal);
    QWidget *display = displayOf(*terminal);
    MacroRecorder recorder;
    QVERIFY(recorder.start(terminal.get()));
    // Wait until the shell reads without echo.
    QTest::qWait(300);
    QTest::keyClicks(display, QStringLiteral("hunter2"));
    QTest::keyClick(display, Qt::Key_Return);
    // Time for the shell to turn echo on again; typed too early, "plain" would be taken for part
    // of the secret.
    QTest::qWait(300);
    QTest::keyClicks(display, QStringLiteral("plain"));
    QTest::keyClick(display, Qt::Key_Return);
    // The prompt must have reached the terminal before the next key, since its words are the sole
    // sign of a secret here.
    QTest::qWait(300);
    QTest::keyClicks(display, QStringLiteral("s3cret"));
    QTest::keyClick(display, Qt::Key_Return);
    // The raw prompt was answered; what follows is typed in the open again.
    QTest::keyClicks(display, QStringLiteral("ok"));
    // Withholding keys from the recording must not keep them from the program: 6 letters, Enter
    // and "ok" make 9 bytes.
    QCOMPARE(waitForBytes(dir.filePath("raw"), 9), QByteArray("s3cret\rok"));
    const QList<MacroStep> steps = recorder.stop();
    // "ok" is recorded although the terminal is still raw and without echo, so missing echo alone
    // must not count as a secret in raw mode. The Enter that ends a secret is left out along with
    // it.
    QCOMPARE(describe(steps), QStringLiteral("text(plain) key(Enter) text(ok)"));
    // hunter2 and s3cret, each with its Enter.
    QCOMPARE(recorder.withheldKeyCount(), 15);
}

void TestMacroTerminal::dialogKeysAreNotRecorded()
{
    QTemporaryDir dir;
    const auto terminal = startTerminal(captureScript(dir.filePath("typed")));
    QVERIFY(terminal);
    MacroRecorder recorder;
    QVERIFY(recorder.start(terminal.get()));
    QTest::keyClicks(displayOf(*terminal), QStringLiteral("a"));

    // A password dialog over the terminal, as ssh's questions come.
    QDialog dialog(terminal.get());
    // The dialog is a child of the terminal, so a recorder that took keys from all the terminal's
    // descendants would catch this field too. Being on the stack and declared after the terminal,
    // the dialog is destroyed first, and its parent never tries to delete it.
    auto *field = new QLineEdit(&dialog);
    field->setEchoMode(QLineEdit::Password);
    (new QVBoxLayout(&dialog))->addWidget(field);
    dialog.show();
    QTest::keyClicks(field, QStringLiteral("topsecret"));
    QTest::keyClick(field, Qt::Key_Return);
    // Shows that the keys did arrive in the field, without which the check on the recording would
    // prove nothing.
    QCOMPARE(field->text(), QStringLiteral("topsecret"));

    // Recording goes on after the dialog, and "b" joins the "a" from before it in one text step.
    QTest::keyClicks(displayOf(*terminal), QStringLiteral("b"));
    QCOMPARE(describe(recorder.stop()), QStringLiteral("text(ab)"));
    // Keys typed elsewhere are not counted as withheld; that count is for keys typed into the
    // terminal at a secret prompt.
    QCOMPARE(recorder.withheldKeyCount(), 0);
}

void TestMacroTerminal::pastedTextIsRecorded()
{
    QTemporaryDir dir;
    const auto terminal = startTerminal(captureScript(dir.filePath("typed")));
    QVERIFY(terminal);
    MacroRecorder recorder;
    QVERIFY(recorder.start(terminal.get()));
    // The library asks before it pastes lines; that question is not what is tested here.
    terminal->setConfirmMultilinePaste(false);
    // The line break is \n on the clipboard but reaches the program as \r, like Enter: 7 + 1 + 2 =
    // 10 bytes. No paste markers are expected, as the script never turns bracketed paste on.
    QApplication::clipboard()->setText(QStringLiteral("cd /tmp\nls"));
    terminal->pasteClipboard();
    QCOMPARE(waitForBytes(dir.filePath("typed"), 10), QByteArray("cd /tmp\rls"));
    QCOMPARE(describe(recorder.stop()), QStringLiteral("text(cd /tmp) key(Enter) text(ls)"));
}

void TestMacroTerminal::playsTheTerminalSequences()
{
    QTemporaryDir dir;
    const auto terminal = startTerminal(captureScript(dir.filePath("played")));
    QVERIFY(terminal);
    const MacroTextParse parsed = parseMacroText(
        QStringLiteral("echo {{x}}\n{Tab}{Up}{Left}{Ctrl+C}{Ctrl+D}{Alt+x}{Backspace}{Esc}"
                       "{Delete}{Home}{PageUp}{F1}{Ctrl+Space}é"));
    QVERIFY2(!parsed.error.isError(), qPrintable(parsed.error.toString()));
    playSteps(*terminal, parsed.steps);
    // Backspace as the keyboard's gives it with these bindings (see recordsWhatReachesTheDisplay).
    const QByteArray expected = QByteArray("echo {x}\r\t\x1b[A\x1b[D\x03\x04\x1bx\x08\x1b") +
                                "\x1b[3~\x1b[H\x1b[5~\x1bOP" + QByteArray(1, '\0') + "\xc3\xa9";
    const QByteArray received = waitForBytes(dir.filePath("played"), expected.size());
    // Compared as hex, since control characters would be unreadable in a failure message.
    QCOMPARE(received.toHex(' '), expected.toHex(' '));
}

void TestMacroTerminal::cursorKeysFollowTheTerminalMode()
{
    // An editor asks for application cursor keys (DECCKM): {Up} is then ESC O A, as it would be
    // from the keyboard.
    QTemporaryDir dir;
    // The mode switch goes out ahead of READY in the same printf, so waiting for READY covers it
    // too. The doubled backslash leaves \033 for the shell's printf to turn into ESC.
    const auto terminal =
        startTerminal(QStringLiteral("stty raw -echo; printf '\\033[?1hREADY'; exec cat > '%1'")
                          .arg(dir.filePath("played")));
    QVERIFY(terminal);
    playSteps(*terminal, parseMacroText(QStringLiteral("{Up}{Down}")).steps);
    // Without the mode switch {Up} gives ESC [ A, as playsTheTerminalSequences expects.
    QCOMPARE(waitForBytes(dir.filePath("played"), 6), QByteArray("\x1bOA\x1bOB"));
}

// QTEST_MAIN creates a QApplication, which the terminal widgets, the dialog and the clipboard
// need.
QTEST_MAIN(TestMacroTerminal)
#include "tst_macroterminal.moc"
