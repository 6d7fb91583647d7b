// Macros in the real window: one recorded in a local terminal tab, reviewed, named and saved;
// the window closed and a new one started, which reads it back; then played into two local
// terminal tabs, whose shells read exactly the keys that were typed.
#include "ModalHandler.h"
#include "SearchPathPrefix.h"
#include "SshdFixture.h"
#include "TerminalTestSupport.h"
#include "app/MacroEditDialog.h"
#include "app/MainWindow.h"
#include "domain/SessionRepository.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <qtermwidget.h>

#include <memory>

namespace {

// Goes through the menu bar's menus and returns the first entry whose text matches exactly, so
// "..." at the end of an entry counts. Null when the menu or the entry is not there.
QAction *menuEntry(const MainWindow &window, const QString &menu, const QString &entry)
{
    for (QAction *top : window.menuBar()->actions()) {
        if (top->text() != menu || !top->menu())
            continue;
        for (QAction *action : top->menu()->actions()) {
            if (action->text() == entry)
                return action;
        }
    }
    return nullptr;
}

// The play menu is found by its object name anywhere in the window, not through the menu bar. A
// window without that menu is treated as one with an empty menu, so the result is null in both
// cases.
QAction *playEntry(const MainWindow &window, const QString &text)
{
    const auto *menu = window.findChild<QMenu *>(QStringLiteral("playMacroMenu"));
    for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A file that cannot be opened reads as empty. That lets QTRY_COMPARE call this repeatedly while a
// shell is still writing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The tests share the capture directory and the macro folder in the home directory. QtTest runs
// the slots in the order of their declaration, and that order matters: the first test expects an
// empty macro list, while the later ones look macros up by name.
class TestMainWindowMacros : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordSaveReloadPlayIntoTwoTabs();
    void playIntoTheTabsOfAFolder();
    void writtenEditedAndDeletedOnTheMacrosPage();

private:
    // A new local terminal tab of the window, once its shell reads raw input into its file.
    QTermWidget *openLocalTerminal(MainWindow &window);
    // The shell script names its file after $$, its own process number, which is the one the
    // terminal reports. For process 4711 that is "in.4711".
    QString inputFile(QTermWidget &terminal) const
    {
        return out.filePath(QStringLiteral("in.%1").arg(terminal.getShellPID()));
    }

    // Removes the directory with all captures when the test object is destroyed.
    QTemporaryDir out;
};

void TestMainWindowMacros::initTestCase()
{
    QVERIFY(out.isValid());
    // Every local shell puts its terminal in raw mode and keeps what it reads in a file of its
    // own, named after its process.
    const QString shell = out.filePath(QStringLiteral("capture-sh"));
    QFile script(shell);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Raw mode comes first and the file is created only with the exec line, so once the file
    // exists the terminal is ready for input. Without raw mode the terminal driver would turn
    // Ctrl+C into a signal, change the carriage return to a newline and hold input back until a
    // line is complete.
    script.write("#!/bin/sh\nstty raw -echo\nexec cat > \"$MACRO_TEST_OUT/in.$$\"\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    // Set before any window exists, as a shell inherits the environment at its start. The script
    // finds its output directory through the second variable.
    qputenv("SHELL", QFile::encodeName(shell));
    qputenv("MACRO_TEST_OUT", QFile::encodeName(out.path()));
}

// Returns the new terminal, or null when no tab opened or its capture file did not appear within
// 10 seconds. Callers may type as soon as they have the pointer, since the file's existence means
// that raw mode is on.
QTermWidget *TestMainWindowMacros::openLocalTerminal(MainWindow &window)
{
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("workspaceTabs"));
    for (QPushButton *button : tabs->widget(0)->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Start local terminal")) {
            // Going to the home page first keeps an earlier terminal from being taken for the new
            // one: if the click opened nothing, the current widget would still be the home page
            // and the cast below gives null.
            tabs->setCurrentIndex(0);
            button->click();
            auto *terminal = qobject_cast<QTermWidget *>(tabs->currentWidget());
            if (terminal &&
                QTest::qWaitFor([&] { return QFile::exists(inputFile(*terminal)); }, 10000))
                return terminal;
        }
    }
    return nullptr;
}

void TestMainWindowMacros::recordSaveReloadPlayIntoTwoTabs()
{
    // The 13 bytes that the keys below send: seven for "echo hi", one for Tab, three for Up
    // (escape, [ and A), one for Ctrl+C and one carriage return for Return.
    const QByteArray typed = "echo hi\t\x1b[A\x03\r";
    {
        // This window lives only in this block. Its end destroys the window, so the one created
        // later can know the macro only from disk.
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction *start = menuEntry(window, "Macros", "Start Recording");
        QAction *stop = menuEntry(window, "Macros", "Stop Recording");
        QVERIFY(start && stop);
        QVERIFY(!stop->isEnabled());
        // An empty list says how to fill it.
        const auto *hint = window.findChild<QLabel *>(QStringLiteral("macrosEmptyHint"));
        QVERIFY(hint && !hint->isHidden());

        // Nothing to record from on the home page.
        start->trigger();
        QVERIFY(stop->isEnabled() == false);

        QTermWidget *terminal = openLocalTerminal(window);
        QVERIFY(terminal);
        start->trigger();
        QVERIFY(stop->isEnabled());
        QVERIFY(!start->isEnabled());
        auto *indicator = window.findChild<QWidget *>(QStringLiteral("macroRecordingIndicator"));
        QVERIFY(indicator && indicator->isVisible());

        // QTest delivers keys to exactly the widget it is given, so they go to the terminal's
        // display and not to the widget around it.
        QWidget *display = terminalDisplay(*terminal);
        QTest::keyClicks(display, QStringLiteral("echo hi"));
        QTest::keyClick(display, Qt::Key_Tab);
        QTest::keyClick(display, Qt::Key_Up);
        QTest::keyClick(display, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(display, Qt::Key_Return);
        // Polls until the shell has received everything, so the recording is not stopped with keys
        // still on their way.
        QTRY_COMPARE(readFile(inputFile(*terminal)), typed);

        // Stopping shows the recording for review and a name.
        QString shownText;
        // Has to be set up before the trigger below: the dialog runs its own event loop inside
        // trigger(), and only the handler's timer can act in there. The returned pointer has to be
        // kept, as destroying the handler stops its timer.
        const auto review = ModalHandler::on<MacroEditDialog>([&](MacroEditDialog *dialog) {
            shownText = dialog->findChild<QPlainTextEdit *>("macroText")->toPlainText();
            auto *save = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
            // Read while the name is still empty, because entering one enables Save.
            const bool refusedWithoutName = !save->isEnabled();
            dialog->findChild<QLineEdit *>("macroName")->setText(QStringLiteral("Greet"));
            if (refusedWithoutName)
                save->click();
        });
        stop->trigger();
        QVERIFY(review->wasHandled());
        // Special keys are shown in braces, and Return becomes a line break.
        QCOMPARE(shownText, QStringLiteral("echo hi{Tab}{Up}{Ctrl+C}\n"));
        QVERIFY(!indicator->isVisible());
        QVERIFY(start->isEnabled());
    }
    const QString file = QDir::homePath() + "/.velmora/userprofile/macros/Greet.json";
    QVERIFY(QFile::exists(file));

    // A new start reads it from its file.
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("macroList"));
    QVERIFY(list);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Greet"));
    QVERIFY(window.findChild<QLabel *>(QStringLiteral("macrosEmptyHint"))->isHidden());
    // The play entries and the play button work on the macro that is current in this list.
    list->setCurrentRow(0);

    // Home is tab 0, so the terminals become tabs 1 and 2, and the second one stays current.
    QTermWidget *first = openLocalTerminal(window);
    QTermWidget *second = openLocalTerminal(window);
    QVERIFY(first && second && first != second);

    QAction *intoAll = playEntry(window, QStringLiteral("Into All Terminal Tabs"));
    QVERIFY(intoAll);
    // Asked first, naming the tabs; No types nothing.
    QString question;
    // Not const, because the same variable takes the handler for the second question below.
    auto ask = ModalHandler::on<QMessageBox>([&](QMessageBox *box) {
        question = box->text();
        box->button(QMessageBox::No)->click();
    });
    intoAll->trigger();
    QVERIFY(ask->wasHandled());
    QVERIFY2(question.startsWith(QLatin1String("Type 'Greet' into 2 terminals?")),
             qPrintable(question));
    ask = ModalHandler::on<QMessageBox>(
        [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    intoAll->trigger();
    QVERIFY(ask->wasHandled());
    // Compared with a single copy, since the question answered with No must have typed nothing.
    QTRY_COMPARE(readFile(inputFile(*first)), typed);
    QTRY_COMPARE(readFile(inputFile(*second)), typed);
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Played 'Greet' into 2 terminals"));

    // The button plays into the current tab (the second) only.
    window.findChild<QToolButton *>(QStringLiteral("playMacroButton"))->click();
    // The second terminal now holds two copies, one from playing into all and one from the button.
    QTRY_COMPARE(readFile(inputFile(*second)), typed + typed);
    // That nothing arrives cannot be polled for, so stray input gets 200 ms to show up before the
    // first terminal is checked.
    QTest::qWait(200);
    QCOMPARE(readFile(inputFile(*first)), typed);
}

void TestMainWindowMacros::playIntoTheTabsOfAFolder()
{
    // Declared before the window, so the server is destroyed after it and outlives the sessions.
    // Without a working server the test is skipped, not failed.
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    const SearchPathPrefix path(sshd.clientBinDir());
    {
        // The profiles are saved through a store of their own, in a block that ends before the
        // window is created.
        domain::SessionRepository store;
        const QList<QPair<QString, QString>> profiles{
            {QStringLiteral("web1"), QStringLiteral("User sessions/Lab")},
            {QStringLiteral("web2"), QStringLiteral("User sessions/Lab/Web")},
            {QStringLiteral("db1"), QStringLiteral("User sessions/Other")}};
        for (const auto &[name, folder] : profiles) {
            domain::SessionProfile profile;
            profile.id = QStringLiteral("macro-%1").arg(name);
            profile.name = name;
            profile.folderPath = folder;
            profile.host = QStringLiteral("127.0.0.1");
            profile.port = sshd.port();
            profile.auth.username = sshd.userName();
            QVERIFY(store.upsert(profile));
        }
    }
    // Written by hand, as a teammate would.
    const QString macros = QDir::homePath() + "/.velmora/userprofile/macros";
    // Also succeeds when the folder is already there, for example from the test before.
    QVERIFY(QDir().mkpath(macros));
    QFile file(macros + "/mark.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The shell has to work out 6*7, so "mark-42" appears in the output only if the line was run;
    // an echo of the typed line shows the formula instead. The raw string needs its own delimiter
    // because the text contains a bracket followed by a quote.
    file.write(
        R"json({"name": "Mark", "steps": [{"text": "echo mark-$((6*7))"}, {"key": "Enter"}]})json");
    file.close();

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *tree = window.findChild<QTreeView *>(QStringLiteral("sessionsTree"));
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("workspaceTabs"));
    QHash<QString, QString> output;
    for (const QString name : {"web1", "web2", "db1"}) {
        // Asks for all matches instead of the first, so that the size check proves the name stands
        // for one row only.
        const QModelIndexList found =
            tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, name, -1,
                                 Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchWrap);
        QCOMPARE(found.size(), 1);
        // Opens the parent folders and brings the row into view. Without that visualRect() could
        // give an empty rectangle or one outside the viewport, and the click would miss.
        tree->scrollTo(found.first());
        const QPoint at = tree->visualRect(found.first()).center();
        // Through the window, as the platform delivers a double-click.
        QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           window.windowHandle()->mapFromGlobal(tree->viewport()->mapToGlobal(at)));
        // Home, the tabs opened before and the new one: 0 + 2 = 2 in the first round, 2 + 2 = 4 in
        // the third.
        QTRY_COMPARE(tabs->count(), int(output.size()) + 2);
        // In a session tab the terminal is a child of the page, while in a local tab it is the
        // page itself.
        auto *terminal = tabs->currentWidget()->findChild<QTermWidget *>();
        QVERIFY(terminal);
        // Adds the key right away, since the number of keys is what the tab count above is
        // compared with in the next round, even if no output has come yet.
        output.insert(name, QString());
        connect(terminal, &QTermWidget::receivedData, this,
                [&output, name](const QString &text) { output[name] += text; });
    }
    // Joins the texts of all labels in the status bar, so the check does not depend on which of
    // them shows the session count.
    const auto statusText = [&window] {
        QStringList texts;
        for (const QLabel *label : window.statusBar()->findChildren<QLabel *>())
            texts << label->text();
        return texts.join(QLatin1Char('|'));
    };
    // Opening the tabs does not wait for a login, so this does, for up to 30 seconds. The output
    // of web1 is added to the message to help explain a failure.
    QTRY_VERIFY2_WITH_TIMEOUT(statusText().contains(QLatin1String("3 sessions connected")),
                              qPrintable(statusText() + output.value("web1")), 30000);

    auto *list = window.findChild<QListWidget *>(QStringLiteral("macroList"));
    const QList<QListWidgetItem *> mark = list->findItems(QStringLiteral("Mark"), Qt::MatchExactly);
    QCOMPARE(mark.size(), 1);
    list->setCurrentItem(mark.first());
    QStringList offered;
    // Both handlers are set up before the trigger, as the two dialogs come one after the other
    // inside it. Each acts only on its own dialog type, so the second lets the folder choice pass
    // and waits for the question.
    const auto choose = ModalHandler::on<QInputDialog>([&](QInputDialog *dialog) {
        offered = dialog->comboBoxItems();
        dialog->setTextValue(QStringLiteral("User sessions/Lab"));
        dialog->accept();
    });
    const auto confirm = ModalHandler::on<QMessageBox>(
        [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    playEntry(window, QStringLiteral("Into the Tabs of a Folder..."))->trigger();
    QVERIFY(choose->wasHandled());
    QVERIFY(confirm->wasHandled());
    // Parent folders are offered too: "User sessions" is in the list although none of the profiles
    // lies directly in it.
    QCOMPARE(offered, QStringList({"User sessions", "User sessions/Lab", "User sessions/Lab/Web",
                                   "User sessions/Other"}));
    // The folder's sessions and those of its subfolders ran it; the others got nothing.
    QTRY_VERIFY_WITH_TIMEOUT(output.value("web1").contains(QLatin1String("mark-42")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(output.value("web2").contains(QLatin1String("mark-42")), 20000);
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Played 'Mark' into 2 terminals"));
    // Gives input that should not come 300 ms to arrive. The check then looks for "mark" alone, so
    // that even an echo of the typed line would fail it.
    QTest::qWait(300);
    QVERIFY(!output.value("db1").contains(QLatin1String("mark")));
}

void TestMainWindowMacros::writtenEditedAndDeletedOnTheMacrosPage()
{
    const QString macros = QDir::homePath() + "/.velmora/userprofile/macros";
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("macroList"));
    QVERIFY(list);
    // Makes the macro current only if exactly one row has that name, and says whether it did.
    // Without such a row the selection stays as it was, so it can be polled until a macro appears.
    const auto select = [list](const QString &name) {
        const QList<QListWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
        if (found.size() == 1)
            list->setCurrentItem(found.first());
        return found.size() == 1;
    };

    // Written by hand: a typo is shown by its place and cannot be saved.
    QString error;
    bool refused = false;
    auto write = ModalHandler::on<MacroEditDialog>([&](MacroEditDialog *dialog) {
        auto *save = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
        dialog->findChild<QLineEdit *>("macroName")->setText(QStringLiteral("Hand"));
        dialog->findChild<QPlainTextEdit *>("macroText")->setPlainText(QStringLiteral("ls{Entr}"));
        // In "ls{Entr}" the brace is column 3 and the unknown name starts at column 4, which is
        // the place reported. Columns count from 1.
        error = dialog->findChild<QLabel *>("macroError")->text();
        // Has to be read before the corrected text goes in, which enables Save again.
        refused = !save->isEnabled();
        dialog->findChild<QPlainTextEdit *>("macroText")
            ->setPlainText(QStringLiteral("ls -l\n{Ctrl+C}"));
        save->click();
    });
    window.findChild<QPushButton *>(QStringLiteral("newMacroButton"))->click();
    QVERIFY(write->wasHandled());
    QCOMPARE(error, QStringLiteral("Line 1, column 4: unknown key 'Entr'"));
    QVERIFY(refused);
    // Compares parsed values, so the file's spacing and the order of its keys do not matter. The
    // line break in "ls -l\n{Ctrl+C}" is saved as an Enter step between the text and Ctrl+C.
    QCOMPARE(QJsonDocument::fromJson(readFile(macros + "/Hand.json"))
                 .object()
                 .value("steps")
                 .toArray()
                 .toVariantList(),
             QJsonDocument::fromJson(R"([{"text": "ls -l"}, {"key": "Enter"}, {"key": "Ctrl+C"}])")
                 .array()
                 .toVariantList());
    QVERIFY(select(QStringLiteral("Hand")));

    // A teammate's macro shows up by itself.
    {
        // The block closes the file at its end, which writes its content to disk before the wait
        // begins.
        QFile file(macros + "/team.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"name": "Team macro", "steps": [{"text": "uptime"}]})");
    }
    // No reload is asked for here; the window has 5 seconds to notice the new file while the macro
    // polls and lets events run.
    QTRY_VERIFY_WITH_TIMEOUT(
        !list->findItems(QStringLiteral("Team macro"), Qt::MatchExactly).isEmpty(), 5000);

    // Edited here while the teammate changed it there: their version is not written over unasked.
    QVERIFY(select(QStringLiteral("Team macro")));
    const QByteArray theirs = R"({"name": "Team macro", "steps": [{"text": "uptime -p"}]})";
    QString question;
    // The other version is written from inside the open dialog, so it lands after the editor has
    // loaded the old text and before Save.
    const auto edit = ModalHandler::on<MacroEditDialog>([&](MacroEditDialog *dialog) {
        QFile file(macros + "/team.json");
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(theirs);
        // Closed before Save is clicked, so that the window finds the complete new content on
        // disk.
        file.close();
        dialog->findChild<QPlainTextEdit *>("macroText")->setPlainText(QStringLiteral("w\n"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    });
    // Waits for the question that follows Save. While the editor is open this handler ignores it,
    // because it is not a QMessageBox.
    const auto keepTheirs = ModalHandler::on<QMessageBox>([&](QMessageBox *box) {
        question = box->text();
        box->button(QMessageBox::No)->click();
    });
    window.findChild<QPushButton *>(QStringLiteral("editMacroButton"))->click();
    QVERIFY(edit->wasHandled());
    // Polled, so the question may also come after the click on the edit button has returned.
    QTRY_VERIFY(keepTheirs->wasHandled());
    QVERIFY2(question.contains(QLatin1String("changed by someone else")), qPrintable(question));
    // After No the file has to match the other version byte for byte, without the "w" typed in the
    // editor.
    QCOMPARE(readFile(macros + "/team.json"), theirs);

    // Deleted after a question, once the list shows their version.
    QTRY_VERIFY_WITH_TIMEOUT(select(QStringLiteral("Team macro")) &&
                                 list->currentItem()->toolTip() == QLatin1String("uptime -p"),
                             5000);
    // Delete works on the current row, which the wait above has just set to the team macro.
    const auto yes = ModalHandler::on<QMessageBox>(
        [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    window.findChild<QPushButton *>(QStringLiteral("deleteMacroButton"))->click();
    QVERIFY(yes->wasHandled());
    // Checked without waiting: file and row have to be gone by the time the click returns.
    QVERIFY(!QFile::exists(macros + "/team.json"));
    QVERIFY(list->findItems(QStringLiteral("Team macro"), Qt::MatchExactly).isEmpty());
}

// Supplies main() with a QApplication and runs the slots. As the class with Q_OBJECT is declared
// in a source file, its moc output has to be included at the end.
QTEST_MAIN(TestMainWindowMacros)
#include "tst_mainwindow_macros.moc"
