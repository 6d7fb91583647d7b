// "Type Into All Terminals" in the window, with real local shells: each shell writes its own PID
// to one file, so the file says which tabs ran what was typed once.

#include "TerminalTestSupport.h"
#include "app/BroadcastBar.h"
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <qtermwidget.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kWaitMs = 15000;

QList<qint64> pidsIn(const QString &path)
{
    QFile file(path);
    QList<qint64> pids;
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            pids << line.trimmed().toLongLong();
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

QList<qint64> sorted(QList<qint64> pids)
{
    std::sort(pids.begin(), pids.end());
    return pids;
}

QAction *menuEntry(const MainWindow &window, const QString &menu, const QString &entry)
{
    for (QAction *item : window.menuBar()->actions()) {
        if (item->text() != menu || !item->menu())
            continue;
        for (QAction *action : item->menu()->actions()) {
            if (action->text() == entry)
                return action;
        }
    }
    return nullptr;
}

QTabWidget *workspaceOf(const MainWindow &window)
{
    return window.findChild<QTabWidget *>(QStringLiteral("workspaceTabs"));
}

BroadcastBar *barOf(const QWidget *page)
{
    return page->findChild<BroadcastBar *>(QString(), Qt::FindDirectChildrenOnly);
}

void typeLine(QTermWidget *terminal, const QString &text)
{
    QTest::keyClicks(terminalDisplay(*terminal), text);
    QTest::keyClick(terminalDisplay(*terminal), Qt::Key_Return);
}

} // namespace

class TypeIntoAllTerminalsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entryAndSwitch();
    void typedCommandReachesEveryTerminalTab_data();
    void typedCommandReachesEveryTerminalTab();

private:
    std::unique_ptr<MainWindow> makeWindow();
    // Local terminal tabs opened from the home page, each at its prompt.
    QList<QTermWidget *> openLocalTerminals(MainWindow &window, int count);
    void openVncTab(MainWindow &window);

    QTemporaryDir dir;
};

void TypeIntoAllTerminalsTest::initTestCase()
{
    // A shell without the system's start-up files, with a prompt to wait for.
    const QString shell = dir.filePath(QStringLiteral("test-shell"));
    QFile script(shell);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nPS1='ready> ' exec /bin/bash --norc --noprofile\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    qputenv("SHELL", QFile::encodeName(shell));
}

std::unique_ptr<MainWindow> TypeIntoAllTerminalsTest::makeWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->resize(1440, 900);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
}

QList<QTermWidget *> TypeIntoAllTerminalsTest::openLocalTerminals(MainWindow &window, int count)
{
    QTabWidget *tabs = workspaceOf(window);
    QPushButton *start = nullptr;
    for (QPushButton *button : tabs->widget(0)->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Start local terminal"))
            start = button;
    }
    QList<QTermWidget *> terminals;
    for (int i = 0; start && i < count; ++i) {
        start->click();
        auto *terminal = qobject_cast<QTermWidget *>(tabs->currentWidget());
        if (!terminal)
            return {};
        terminals << terminal;
    }
    for (QTermWidget *terminal : qAsConst(terminals)) {
        if (!QTest::qWaitFor([terminal] { return screenText(*terminal).contains("ready> "); },
                             kWaitMs))
            return {};
    }
    return terminals;
}

void TypeIntoAllTerminalsTest::openVncTab(MainWindow &window)
{
    // Nothing listens there: the tab stays, not connected.
    for (QLineEdit *edit : window.findChildren<QLineEdit *>()) {
        if (edit->placeholderText() == QLatin1String("Quick connect...")) {
            edit->setText(QStringLiteral("vnc://127.0.0.1:1"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
    }
}

void TypeIntoAllTerminalsTest::entryAndSwitch()
{
    const auto window = makeWindow();
    QVERIFY(window);
    QAction *entry =
        menuEntry(*window, QStringLiteral("Macros"), QStringLiteral("Type Into All Terminals"));
    QVERIFY(entry);
    // First in its menu, then a separator before the macros.
    QMenu *menu = nullptr;
    for (QAction *item : window->menuBar()->actions()) {
        if (item->text() == QLatin1String("Macros"))
            menu = item->menu();
    }
    QVERIFY(menu);
    QCOMPARE(menu->actions().value(0), entry);
    QVERIFY(menu->actions().value(1) && menu->actions().value(1)->isSeparator());
    QVERIFY(entry->isCheckable());
    QVERIFY(!entry->isChecked());
    QCOMPARE(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+A")));

    // The sidebar's switch is the same setting.
    auto *switchBox = window->findChild<QWidget *>(QStringLiteral("typeIntoAllSwitch"));
    QVERIFY(switchBox);
    auto *check = switchBox->findChild<QCheckBox *>();
    QVERIFY(check);
    check->click();
    QVERIFY(entry->isChecked());
    entry->trigger();
    QVERIFY(!check->isChecked());
}

void TypeIntoAllTerminalsTest::typedCommandReachesEveryTerminalTab_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("two terminal tabs") << 2;
    QTest::newRow("three terminal tabs") << 3;
}

void TypeIntoAllTerminalsTest::typedCommandReachesEveryTerminalTab()
{
    QFETCH(int, count);

    const auto window = makeWindow();
    QVERIFY(window);
    QList<QTermWidget *> terminals = openLocalTerminals(*window, count);
    QCOMPARE(terminals.size(), count);
    openVncTab(*window);
    QTabWidget *tabs = workspaceOf(*window);
    QCOMPARE(tabs->count(), count + 2);
    QWidget *vncPage = tabs->widget(count + 1);
    QVERIFY(!qobject_cast<QTermWidget *>(vncPage));

    QAction *entry =
        menuEntry(*window, QStringLiteral("Macros"), QStringLiteral("Type Into All Terminals"));
    // The key turns it on from inside a terminal, which leaves Ctrl+Shift keys to the window.
    tabs->setCurrentWidget(terminals.first());
    terminals.first()->setFocus();
    QTest::keyClick(terminalDisplay(*terminals.first()), Qt::Key_A,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(entry->isChecked());

    const QString expectedText = QStringLiteral("Typing into %1 terminals").arg(count);
    for (QTermWidget *terminal : qAsConst(terminals)) {
        BroadcastBar *bar = barOf(terminal);
        QVERIFY(bar);
        QCOMPARE(bar->text(), expectedText);
    }
    QVERIFY(!vncPage->findChild<BroadcastBar *>());
    // Above the terminal, not over its first line.
    QTRY_VERIFY(barOf(terminals.first())->geometry().bottom() <
                terminalDisplay(*terminals.first())->geometry().top());

    const QString file = dir.filePath(QStringLiteral("tabs-%1.pids").arg(count));
    typeLine(terminals.last(), QStringLiteral("echo $$ >> %1").arg(file));
    QList<qint64> all;
    for (QTermWidget *terminal : qAsConst(terminals))
        all << terminal->getShellPID();
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(file), sorted(all), kWaitMs);

    // The first tab left out: it gets nothing, and says where typing goes without it.
    QToolButton *exclude = nullptr;
    for (QToolButton *button : barOf(terminals.first())->findChildren<QToolButton *>()) {
        if (button->text() == QLatin1String("Exclude this tab"))
            exclude = button;
    }
    QVERIFY(exclude);
    exclude->click();
    QCOMPARE(barOf(terminals.first())->text(),
             count - 1 == 1
                 ? QStringLiteral("This tab is left out: typing goes to 1 other terminal")
                 : QStringLiteral("This tab is left out: typing goes to %1 other terminals")
                       .arg(count - 1));
    QCOMPARE(barOf(terminals.last())->text(),
             count - 1 == 1 ? QStringLiteral("Typing into 1 terminal")
                            : QStringLiteral("Typing into %1 terminals").arg(count - 1));
    const QString second = dir.filePath(QStringLiteral("excluded-%1.pids").arg(count));
    typeLine(terminals.last(), QStringLiteral("echo $$ >> %1").arg(second));
    const QList<qint64> reached = sorted(all.mid(1));
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(second), reached, kWaitMs);
    QTest::qWait(300);
    QCOMPARE(pidsIn(second), reached);

    // One click turns it off everywhere.
    QPushButton *turnOff = nullptr;
    for (QPushButton *button : barOf(terminals.last())->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Turn Off"))
            turnOff = button;
    }
    QVERIFY(turnOff);
    turnOff->click();
    QVERIFY(!entry->isChecked());
    for (QTermWidget *terminal : qAsConst(terminals))
        QTRY_VERIFY(!barOf(terminal));
    const QString third = dir.filePath(QStringLiteral("off-%1.pids").arg(count));
    typeLine(terminals.last(), QStringLiteral("echo $$ >> %1").arg(third));
    QTRY_COMPARE_WITH_TIMEOUT(pidsIn(third), QList<qint64>{terminals.last()->getShellPID()},
                              kWaitMs);
}

QTEST_MAIN(TypeIntoAllTerminalsTest)
#include "tst_typeintoallterminals.moc"
