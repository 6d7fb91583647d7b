// Macros in the real window: one recorded in a local terminal tab, reviewed, named and saved;
// the window closed and a new one started, which reads it back; then played into two local
// terminal tabs, whose shells read exactly the keys that were typed.
#include "ModalHandler.h"
#include "app/MacroEditDialog.h"
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <qtermwidget.h>

#include <memory>

namespace {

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

QWidget *displayOf(QTermWidget &terminal)
{
    for (QWidget *part : terminal.findChildren<QWidget *>()) {
        if (QByteArray(part->metaObject()->className()).endsWith("TerminalDisplay"))
            return part;
    }
    return nullptr;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMainWindowMacros : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordSaveReloadPlayIntoTwoTabs();

private:
    // A new local terminal tab of the window, once its shell reads raw input into its file.
    QTermWidget *openLocalTerminal(MainWindow &window);
    QString inputFile(QTermWidget &terminal) const
    {
        return out.filePath(QStringLiteral("in.%1").arg(terminal.getShellPID()));
    }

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
    script.write("#!/bin/sh\nstty raw -echo\nexec cat > \"$MACRO_TEST_OUT/in.$$\"\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    qputenv("SHELL", QFile::encodeName(shell));
    qputenv("MACRO_TEST_OUT", QFile::encodeName(out.path()));
}

QTermWidget *TestMainWindowMacros::openLocalTerminal(MainWindow &window)
{
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("workspaceTabs"));
    for (QPushButton *button : tabs->widget(0)->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Start local terminal")) {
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
    const QByteArray typed = "echo hi\t\x1b[A\x03\r";
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction *start = menuEntry(window, "Macros", "Start Recording");
        QAction *stop = menuEntry(window, "Macros", "Stop Recording");
        QVERIFY(start && stop);
        QVERIFY(!stop->isEnabled());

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

        QWidget *display = displayOf(*terminal);
        QTest::keyClicks(display, QStringLiteral("echo hi"));
        QTest::keyClick(display, Qt::Key_Tab);
        QTest::keyClick(display, Qt::Key_Up);
        QTest::keyClick(display, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(display, Qt::Key_Return);
        QTRY_COMPARE(readFile(inputFile(*terminal)), typed);

        // Stopping shows the recording for review and a name.
        QString shownText;
        const auto review = ModalHandler::on<MacroEditDialog>([&](MacroEditDialog *dialog) {
            shownText = dialog->findChild<QPlainTextEdit *>("macroText")->toPlainText();
            auto *save = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
            const bool refusedWithoutName = !save->isEnabled();
            dialog->findChild<QLineEdit *>("macroName")->setText(QStringLiteral("Greet"));
            if (refusedWithoutName)
                save->click();
        });
        stop->trigger();
        QVERIFY(review->wasHandled());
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
    list->setCurrentRow(0);

    QTermWidget *first = openLocalTerminal(window);
    QTermWidget *second = openLocalTerminal(window);
    QVERIFY(first && second && first != second);

    auto *playMenu = window.findChild<QMenu *>(QStringLiteral("playMacroMenu"));
    QVERIFY(playMenu);
    QAction *intoAll = nullptr;
    for (QAction *action : playMenu->actions()) {
        if (action->text() == QLatin1String("Into All Terminal Tabs"))
            intoAll = action;
    }
    QVERIFY(intoAll);
    intoAll->trigger();
    QTRY_COMPARE(readFile(inputFile(*first)), typed);
    QTRY_COMPARE(readFile(inputFile(*second)), typed);
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Played 'Greet' into 2 terminals"));

    // The button plays into the current tab (the second) only.
    window.findChild<QToolButton *>(QStringLiteral("playMacroButton"))->click();
    QTRY_COMPARE(readFile(inputFile(*second)), typed + typed);
    QTest::qWait(200);
    QCOMPARE(readFile(inputFile(*first)), typed);
}

QTEST_MAIN(TestMainWindowMacros)
#include "tst_mainwindow_macros.moc"
