// Typing into several terminals at once, with real shells: each shell writes its own PID to one
// file, so the file says which shells ran what was typed once.

#include "ModalHandler.h"
#include "TerminalTestSupport.h"
#include "terminal/TerminalBroadcast.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <qtermwidget.h>

#include <memory>

namespace {

// Upper bound in milliseconds for a single wait. The waits poll and go on as soon as their
// condition holds, so a passing run seldom needs it in full.
constexpr int kWaitMs = 15000;

// Shells side by side in one shown window, each at its prompt.
class Shells
{
public:
    explicit Shells(int count)
    {
        auto *layout = new QVBoxLayout(&window);
        for (int i = 0; i < count; ++i) {
            // The 0 keeps the shell from starting in the constructor, so that program, arguments
            // and environment can be set first. The window is the parent and owns the terminal.
            auto *terminal = new QTermWidget(0, &window);
            terminal->setShellProgram(QStringLiteral("/bin/bash"));
            // Without start-up files nothing replaces the PS1 set below, which waitForPrompts()
            // looks for on the screen.
            terminal->setArgs({QStringLiteral("--norc"), QStringLiteral("--noprofile")});
            terminal->setEnvironment({QStringLiteral("PS1=ready> ")});
            layout->addWidget(terminal);
            terminals << terminal;
        }
        window.resize(700, 200 * count);
        window.show();
        for (QTermWidget *terminal : qAsConst(terminals))
            terminal->startShellProgram();
    }

    // Waits for the terminals one after another, each with its own kWaitMs. Returns false at the
    // first one that shows no prompt in time. Keys typed before the prompt could reach a shell
    // that is not reading lines yet, so the tests call this first.
    bool waitForPrompts()
    {
        for (QTermWidget *terminal : qAsConst(terminals)) {
            if (!QTest::qWaitFor([terminal] { return screenText(*terminal).contains("ready> "); },
                                 kWaitMs))
                return false;
        }
        return true;
    }

    // PIDs in the order of the terminals, so that index i here is the shell of terminals.at(i).
    QList<qint64> pids() const
    {
        QList<qint64> result;
        for (QTermWidget *terminal : terminals)
            result << terminal->getShellPID();
        return result;
    }

    QWidget window;
    // Plain pointers to children of the window. Whoever deletes a terminal early must also take it
    // out of this list, as closedTerminalLeavesTheGroup() does.
    QList<QTermWidget *> terminals;
};

// The shells append to the file in no fixed order, so expected PIDs are put in ascending order
// before they are compared.
QList<qint64> sorted(QList<qint64> pids)
{
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The keys go straight to the display widget inside the terminal, as a user's typing would, and
// not through a call that sends text to the shell.
void type(QTermWidget *terminal, const QString &text)
{
    QTest::keyClicks(terminalDisplay(*terminal), text);
}

void press(QTermWidget *terminal, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(terminalDisplay(*terminal), key, modifiers);
}

// A file of its own per data row, its name free of blanks.
QString rowFile(const QTemporaryDir &dir, const char *suffix)
{
    // The path goes unquoted into a shell command, where a blank would end the file name. The row
    // "two terminals" gives two-terminals.pids.
    return dir.filePath(
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), '-') +
        QLatin1String(suffix));
}

// Each shell expands $$ for itself, and >> appends. A shell that runs the line twice therefore
// leaves its PID twice, which is how double delivery shows.
QString writePidCommand(const QString &path)
{
    return QStringLiteral("echo $$ >> %1").arg(path);
}

} // namespace

class TerminalBroadcastTest : public QObject
{
    Q_OBJECT

private slots:
    void typedCommandRunsInEveryShell_data();
    void typedCommandRunsInEveryShell();
    void specialKeysReachEveryShell();
    void multiLinePasteAsksOnce_data();
    void multiLinePasteAsksOnce();
    void pasteIsBracketedOnlyWhereAsked();
    void groupsSharingTerminalsDeliverOnce();
    void closedTerminalLeavesTheGroup();

private:
    // One directory for all the tests of this class, so each test and data row needs a file name
    // of its own.
    QTemporaryDir dir;
};

// The text is typed into terminal 0 in each row. "reached" lists the indexes of the terminals
// whose shells must run it, so it contains 0 throughout.
void TerminalBroadcastTest::typedCommandRunsInEveryShell_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("excludedIndex"); // -1: none
    QTest::addColumn<QList<int>>("reached");

    QTest::newRow("two terminals") << 2 << true << -1 << QList<int>{0, 1};
    QTest::newRow("three terminals") << 3 << true << -1 << QList<int>{0, 1, 2};
    QTest::newRow("three, one excluded") << 3 << true << 2 << QList<int>{0, 1};
    QTest::newRow("three, typing into one") << 3 << false << -1 << QList<int>{0};
    // An excluded terminal types for itself alone.
    QTest::newRow("typing in the excluded one") << 3 << true << 0 << QList<int>{0};
}

void TerminalBroadcastTest::typedCommandRunsInEveryShell()
{
    QFETCH(int, count);
    QFETCH(bool, enabled);
    QFETCH(int, excludedIndex);
    QFETCH(QList<int>, reached);

    Shells shells(count);
    QVERIFY(shells.waitForPrompts());
    TerminalBroadcast broadcast;
    broadcast.setTerminals(shells.terminals);
    broadcast.setEnabled(enabled);
    if (excludedIndex >= 0)
        broadcast.setExcluded(shells.terminals.at(excludedIndex), true);
    // The count is about membership, not about the switch: the row with enabled false still
    // expects 3. Excluding one of three gives 2.
    QCOMPARE(broadcast.reachCount(), excludedIndex >= 0 ? count - 1 : count);

    const QString file = rowFile(dir, ".pids");
    type(shells.terminals.first(), writePidCommand(file));
    press(shells.terminals.first(), Qt::Key_Return);

    QList<qint64> expected;
    // Turns indexes into PIDs: {0, 1} becomes the PIDs of the first two shells.
    for (int index : reached)
        expected << shells.pids().at(index);
    expected = sorted(expected);
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(file), expected, kWaitMs);
    // Nothing more on its way to the others.
    QTest::qWait(300);
    // The wait above ends at the first match, so a line delivered wrongly but late would go unseen
    // without this second look.
    QCOMPARE(pidsIn(file), expected);
}

void TerminalBroadcastTest::specialKeysReachEveryShell()
{
    Shells shells(3);
    QVERIFY(shells.waitForPrompts());
    TerminalBroadcast broadcast;
    broadcast.setTerminals(shells.terminals);
    broadcast.setEnabled(true);
    // The middle terminal, so that delivery has to work both to the one before it and to the one
    // after it.
    QTermWidget *source = shells.terminals.at(1);

    const QString file = dir.filePath(QStringLiteral("special.pids"));
    type(source, writePidCommand(file));
    press(source, Qt::Key_Return);
    // All three shells must have run the line before the next one is typed, as the Up keys below
    // count on it being in each history.
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(file).size(), 3, kWaitMs);

    // Ctrl+C ends what runs in each shell; Up goes back in each shell's own history, in the
    // cursor-key mode its line editor set.
    type(source, QStringLiteral("sleep 60"));
    press(source, Qt::Key_Return);
    // Gives sleep time to start, so that Ctrl+C interrupts a running program and not an empty
    // prompt.
    QTest::qWait(200);
    press(source, Qt::Key_C, Qt::ControlModifier);
    // The first Up recalls "sleep 60", the second the echo line before it, which Return then runs
    // again.
    press(source, Qt::Key_Up);
    press(source, Qt::Key_Up);
    press(source, Qt::Key_Return);

    // Each shell has now written twice: PIDs 10, 11, 12 must read 10, 10, 11, 11, 12, 12.
    const QList<qint64> pids = sorted(shells.pids());
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(file), sorted(pids + pids), kWaitMs);
}

void TerminalBroadcastTest::multiLinePasteAsksOnce_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TerminalBroadcastTest::multiLinePasteAsksOnce()
{
    QFETCH(bool, accept);

    Shells shells(3);
    QVERIFY(shells.waitForPrompts());
    TerminalBroadcast broadcast;
    broadcast.setTerminals(shells.terminals);
    broadcast.setEnabled(true);
    QTermWidget *source = shells.terminals.first();

    const QString file = rowFile(dir, ".paste");
    // Two commands in one paste. When it is accepted, each of the three shells writes its PID
    // twice, six lines in all.
    QApplication::clipboard()->setText(writePidCommand(file) + "\n" + writePidCommand(file) + "\n");
    // The terminal pasted into asks, before the text goes to any of them.
    int questions = 0;
    // Set up before the paste, because the question may open inside pasteClipboard() and wait
    // there for an answer.
    const auto answer = ModalHandler::on<QMessageBox>([&](QMessageBox *box) {
        ++questions;
        box->button(accept ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    source->pasteClipboard();
    QTRY_VERIFY_WITH_TIMEOUT(answer->wasHandled(), kWaitMs);
    // A second question would come from here on.
    const auto second = ModalHandler::on<QMessageBox>([&](QMessageBox *box) {
        ++questions;
        box->button(QMessageBox::No)->click();
    });
    // A line editor in bracketed-paste mode waits for Enter; the others run it at once.
    press(source, Qt::Key_Return);

    const QList<qint64> pids = shells.pids();
    // After No the file must stay empty. That holds from the start, so the wait of 300 ms and the
    // second comparison below do the real checking in this row.
    const QList<qint64> expected = accept ? sorted(pids + pids) : QList<qint64>{};
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(file), expected, kWaitMs);
    QTest::qWait(300);
    QCOMPARE(pidsIn(file), expected);
    QCOMPARE(questions, 1);
}

void TerminalBroadcastTest::pasteIsBracketedOnlyWhereAsked()
{
    // The source's line editor asks for bracketed pastes; cat in the other terminal does not,
    // and must get the text alone.
    Shells shells(2);
    QVERIFY(shells.waitForPrompts());
    QTermWidget *source = shells.terminals.at(0);
    QTermWidget *receiver = shells.terminals.at(1);
    const QString out = dir.filePath(QStringLiteral("pasted.txt"));
    // exec puts cat in the shell's place. The redirection creates the file before cat runs, so its
    // existence tells that the command line was taken.
    type(receiver, QStringLiteral("exec cat > %1").arg(out));
    press(receiver, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), kWaitMs);

    // The group is made only now. Earlier, the exec line would have gone to the source as well and
    // replaced its shell too.
    TerminalBroadcast broadcast;
    broadcast.setTerminals(shells.terminals);
    broadcast.setEnabled(true);
    QApplication::clipboard()->setText(QStringLiteral("first line\nsecond line\n"));
    const auto answer = ModalHandler::on<QMessageBox>(
        [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    source->pasteClipboard();
    QTRY_VERIFY_WITH_TIMEOUT(answer->wasHandled(), kWaitMs);

    // Off before Ctrl+D, so that the key goes to cat alone and does not reach the source's shell.
    broadcast.setEnabled(false);
    press(receiver, Qt::Key_D, Qt::ControlModifier);
    // The size can be above zero with only the first line written, so the full text is waited for
    // separately below.
    QTRY_VERIFY_WITH_TIMEOUT(!screenText(*receiver).isEmpty() && QFile(out).size() > 0 &&
                                 receiver->getShellPID() > 0,
                             kWaitMs);
    // Opens the file anew on each call, so that the polling comparison sees what cat has written
    // since. Bracket sequences passed on by mistake would show up in these bytes.
    const auto contents = [&out] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The terminal drops the paste's last line break; cat's line ends at Ctrl+D.
    QTRY_COMPARE_WITH_TIMEOUT(contents(), QByteArray("first line\nsecond line"), kWaitMs);
}

void TerminalBroadcastTest::groupsSharingTerminalsDeliverOnce()
{
    // A grid of its own inside the window's group: both hold the first two terminals.
    Shells shells(3);
    QVERIFY(shells.waitForPrompts());
    TerminalBroadcast window;
    window.setTerminals(shells.terminals);
    window.setEnabled(true);
    TerminalBroadcast grid;
    grid.setTerminals({shells.terminals.at(0), shells.terminals.at(1)});
    grid.setEnabled(true);

    const QString file = dir.filePath(QStringLiteral("once.pids"));
    type(shells.terminals.first(), writePidCommand(file));
    press(shells.terminals.first(), Qt::Key_Return);
    // The second terminal is in both groups with the first. If each group delivered on its own,
    // its PID would appear twice and the file would hold four lines, not three.
    const QList<qint64> expected = sorted(shells.pids());
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(file), expected, kWaitMs);
    QTest::qWait(300);
    QCOMPARE(pidsIn(file), expected);

    // With the window's group off, the grid's still carries between its own two.
    window.setEnabled(false);
    // A new file, so that the lines written through the window's group do not count here. The
    // third shell must be absent from it.
    const QString second = dir.filePath(QStringLiteral("grid.pids"));
    type(shells.terminals.first(), writePidCommand(second));
    press(shells.terminals.first(), Qt::Key_Return);
    const QList<qint64> inGrid = sorted({shells.pids().at(0), shells.pids().at(1)});
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(second), inGrid, kWaitMs);
    QTest::qWait(300);
    QCOMPARE(pidsIn(second), inGrid);
}

void TerminalBroadcastTest::closedTerminalLeavesTheGroup()
{
    Shells shells(2);
    QVERIFY(shells.waitForPrompts());
    TerminalBroadcast broadcast;
    broadcast.setTerminals(shells.terminals);
    broadcast.setEnabled(true);
    QCOMPARE(broadcast.reachCount(), 2);
    // Taken from the list before it is deleted, so that the list keeps no dangling pointer. The
    // group is not told: it has to notice the deletion by itself.
    delete shells.terminals.takeLast();
    QCOMPARE(broadcast.reachCount(), 1);
    QCOMPARE(broadcast.terminals(), shells.terminals);

    const QString file = dir.filePath(QStringLiteral("closed.pids"));
    type(shells.terminals.first(), writePidCommand(file));
    press(shells.terminals.first(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(file), shells.pids(), kWaitMs);
}

QTEST_MAIN(TerminalBroadcastTest)
#include "tst_terminalbroadcast.moc"
