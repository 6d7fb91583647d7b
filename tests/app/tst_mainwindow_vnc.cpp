// A VNC tab inside the real main window, against an in-process server: it connects as soon as
// it opens, and the window's own shortcuts go to the remote while the remote screen has the
// keyboard.
#include "ModalHandler.h"
#include "RfbTestServer.h"

#include "app/MainWindow.h"
#include "domain/SessionRepository.h"
#include "editor/SessionEditorDialog.h"
#include "vnc/HostKey.h"
#include "vnc/KeySymMapping.h"
#include "vnc/VncSessionWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using Input = RfbTestServer::InputEvent;

namespace {

// Keeps the order in which the server received the events and drops those that are not keys, so a
// test can compare a whole key sequence with one QCOMPARE.
QList<QPair<quint32, bool>> keysOf(const RfbTestServer &server)
{
    QList<QPair<quint32, bool>> keys;
    for (const Input &event : server.inputEvents())
        if (event.type == Input::Key)
            keys.append({event.keySym, event.down});
    return keys;
}

// The cast gives null when the current tab holds another kind of widget, so the tests check the
// result before they use it. The tab widget itself is not checked and must exist under this object
// name.
VncSessionWidget *currentVncTab(const MainWindow &window)
{
    const auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("workspaceTabs"));
    return qobject_cast<VncSessionWidget *>(tabs->currentWidget());
}

// Polls the log text for up to 5000 ms while events are processed, which lets the client and the
// in-process server make progress. The text is matched literally, so rewording that log line makes
// this time out. The log may be hidden: its text is read all the same.
bool waitForEstablished(const VncSessionWidget *tab)
{
    const auto *log = tab->findChild<QPlainTextEdit *>(QStringLiteral("logView"));
    return QTest::qWaitFor(
        [&] { return log->toPlainText().contains(QStringLiteral("VNC connection established")); },
        5000);
}

// This label takes the keyboard for the remote, so the tests compare focus with it and send their
// keys to it.
QLabel *displayOf(const VncSessionWidget *tab)
{
    return tab->findChild<QLabel *>(QStringLiteral("displayLabel"));
}

// The events are built by hand because QTest::keyClick has no way to set native key values.
// Qt::Key_Control alone does not tell the left key from the right; the native key sym
// kKeySymControlR does.
void tapHostKey(QWidget *target)
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, Qt::Key_Control,
                        type == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier, 105,
                        HostKey::kKeySymControlR, 0);
        // sendEvent delivers at once, so a caller can check the effect as soon as this function
        // returns, without waiting.
        QApplication::sendEvent(target, &event);
    }
}

} // namespace

// Each test function gets its own home directory and server from init(). What two windows share
// within one function is therefore gone for the next one.
class TestMainWindowVnc : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void connectsWhenOpened_data();
    void connectsWhenOpened();
    void windowShortcutsGoToTheRemote();
    void detailsChoiceIsRemembered();

private:
    VncSessionWidget *openQuickConnect(MainWindow &window);
    std::unique_ptr<MainWindow> makeShownWindow();

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<RfbTestServer> server;
};

void TestMainWindowVnc::init()
{
    // HOME changes before a window or a repository is made, so whatever path they derive from it
    // leads into the fresh directory. The variable keeps this value after the test; the next
    // init() overwrites it.
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    qputenv("HOME", QFile::encodeName(home->path()));
    server = std::make_unique<RfbTestServer>(320, 200);
    QVERIFY(server->start());
}

void TestMainWindowVnc::cleanup()
{
    // The server goes before the directory, in the reverse of the order in init().
    server.reset();
    home.reset();
}

// Gives null instead of failing by itself: QVERIFY returns without a value and so cannot be used
// in a function that returns one. Callers must check the pointer. Waiting for activation matters
// because hasFocus() holds only in an active window.
std::unique_ptr<MainWindow> TestMainWindowVnc::makeShownWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->resize(1440, 900);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
}

void TestMainWindowVnc::connectsWhenOpened_data()
{
    // The text selects the branch in connectsWhenOpened(). "editor" is handled by the final else,
    // so a new row without a branch of its own would run the editor steps.
    QTest::addColumn<QString>("from");
    QTest::newRow("quick connect") << "quick connect";
    QTest::newRow("sessions tree") << "tree";
    QTest::newRow("editor") << "editor";
}

void TestMainWindowVnc::connectsWhenOpened()
{
    QFETCH(QString, from);
    const int port = server->port();
    // The profile is stored before the window is built, because the tree is searched right after
    // the window is shown, with no wait for a late item.
    if (from == QLatin1String("tree")) {
        domain::SessionProfile profile;
        profile.id = QStringLiteral("desk");
        profile.name = QStringLiteral("desk");
        profile.kind = domain::SessionKind::Vnc;
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = port;
        profile.folderPath = domain::kRootFolderName;
        domain::SessionRepository store;
        QVERIFY(store.upsert(profile));
    }
    const auto window = makeShownWindow();
    QVERIFY(window);

    if (from == QLatin1String("quick connect")) {
        auto *edit = window->findChild<QLineEdit *>();
        const QList<QLineEdit *> edits = window->findChildren<QLineEdit *>();
        for (QLineEdit *candidate : edits)
            if (candidate->placeholderText() == QStringLiteral("Quick connect..."))
                edit = candidate;
        edit->setText(QStringLiteral("vnc://127.0.0.1:%1").arg(port));
        QTest::keyClick(edit, Qt::Key_Return);
    } else if (from == QLatin1String("tree")) {
        auto *tree = window->findChild<QTreeView *>(QStringLiteral("sessionsTree"));
        QVERIFY(tree);
        // The -1 asks for all hits, and the recursive flag looks inside folders too. The check for
        // one hit then proves that the profile is listed once only.
        const QModelIndexList items = tree->model()->match(
            tree->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("desk"), -1,
            Qt::MatchContains | Qt::MatchRecursive);
        QCOMPARE(items.size(), 1);
        // The signal is emitted directly, so the item need not be expanded or scrolled into view
        // as it would for a real mouse click.
        emit tree->doubleClicked(items.first());
    } else {
        // The handler must be in place before the action that opens the dialog is triggered.
        // wasHandled() is asked right after trigger(), so by then the dialog must have been filled
        // in and accepted.
        const auto editor = ModalHandler::on<SessionEditorDialog>([port](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("vncNameEdit"))
                ->setText(QStringLiteral("desk"));
            dialog->findChild<QLineEdit *>(QStringLiteral("vncServerEdit"))
                ->setText(QStringLiteral("127.0.0.1"));
            dialog->findChild<QSpinBox *>(QStringLiteral("vncPortSpin"))->setValue(port);
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        // The action is found by its exact text, so a changed menu label leaves nothing triggered
        // and the wasHandled() check fails.
        const QList<QAction *> actions = window->findChildren<QAction *>();
        for (QAction *action : actions)
            if (action->text() == QStringLiteral("New VNC Session"))
                action->trigger();
        QVERIFY(editor->wasHandled());
    }

    // No click on Connect: the tab is connecting already, and takes the keyboard once it is.
    VncSessionWidget *tab = currentVncTab(*window);
    QVERIFY(tab);
    QVERIFY(!tab->findChild<QPushButton *>(QStringLiteral("connectButton"))->isEnabled());
    QVERIFY(waitForEstablished(tab));
    // The window's keyboard focus (the window itself may be waiting for activation after the
    // editor closed).
    QVERIFY(QTest::qWaitFor([&] { return window->focusWidget() == displayOf(tab); }, 5000));
    // While the remote has the keyboard, the status bar has to name the key that gives it back.
    // QVERIFY2 prints the actual message on failure.
    QVERIFY2(window->statusBar()->currentMessage().contains(HostKey::name()),
             qPrintable(window->statusBar()->currentMessage()));
}

// Sends the same Ctrl+Q twice: first with the display focused, where it must reach the server and
// leave the window open, then after the host key, where it must close the window.
void TestMainWindowVnc::windowShortcutsGoToTheRemote()
{
    const auto window = makeShownWindow();
    QVERIFY(window);
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("workspaceTabs"));
    const QList<QLineEdit *> edits = window->findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits) {
        if (edit->placeholderText() == QStringLiteral("Quick connect...")) {
            edit->setText(QStringLiteral("vnc://127.0.0.1:%1").arg(server->port()));
            QTest::keyClick(edit, Qt::Key_Return);
        }
    }
    VncSessionWidget *tab = currentVncTab(*window);
    QVERIFY(tab);
    QVERIFY(waitForEstablished(tab));
    QLabel *display = displayOf(tab);
    // hasFocus() also requires the window to be active, which is stricter than the focusWidget()
    // comparison in connectsWhenOpened().
    QVERIFY(QTest::qWaitFor([&] { return display->hasFocus(); }, 5000));

    // Ctrl+Q is the window's Close; here it goes to the remote and the program stays.
    QTest::keyClick(display, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(display, Qt::Key_F2);
    using vnc::kKeySymControlL;
    // keyClick with a modifier also presses and releases the modifier key, so Ctrl+Q gives four
    // events with Control outermost. The letter is the small 'q' because Shift is not down. F2 is
    // written as F1 + 1, since function key syms are consecutive.
    const QList<QPair<quint32, bool>> expected = {{kKeySymControlL, true},
                                                  {'q', true},
                                                  {'q', false},
                                                  {kKeySymControlL, false},
                                                  {vnc::kKeySymF1 + 1, true},
                                                  {vnc::kKeySymF1 + 1, false}};
    // Waits for at least the expected number, not for exactly that many. A surplus event that has
    // already arrived ends the wait and is then caught by the comparison.
    QVERIFY(QTest::qWaitFor([&] { return keysOf(*server).size() >= expected.size(); }, 5000));
    QCOMPARE(keysOf(*server), expected);
    QVERIFY(window->isVisible());
    QCOMPARE(tabs->count(), 2);

    // Given back with the host key, Ctrl+Q is the window's again: it asks about the connected
    // session and quits.
    tapHostKey(display);
    QVERIFY(!display->hasFocus());
    QString question;
    // The handler is set before the shortcut that brings up the question. It copies the text,
    // since the box may be gone when the text is compared. The string is declared before the
    // handler and so outlives it.
    const auto box = ModalHandler::on<QMessageBox>([&](QMessageBox *shown) {
        question = shown->text();
        shown->button(QMessageBox::Yes)->click();
    });
    // Once the display has given up the keyboard there may be no focus widget at all; the key then
    // goes to the window itself.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    QVERIFY(box->wasHandled());
    QCOMPARE(question, QStringLiteral("1 session is connected. Quit and disconnect it?"));
}

// Returns the tab that is current after Return, without waiting for the connection. It is null if
// that tab is not a VNC one.
VncSessionWidget *TestMainWindowVnc::openQuickConnect(MainWindow &window)
{
    const QList<QLineEdit *> edits = window.findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits) {
        if (edit->placeholderText() == QStringLiteral("Quick connect...")) {
            edit->setText(QStringLiteral("vnc://127.0.0.1:%1").arg(server->port()));
            QTest::keyClick(edit, Qt::Key_Return);
        }
    }
    return currentVncTab(window);
}

// Whether the session log shows is the user's choice for every tab, and survives the window.
void TestMainWindowVnc::detailsChoiceIsRemembered()
{
    {
        // The block destroys the first window with its tabs before the next is built, so the later
        // checks can pass only if the choice was kept outside the window.
        const auto window = makeShownWindow();
        QVERIFY(window);
        VncSessionWidget *first = openQuickConnect(*window);
        QVERIFY(first);
        auto *details = first->findChild<QAbstractButton *>(QStringLiteral("detailsButton"));
        QVERIFY(!details->isChecked());
        // isHidden() tells the state of the log view itself. isVisible() would also depend on its
        // parents being shown.
        QVERIFY(first->findChild<QPlainTextEdit *>(QStringLiteral("logView"))->isHidden());
        details->click();
        QVERIFY(first->detailsShown());
        VncSessionWidget *second = openQuickConnect(*window);
        // A different pointer proves that a new tab was opened, so the next check is about a tab
        // whose button was not clicked.
        QVERIFY(second && second != first);
        QVERIFY(second->detailsShown());
    }
    const auto window = makeShownWindow();
    QVERIFY(window);
    VncSessionWidget *tab = openQuickConnect(*window);
    QVERIFY(tab);
    QVERIFY(tab->detailsShown());
    QVERIFY(!tab->findChild<QPlainTextEdit *>(QStringLiteral("logView"))->isHidden());
}
// The test needs a full QApplication because it shows widgets.
QTEST_MAIN(TestMainWindowVnc)
#include "tst_mainwindow_vnc.moc"
