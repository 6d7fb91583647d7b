/*
 * These tests drive the main window the way a user does, through the quick-connect field, the
 * menus, the home page and the sessions tree, and check which tabs open, what the status bar says
 * and what ends up stored. A test first prepares the stored profiles and environment variables it
 * needs, because the window is built from them, then calls makeWindow() or makeShownWindow().
 * Where an editor dialog may appear, a ModalHandler is set up before the entry is triggered, and
 * wasHandled() afterwards tells whether the dialog came. Results are read from the tabs and the
 * tab strip, from the window's own repository, and from a second store that shows what really
 * reached the disk. Sessions point at loopback ports where nothing listens, so an ssh tab ends
 * soon after it opens.
 */
#include "MainWindowTest.h"
#include "WindowDriving.h"

#include "ModalHandler.h"
#include "editor/SessionEditorDialog.h"
#include "terminal/SshTerminalWidget.h"
#include "vnc/VncSessionWidget.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <qtermwidget.h>

#include <csignal>
#include <sys/resource.h>

using domain::SessionKind;
using domain::SessionProfile;

namespace {

// Used both as the folder path of a profile and as the text of the tree's top item, so the two
// have to stay the same string.
const QString kRoot = QStringLiteral("User sessions");

// A loopback port that nobody listens on: ssh gets "connection refused" at once.
int closedLoopbackPort()
{
    // Port 0 lets the system pick a free port. The server is destroyed on return and gives the
    // port up again, which leaves a number that was free a moment ago.
    QTcpServer server;
    // Without a port of its own the helper still returns a number from the valid range 1 to 65535,
    // so the profile is not turned down for its port.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    return server.serverPort();
}

// Finds a child at any depth by type and object name. Callers use the result without a null check,
// so the name must exist in the dialog with exactly this widget type.
template<typename T> T *named(const QObject *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// "Menu/Entry" from the menu bar, or "Home/Button" on the home page.
void trigger(const MainWindow &window, const QWidget *homePage, const QString &where)
{
    // "Home/New session" gives "Home" and "New session"; any first part other than "Home" is taken
    // as a menu title. Neither part may hold a slash.
    const QStringList parts = where.split(QLatin1Char('/'));
    if (parts.at(0) == QLatin1String("Home")) {
        for (QPushButton *button : homePage->findChildren<QPushButton *>()) {
            // Returning from inside the loop means the failure below is reached only when no
            // button carries the text.
            if (button->text() == parts.at(1))
                return button->click();
        }
        // QFAIL and QVERIFY2 leave only this helper. The calling test goes on, so it needs a check
        // of its own that the click had an effect.
        QFAIL(qPrintable(where));
    }
    QAction *action = menuEntry(window, parts.at(0), parts.at(1));
    QVERIFY2(action, qPrintable(where));
    action->trigger();
}

// Fills in the fields of one page but does not turn to that page. The menu entry that opened the
// editor must already have chosen the kind, or OK would accept a page that was never filled.
void setEditorPage(SessionEditorDialog *dialog, SessionKind kind, const QString &name,
                   const QString &host, int port)
{
    const bool vnc = kind == SessionKind::Vnc;
    named<QLineEdit>(dialog, vnc ? "vncNameEdit" : "sshNameEdit")->setText(name);
    named<QLineEdit>(dialog, vnc ? "vncServerEdit" : "sshHostEdit")->setText(host);
    named<QSpinBox>(dialog, vnc ? "vncPortSpin" : "sshPortSpin")->setValue(port);
}

// Clicks the button instead of calling accept(), so whatever the dialog ties to its OK button runs
// as it would for a user.
void clickOk(SessionEditorDialog *dialog)
{
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

// What the editor showed when it opened.
struct EditorSeen {
    // The start values match none of the expected ones (page 0 or 1, ports 22 and 5900), so a
    // handler that never ran cannot pass for an editor with the right defaults.
    int page = -1;
    QString sshName;
    QString sshUser;
    int sshPort = 0;
    int vncPort = 0;
};

// Reads the fields of both pages, whichever is in front. It has to run before the handler types
// anything, or it would report the test's own input instead of what the editor opened with.
EditorSeen readEditor(const SessionEditorDialog *dialog)
{
    EditorSeen seen;
    seen.page = named<QStackedWidget>(dialog, "pageStack")->currentIndex();
    seen.sshName = named<QLineEdit>(dialog, "sshNameEdit")->text();
    seen.sshUser = named<QLineEdit>(dialog, "sshUserEdit")->text();
    seen.sshPort = named<QSpinBox>(dialog, "sshPortSpin")->value();
    seen.vncPort = named<QSpinBox>(dialog, "vncPortSpin")->value();
    return seen;
}

// A tab that is no ssh terminal gives an empty list, which is what the VNC row of
// launchQuickConnect expects.
QStringList sshArgsOfTab(const QTabWidget *tabs, int index)
{
    const auto *page = qobject_cast<SshTerminalWidget *>(tabs->widget(index));
    return page ? page->buildSshArgs() : QStringList();
}

// Writes the JSON straight to disk without going through a repository. The file is closed when the
// function returns, so its content is complete before a window is built on it. A failed check here
// ends only the helper.
void writeProfileFile(const QString &path, const QJsonObject &document)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(document).toJson());
}

} // namespace

// The title is the typed text without the blanks around it, behind "SSH:" or "VNC:". The arguments
// show how the text was taken apart: the port follows -p, 22 if none was typed, and user@host
// comes last.
void MainWindowTest::launchQuickConnect_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("sshArgs");

    QTest::newRow("user@host:port")
        << "alice@127.0.0.1:2200"
        << "SSH:alice@127.0.0.1:2200" << QStringList{"-tt", "-p", "2200", "--", "alice@127.0.0.1"};
    QTest::newRow("blanks around are trimmed")
        << "  bob@127.0.0.1  "
        << "SSH:bob@127.0.0.1" << QStringList{"-tt", "-p", "22", "--", "bob@127.0.0.1"};
    // The test sets USER to "tester", which becomes the user part of the destination. The title
    // still shows only what was typed.
    QTest::newRow("host alone takes $USER")
        << "127.0.0.1:2201"
        << "SSH:127.0.0.1:2201" << QStringList{"-tt", "-p", "2201", "--", "tester@127.0.0.1"};
    // The brackets are needed only to tell the port from the colons of the address. The title
    // keeps them, while ssh gets the bare address: "[::1]:2202" becomes -p 2202 and tester@::1.
    QTest::newRow("bracketed IPv6 with a port")
        << "[::1]:2202"
        << "SSH:[::1]:2202" << QStringList{"-tt", "-p", "2202", "--", "tester@::1"};
    QTest::newRow("bracketed IPv6 alone")
        << "carol@[::1]"
        << "SSH:carol@[::1]" << QStringList{"-tt", "-p", "22", "--", "carol@::1"};
    // This tab has no ssh arguments at all, so the list stays empty.
    QTest::newRow("vnc prefix opens a viewer tab") << "vnc://127.0.0.1:5901"
                                                   << "VNC:vnc://127.0.0.1:5901" << QStringList();
}

void MainWindowTest::launchQuickConnect()
{
    QFETCH(QString, typed);
    QFETCH(QString, title);
    QFETCH(QStringList, sshArgs);
    // Set before the window exists, so the rows without a user get a known name and not that of
    // whoever runs the tests.
    qputenv("USER", "tester");

    const auto window = makeWindow();
    quickConnectFieldOf(*window)->setText(typed);
    QTest::keyClick(quickConnectFieldOf(*window), Qt::Key_Return);

    QTabWidget *tabs = workspaceTabsOf(*window);
    // The home page is tab 0, so the first session is tab 1 and the count becomes 2.
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(tabs->tabText(1), title);
    QVERIFY(tabs->tabIcon(1).isNull());
    // The arguments are asked of the tab's widget itself, so the check does not depend on ssh
    // still running.
    QCOMPARE(sshArgsOfTab(tabs, 1), sshArgs);
    QCOMPARE(workspaceStripOf(*window)->count(), 2);
    QCOMPARE(workspaceStripOf(*window)->tabText(1), title);
    QCOMPARE(workspaceStripOf(*window)->currentIndex(), 1);
    // An SSH tab counts as connected once ssh logged in, a VNC tab once a server accepted it
    // (nothing listens here); till then they are open.
    QCOMPARE(statusLabelOf(*window)->text(), QStringLiteral("1 session open"));
    // A quick-connect profile is never stored, and the field keeps what was typed.
    QVERIFY(storeOnDisk()->loadAll().isEmpty());
    // Index (0, 0) is the root folder of the tree; no children means the quick connect did not
    // slip in as a saved session.
    QCOMPARE(childTexts(sessionsTreeOf(*window)->model()->index(0, 0)), QStringList());
    QCOMPARE(quickConnectFieldOf(*window)->text(), typed);

    // The same endpoint again is another, independent tab.
    QTest::keyClick(quickConnectFieldOf(*window), Qt::Key_Return);
    // The tabs are not matched by endpoint: Return adds a third one and makes it current, even
    // though tab 1 has the same title.
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 2);
}

// Each message quotes the text as typed and then names the reason. None of the rows may open a
// tab.
void MainWindowTest::launchQuickConnectRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("negative port")
        << "host:-1"
        << "Cannot connect to \"host:-1\": Port must be a number from 1 to 65535";
    QTest::newRow("port too large")
        << "alice@host:99999"
        << "Cannot connect to \"alice@host:99999\": Port must be a number from 1 to 65535";
    QTest::newRow("vnc port too large")
        << "vnc://desk:65536"
        << "Cannot connect to \"vnc://desk:65536\": Port must be a number from 1 to 65535";
    // The prefix is matched with its case. In capitals the text is read as an ssh endpoint, and
    // what follows the first colon starts with "//", which is no port number.
    QTest::newRow("capital VNC prefix: an SSH endpoint with no port")
        << "VNC://127.0.0.1:5901"
        << "Cannot connect to \"VNC://127.0.0.1:5901\": Port must be a number from 1 to 65535";
    QTest::newRow("two @")
        << "a@b@c"
        << "Cannot connect to \"a@b@c\": More than one \"@\"; ssh would take all before the "
           "last one as the user name";
    // Here "22" is a good port by itself; the ":33" left over after it is what makes the text
    // unacceptable.
    QTest::newRow("text after the port")
        << "user@host:22:33"
        << "Cannot connect to \"user@host:22:33\": Unexpected text after the port";
    QTest::newRow("bracket not closed")
        << "[::1:22"
        << "Cannot connect to \"[::1:22\": Missing \"]\" after the address";
}

// Besides the message, this checks that the home page stays the only tab and that the field keeps
// its text, so the user can correct it instead of typing it again.
void MainWindowTest::launchQuickConnectRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    const auto window = makeWindow();
    quickConnectFieldOf(*window)->setText(typed);
    QTest::keyClick(quickConnectFieldOf(*window), Qt::Key_Return);
    QCOMPARE(window->statusBar()->currentMessage(), message);
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
    QCOMPARE(quickConnectFieldOf(*window)->text(), typed);
}

// A profile from the editor that ssh would read otherwise is stored, but opens no tab.
void MainWindowTest::launchEditedHostRefused()
{
    const auto window = makeWindow();
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        // The host itself holds an "@". Put behind a user name it would give ssh a destination
        // with two of them, and ssh splits at the last.
        setEditorPage(dialog, SessionKind::Ssh, QStringLiteral("lab box"), QStringLiteral("b@c"),
                      22);
        clickOk(dialog);
    });
    triggerMenuEntry(*window, "Sessions", "New SSH Session");
    QVERIFY(editor->wasHandled());
    // One profile on disk but only the home page among the tabs: saving comes first, and the host
    // is judged only when the session is to be opened.
    QCOMPARE(storeOnDisk()->loadAll().size(), 1);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Cannot connect to \"lab box\": The host name holds \"@\"; ssh would "
                            "read the text before it as part of the user name"));
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
}

// Text made of blanks and tabs counts as empty, so both rows get the same message and not a
// complaint about a bad host.
void MainWindowTest::launchQuickConnectEmptyField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   \t ";
}

void MainWindowTest::launchQuickConnectEmptyField()
{
    QFETCH(QString, typed);
    const auto window = makeWindow();
    quickConnectFieldOf(*window)->setText(typed);
    QTest::keyClick(quickConnectFieldOf(*window), Qt::Key_Return);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Quick connect field is empty"));
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
    // The label still reads "Ready", so the attempt was not counted as an open session.
    QCOMPARE(statusLabelOf(*window)->text(), QStringLiteral("Ready"));
}

// The kind travels as an int and is cast back in the test. The type given to addColumn has to
// match the one in QFETCH, or the fetch aborts the test.
void MainWindowTest::launchNewProfile_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("kind");

    QTest::newRow("Terminal / New SSH") << "Terminal/New SSH" << int(SessionKind::Ssh);
    QTest::newRow("Sessions / New SSH Session")
        << "Sessions/New SSH Session" << int(SessionKind::Ssh);
    QTest::newRow("home page New session") << "Home/New session" << int(SessionKind::Ssh);
    QTest::newRow("Terminal / New VNC") << "Terminal/New VNC" << int(SessionKind::Vnc);
    QTest::newRow("Sessions / New VNC Session")
        << "Sessions/New VNC Session" << int(SessionKind::Vnc);
}

void MainWindowTest::launchNewProfile()
{
    QFETCH(QString, where);
    QFETCH(int, kind);
    const auto profileKind = SessionKind(kind);
    const bool vnc = profileKind == SessionKind::Vnc;
    qputenv("USER", "tester");
    // Taken before the editor opens, because the same number is typed into the dialog and later
    // compared with the stored profile.
    const int port = closedLoopbackPort();

    const auto window = makeWindow();
    EditorSeen seen;
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        // The defaults are read first; the next call overwrites some of them.
        seen = readEditor(dialog);
        setEditorPage(dialog, profileKind, QStringLiteral("lab box"), QStringLiteral("127.0.0.1"),
                      port);
        clickOk(dialog);
    });
    // The handler must already be in place here, since the dialog has come and gone by the time
    // wasHandled() is asked. Widget 0 is the home page, which is searched only for the "Home/"
    // row.
    trigger(*window, workspaceTabsOf(*window)->widget(0), where);
    QVERIFY(editor->wasHandled());

    // The editor opened on the page of the kind, with the defaults of a new profile.
    QCOMPARE(seen.page, vnc ? 1 : 0);
    // These three hold for the VNC rows as well, since readEditor() looks at both pages: the ssh
    // page has its defaults even when it is not in front.
    QCOMPARE(seen.sshUser, QStringLiteral("tester"));
    QCOMPARE(seen.sshPort, 22);
    QCOMPARE(seen.vncPort, 5900);

    // Stored in the root folder under a new id.
    const auto onDisk = storeOnDisk();
    // The store is kept in a variable for the whole test, because the references to the list and
    // to its first profile must not outlive it.
    const QList<SessionProfile> &stored = onDisk->loadAll();
    QCOMPARE(stored.size(), 1);
    const SessionProfile &profile = stored.first();
    QVERIFY2(QRegularExpression(QStringLiteral("^session-\\d+$")).match(profile.id).hasMatch(),
             qPrintable(profile.id));
    QCOMPARE(profile.kind, profileKind);
    QCOMPARE(profile.name, QStringLiteral("lab box"));
    QCOMPARE(profile.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(profile.port, port);
    QCOMPARE(profile.folderPath, kRoot);
    // A profile made without a key file has no path at all, which is different from having an
    // empty one.
    QVERIFY(!profile.auth.privateKeyPath.has_value());
    {
        // A repository built now, apart from the window's own, also knows the id, so the profile
        // does not live only in the window's memory.
        domain::SessionRepository reread;
        QVERIFY(reread.findById(profile.id));
    }

    // The tree was rebuilt with it, and it runs in a new tab.
    const QModelIndex item = findTreeItem(sessionsTreeOf(*window), QStringLiteral("lab box"));
    QVERIFY(item.isValid());
    QCOMPARE(item.parent(), sessionsTreeOf(*window)->model()->index(0, 0));
    // The item carries the profile's id beside its text. Names need not be unique, so the id is
    // what ties an item to its profile.
    QCOMPARE(item.data(MainWindow::SessionIdRole).toString(), profile.id);
    QTabWidget *tabs = workspaceTabsOf(*window);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(tabs->tabText(1), vnc ? QStringLiteral("VNC:lab box") : QStringLiteral("SSH:lab box"));
    // Compares the exact class name; a cast would also accept a subclass.
    QCOMPARE(QLatin1String(tabs->widget(1)->metaObject()->className()),
             vnc ? QLatin1String("VncSessionWidget") : QLatin1String("SshTerminalWidget"));
    QCOMPARE(workspaceStripOf(*window)->count(), 2);
    QCOMPARE(statusLabelOf(*window)->text(), QStringLiteral("1 session open"));
}

void MainWindowTest::launchDefaultName_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("name");

    QTest::newRow("ssh") << int(SessionKind::Ssh) << "127.0.0.1"
                         << "ssh-127.0.0.1";
    QTest::newRow("ssh without host") << int(SessionKind::Ssh) << ""
                                      << "ssh-";
    QTest::newRow("vnc") << int(SessionKind::Vnc) << "127.0.0.1"
                         << "vnc-127.0.0.1";
    QTest::newRow("vnc without host") << int(SessionKind::Vnc) << ""
                                      << "vnc-";
}

void MainWindowTest::launchDefaultName()
{
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(QString, name);
    const int port = closedLoopbackPort();

    const auto window = makeWindow();
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        // Two blanks and not an empty text, so this also shows that a name is trimmed before it is
        // judged missing.
        setEditorPage(dialog, SessionKind(kind), QStringLiteral("  "), host, port);
        clickOk(dialog);
    });
    triggerMenuEntry(*window, "Sessions",
                     SessionKind(kind) == SessionKind::Vnc ? "New VNC Session" : "New SSH Session");
    QVERIFY(editor->wasHandled());
    QCOMPARE(storeOnDisk()->loadAll().size(), 1);
    // The name is looked up on disk here and in the tree below, so the made-up name must be part
    // of the profile and not just a label for display.
    QCOMPARE(storeOnDisk()->loadAll().first().name, name);
    QVERIFY(findTreeItem(sessionsTreeOf(*window), name).isValid());
}

// Cancels twice, once for a new profile and once for an existing one. Both handlers type something
// first, so a dialog that passed its fields on despite the cancel would be noticed.
void MainWindowTest::launchCancelledEditorStoresNothing()
{
    storeProfile(makeProfile(QStringLiteral("kept"), QStringLiteral("kept"), kRoot));
    const auto window = makeWindow();

    const auto forNew = ModalHandler::on<SessionEditorDialog>([](SessionEditorDialog *dialog) {
        setEditorPage(dialog, SessionKind::Ssh, QStringLiteral("typed"),
                      QStringLiteral("127.0.0.1"), 22);
        dialog->reject();
    });
    triggerMenuEntry(*window, "Sessions", "New SSH Session");
    QVERIFY(forNew->wasHandled());

    // "Edit Selected Session" works on the tree's current item, so one has to be chosen before the
    // entry is triggered.
    sessionsTreeOf(*window)->setCurrentIndex(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("kept")));
    const auto forEdit = ModalHandler::on<SessionEditorDialog>([](SessionEditorDialog *dialog) {
        named<QLineEdit>(dialog, "sshNameEdit")->setText(QStringLiteral("renamed"));
        dialog->reject();
    });
    triggerMenuEntry(*window, "Sessions", "Edit Selected Session");
    QVERIFY(forEdit->wasHandled());

    // The window's repository is checked as well as a fresh one: a change made only in memory
    // would show in the first, one written to disk in the second.
    QCOMPARE(window->repository.loadAll().size(), 1);
    QCOMPARE(window->repository.loadAll().first().name, QStringLiteral("kept"));
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
    domain::SessionRepository reread;
    QCOMPARE(reread.loadAll().size(), 1);
    QCOMPARE(reread.loadAll().first().name, QStringLiteral("kept"));
}

void MainWindowTest::launchEditStoredProfile_data()
{
    QTest::addColumn<QString>("newName"); // empty: accepted without a change
    QTest::newRow("renamed") << "db primary";
    QTest::newRow("unchanged") << "";
}

void MainWindowTest::launchEditStoredProfile()
{
    QFETCH(QString, newName);
    // The profile lies in a subfolder and has a key path. The handler touches neither, so both
    // must come through the editor unchanged, and a save that rebuilt the profile from the visible
    // fields alone would lose them.
    SessionProfile original = makeProfile(QStringLiteral("db-1"), QStringLiteral("database"),
                                          QStringLiteral("User sessions/Lab"));
    original.host = QStringLiteral("127.0.0.1");
    original.port = closedLoopbackPort();
    original.auth.username = QStringLiteral("admin");
    original.auth.privateKeyPath = QStringLiteral("/home/admin/.ssh/id_ed25519");
    storeProfile(original);

    const auto window = makeWindow();
    sessionsTreeOf(*window)->setCurrentIndex(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("database")));
    // A tab of it is open before the edit.
    QTest::keyClick(searchFieldOf(*window), Qt::Key_Return);
    QCOMPARE(workspaceTabsOf(*window)->count(), 2);
    // Kept to compare the widget itself later. Equal titles could not tell a tab that goes on from
    // one closed and opened anew.
    QWidget *openTab = workspaceTabsOf(*window)->widget(1);
    EditorSeen seen;
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        seen = readEditor(dialog);
        // In the "unchanged" row the dialog is accepted as it opened, which must neither lose nor
        // alter a field.
        if (!newName.isEmpty())
            named<QLineEdit>(dialog, "sshNameEdit")->setText(newName);
        clickOk(dialog);
    });
    // F2 is "Edit Selected Session".
    menuEntry(*window, QStringLiteral("Sessions"), QStringLiteral("Edit Selected Session"))
        ->trigger();
    QVERIFY(editor->wasHandled());
    QCOMPARE(seen.sshName, QStringLiteral("database"));
    QCOMPARE(seen.sshUser, QStringLiteral("admin"));

    // An empty newName means no renaming, so the old name is expected.
    const QString expectedName = newName.isEmpty() ? QStringLiteral("database") : newName;
    QCOMPARE(window->repository.loadAll().size(), 1);
    domain::SessionRepository reread;
    QCOMPARE(reread.loadAll().size(), 1);
    // The list holds copies of both profiles, the window's and the one read back from disk, so the
    // same checks run on memory and on storage.
    for (const SessionProfile &profile :
         {window->repository.loadAll().first(), reread.loadAll().first()}) {
        QCOMPARE(profile.id, original.id);
        QCOMPARE(profile.name, expectedName);
        // The profile stays in its folder, and keeps its key path.
        QCOMPARE(profile.folderPath, original.folderPath);
        QCOMPARE(profile.auth.privateKeyPath, original.auth.privateKeyPath);
        QCOMPARE(profile.host, original.host);
        QCOMPARE(profile.port, original.port);
    }

    // An edit only saves: the open tab goes on, under the new name, and no tab is added.
    QCOMPARE(workspaceTabsOf(*window)->count(), 2);
    QCOMPARE(workspaceTabsOf(*window)->widget(1), openTab);
    // Nothing listens there: the tab ends up marked as closed, under the new name.
    const QString closedTitle = QStringLiteral("SSH:%1 (closed)").arg(expectedName);
    // ssh ends in its own time, hence the wait of up to ten seconds. The title has to join both
    // events, the renaming and the end of the session, whichever comes first.
    QTRY_COMPARE_WITH_TIMEOUT(workspaceTabsOf(*window)->tabText(1), closedTitle, 10000);
    QCOMPARE(workspaceStripOf(*window)->tabText(1), closedTitle);
    // The open tab's ssh got the profile's key file.
    QCOMPARE(sshArgsOfTab(workspaceTabsOf(*window), 1),
             QStringList({"-tt", "-p", QString::number(original.port), "-i",
                          *original.auth.privateKeyPath, "--", "admin@127.0.0.1"}));
    QVERIFY(findTreeItem(sessionsTreeOf(*window), expectedName).isValid());
}

void MainWindowTest::launchEditRequestsThatOpenNothing_data()
{
    QTest::addColumn<QString>("current"); // text of the current item; empty: none
    QTest::addColumn<QString>("message");

    QTest::newRow("no current item") << ""
                                     << "Select a session to edit";
    // A folder is renamed instead (MainWindowTreeEditingTest).
    QTest::newRow("root") << "User sessions"
                          << "Select a session or a folder";
}

void MainWindowTest::launchEditRequestsThatOpenNothing()
{
    QFETCH(QString, current);
    QFETCH(QString, message);
    storeProfile(makeProfile(QStringLiteral("p"), QStringLiteral("box"),
                             QStringLiteral("User sessions/Lab")));
    const auto window = makeWindow();
    // An invalid index clears the current item, which makes the "no current item" row independent
    // of what the tree selected by itself.
    sessionsTreeOf(*window)->setCurrentIndex(
        current.isEmpty() ? QModelIndex() : findTreeItem(sessionsTreeOf(*window), current));

    // This handler is not expected to run. If an editor did open, it would reject it, so the test
    // fails at wasHandled() instead of hanging in a modal dialog.
    const auto editor = ModalHandler::on<SessionEditorDialog>(
        [](SessionEditorDialog *dialog) { dialog->reject(); });
    triggerMenuEntry(*window, "Sessions", "Edit Selected Session");
    QVERIFY(!editor->wasHandled());
    QCOMPARE(window->statusBar()->currentMessage(), message);
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
}

void MainWindowTest::launchEditOfAVanishedProfileDoesNothing()
{
    storeProfile(makeProfile(QStringLiteral("p"), QStringLiteral("box"), kRoot));
    const auto window = makeWindow();
    sessionsTreeOf(*window)->setCurrentIndex(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("box")));
    // Deleted through the repository behind the window's back, so the tree still shows an item
    // whose id leads nowhere.
    QVERIFY(window->repository.deleteSession(QStringLiteral("p")));

    const auto editor = ModalHandler::on<SessionEditorDialog>(
        [](SessionEditorDialog *dialog) { dialog->reject(); });
    triggerMenuEntry(*window, "Sessions", "Edit Selected Session");
    QVERIFY(!editor->wasHandled());
    // Unlike an edit with nothing selected, this case leaves the status bar empty.
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

void MainWindowTest::launchFolderThatCannotBeMade()
{
    // A file where the folder's directory would have to be.
    QVERIFY(QDir().mkpath(sessionsDirectory()));
    QFile blocker(sessionsDirectory() + QStringLiteral("/Blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const auto window = makeWindow();
    const auto editor = ModalHandler::on<SessionEditorDialog>([](SessionEditorDialog *dialog) {
        setEditorPage(dialog, SessionKind::Ssh, QStringLiteral("box"), QStringLiteral("127.0.0.1"),
                      22);
        clickOk(dialog);
    });
    // Called directly so that the folder can be named. "User sessions/Blocked" belongs to the
    // directory "Blocked" inside the sessions directory, and the plain file made above already has
    // that name.
    window->openSessionEditor(SessionKind::Ssh, QString(), QStringLiteral("User sessions/Blocked"));
    QVERIFY(editor->wasHandled());
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Unable to prepare session folder"));
    // The profile is not put into the root folder as a substitute: nothing is stored and no tab
    // opens.
    QVERIFY(storeOnDisk()->loadAll().isEmpty());
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
}

void MainWindowTest::launchSaveThatFails()
{
    writeProfileFile(sessionsDirectory() + QStringLiteral("/long.vmp"),
                     {{"id", "long"},
                      {"name", "too long"},
                      {"folderPath", "User sessions"},
                      {"kind", "ssh"},
                      {"host", "127.0.0.1"}});

    const auto window = makeWindow();
    // Makes sure the handwritten file was read as a profile; otherwise the failure below could
    // come from a missing profile and not from the refused write.
    QVERIFY(storeOnDisk()->findById(QStringLiteral("long")));
    sessionsTreeOf(*window)->setCurrentIndex(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("too long")));
    // The limit holds for the whole process, so the old value is kept to be put back after the
    // save.
    rlimit before = {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
    // The limit is lowered only inside the handler, just before OK, so that building the window
    // and opening the editor can still write their files.
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        named<QLineEdit>(dialog, "sshNameEdit")->setText(QStringLiteral("renamed"));
        // A file size limit of one byte: the system refuses the profile's file as a full disk
        // would.
        ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit goes down. An ordinary process may raise it again up to the hard
        // limit, but could not undo a lowered hard limit. With SIGXFSZ ignored, a write beyond the
        // limit fails with an error instead of ending the process, and that error gives the "File
        // too large" text.
        const rlimit oneByte{1, before.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &oneByte) == 0);
        clickOk(dialog);
    });
    triggerMenuEntry(*window, "Sessions", "Edit Selected Session");
    // Put back before the other checks, since a failing one returns at once and would leave the
    // limit in force for the tests that follow.
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &before) == 0);
    QVERIFY(editor->wasHandled());

    // The reason in the system's words.
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Unable to save session: cannot write the file: File too large"));
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
    // The failed save must not have cost the old file: the profile is still on disk under its old
    // name, and the tree shows that name too.
    QCOMPARE(storeOnDisk()->findById(QStringLiteral("long"))->name, QStringLiteral("too long"));
    QVERIFY(findTreeItem(sessionsTreeOf(*window), QStringLiteral("too long")).isValid());
}

void MainWindowTest::launchNewIdsAreUnique()
{
    const auto window = makeWindow();
    QSet<QString> ids;
    // Many profiles are made within one millisecond; each must still get an id of its own.
    for (int i = 0; i < 20; ++i) {
        SessionProfile profile =
            makeProfile(window->createProfileId(), QStringLiteral("p%1").arg(i), kRoot);
        QVERIFY(profile.id.startsWith(QLatin1String("session-")));
        // A set drops duplicates, so two equal ids would leave fewer than 20 entries. The
        // repository's count below would fall short as well if an upsert replaced an earlier
        // profile.
        ids.insert(profile.id);
        QVERIFY(window->repository.upsert(profile));
    }
    QCOMPARE(ids.size(), 20);
    QCOMPARE(window->repository.loadAll().size(), 20);
}

// The expected count includes the home page: 1 means that nothing opened, 2 that the session did.
void MainWindowTest::launchDoubleClick_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("tabs");

    QTest::newRow("root") << "User sessions" << 1;
    QTest::newRow("folder") << "Lab" << 1;
    QTest::newRow("session") << "box" << 2;
}

void MainWindowTest::launchDoubleClick()
{
    QFETCH(QString, item);
    QFETCH(int, tabs);
    SessionProfile profile = makeProfile(QStringLiteral("p"), QStringLiteral("box"),
                                         QStringLiteral("User sessions/Lab"));
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = closedLoopbackPort();
    storeProfile(profile);

    // The window has to be shown, because the click goes to a position and items have one only
    // once the tree is laid out.
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTreeView *tree = sessionsTreeOf(*window);
    const QModelIndex target = findTreeItem(tree, item);
    QVERIFY(target.isValid());
    const QRect rect = tree->visualRect(target);
    // An item hidden in a collapsed folder has an empty rectangle. This catches it here, before a
    // click lands in the wrong place.
    QVERIFY(!rect.isEmpty());
    doubleClickThroughWindow(tree->viewport(), rect.center());

    QCOMPARE(workspaceTabsOf(*window)->count(), tabs);
    if (tabs == 2) {
        // Nothing listens there: the title may already say the session ended.
        const QString title = workspaceTabsOf(*window)->tabText(1);
        QVERIFY2(title == QStringLiteral("SSH:box") || title == QStringLiteral("SSH:box (closed)"),
                 qPrintable(title));
        QCOMPARE(workspaceTabsOf(*window)->currentIndex(), 1);
    }
    // Nothing was stored or rebuilt by opening.
    QCOMPARE(storeOnDisk()->loadAll().size(), 1);
}

void MainWindowTest::launchVncTabKeepsWhatTheLoginTaught()
{
    SessionProfile profile = makeProfile(QStringLiteral("v"), QStringLiteral("desk"), kRoot);
    profile.kind = SessionKind::Vnc;
    profile.host = QStringLiteral("127.0.0.1");
    // The viewer finds no server on this port, so nothing but the signals emitted below can bring
    // credentials or a certificate.
    profile.port = closedLoopbackPort();
    storeProfile(profile);

    const auto window = makeShownWindow();
    QVERIFY(window);
    const QModelIndex target = findTreeItem(sessionsTreeOf(*window), QStringLiteral("desk"));
    QVERIFY(target.isValid());
    doubleClickThroughWindow(sessionsTreeOf(*window)->viewport(),
                             sessionsTreeOf(*window)->visualRect(target).center());
    // Opened by the double click, this tab is connected to the window the usual way. Its signals
    // are then emitted by hand in place of a real login.
    auto *tab = qobject_cast<VncSessionWidget *>(workspaceTabsOf(*window)->widget(1));
    QVERIFY(tab);

    // What the tab reports after a login the server accepted, and after the user trusted the
    // server's certificate, goes into the stored profile: password into the keyring.
    emit tab->credentialsRemembered(QStringLiteral("v"), QStringLiteral("alice"),
                                    QStringLiteral("s3cret"));
    emit tab->certificateTrusted(QStringLiteral("v"),
                                 QStringLiteral("-----BEGIN CERTIFICATE-----"));
    // Built only after both signals, so it sees what was stored and not what the window remembers.
    domain::SessionRepository reloaded;
    const SessionProfile *stored = reloaded.findById(QStringLiteral("v"));
    QVERIFY(stored);
    QCOMPARE(stored->auth.password, std::optional<QString>(QStringLiteral("s3cret")));
    QCOMPARE(stored->auth.username, QStringLiteral("alice"));
    QCOMPARE(stored->vnc.trustedCertificate, QStringLiteral("-----BEGIN CERTIFICATE-----"));
    // The reports add to the profile and leave the rest alone; the host is checked as an example.
    QCOMPARE(stored->host, profile.host);

    // A tab for a profile that is not stored changes nothing.
    emit tab->credentialsRemembered(QStringLiteral("gone"), QStringLiteral("bob"),
                                    QStringLiteral("x"));
    // The unknown id "gone" must not create a profile; "desk" remains the only one.
    QCOMPARE(storeOnDisk()->loadAll().size(), 1);
}

void MainWindowTest::launchDoubleClickOnAVanishedProfile()
{
    storeProfile(makeProfile(QStringLiteral("p"), QStringLiteral("box"), kRoot));
    const auto window = makeWindow();
    const QModelIndex item = findTreeItem(sessionsTreeOf(*window), QStringLiteral("box"));
    QVERIFY(item.isValid());
    // The index taken above is used after its profile is gone, as when a session vanishes before
    // the tree has been rebuilt.
    QVERIFY(window->repository.deleteSession(QStringLiteral("p")));
    // The signal is emitted directly, so no shown window or mouse position is needed. The slot
    // then has to cope with an id it cannot find.
    emit sessionsTreeOf(*window)->doubleClicked(item);
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
}

// ssh to a port where nothing listens ends at once: the tab's title says so, in the strip too,
// until a reconnect.
void MainWindowTest::endedSshSessionMarksItsTitle()
{
    SessionProfile profile =
        makeProfile(QStringLiteral("closed"), QStringLiteral("nobody home"), kRoot);
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = closedLoopbackPort();
    storeProfile(profile);
    const auto window = makeWindow();
    emit sessionsTreeOf(*window)->doubleClicked(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("nobody home")));
    QTabWidget *tabs = workspaceTabsOf(*window);
    QCOMPARE(tabs->count(), 2);
    // Checked right after the double click, before the test waits for anything, so the tab still
    // has its plain title.
    QCOMPARE(tabs->tabText(1), QStringLiteral("SSH:nobody home"));
    QTRY_COMPARE_WITH_TIMEOUT(tabs->tabText(1), QStringLiteral("SSH:nobody home (closed)"), 10000);
    QCOMPARE(workspaceStripOf(*window)->tabText(1), QStringLiteral("SSH:nobody home (closed)"));

    auto *page = qobject_cast<SshTerminalWidget *>(tabs->widget(1));
    QVERIFY(page);
    // The reconnect happens in the same tab: the "(closed)" mark goes at once, before ssh could
    // fail a second time, and the count stays at 2.
    page->reconnect();
    QCOMPARE(tabs->tabText(1), QStringLiteral("SSH:nobody home"));
    QCOMPARE(tabs->count(), 2);
}

void MainWindowTest::launchLocalTerminal()
{
    // A shell that says who it is, then behaves like /bin/sh.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString shell = bin.path() + QStringLiteral("/marked-sh");
    {
        QFile script(shell);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // $# prints the number of arguments, so "velmora-local-shell-0" proves there were none.
        // The dot after $PWD marks the end of the path, so a longer path with the same start does
        // not match. exec then puts an ordinary shell in place of the script, which keeps the
        // terminal running.
        script.write("#!/bin/sh\necho velmora-local-shell-$# \"in:$PWD.\"\nexec /bin/sh\n");
        script.close();
        // A file made by QFile is not executable by itself, so the owner's right to run it is
        // added.
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    }
    qputenv("SHELL", QFile::encodeName(shell));

    const auto window = makeWindow();
    QTabWidget *tabs = workspaceTabsOf(*window);
    QPushButton *start = nullptr;
    for (QPushButton *button : tabs->widget(0)->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Start local terminal"))
            start = button;
    }
    QVERIFY(start);
    start->click();

    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(tabs->tabText(1), QStringLiteral("2. %1").arg(QDir::homePath()));
    // Guards the test itself: the home directory must be the one set up for the tests and not that
    // of the person running them.
    QVERIFY(QDir::homePath().startsWith(home->path()));
    const QIcon expected = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    // Icons cannot be compared directly, so both are drawn at 16 by 16 and their pixels compared.
    QCOMPARE(tabs->tabIcon(1).pixmap(16, 16).toImage(), expected.pixmap(16, 16).toImage());
    auto *terminal = qobject_cast<QTermWidget *>(tabs->widget(1));
    QVERIFY(terminal);
    QCOMPARE(terminal->getTerminalFont().pointSize(), 11);
    QVERIFY(QFontInfo(terminal->getTerminalFont()).fixedPitch());
    QCOMPARE(workspaceStripOf(*window)->count(), 2);
    QCOMPARE(workspaceStripOf(*window)->tabText(1), tabs->tabText(1));
    // A local terminal is not a profile session.
    QCOMPARE(statusLabelOf(*window)->text(), QStringLiteral("Ready"));

    // $SHELL runs, without arguments.
    QString output;
    // The output may arrive in several pieces, so they are joined, and the marker is searched for
    // in the whole text so far.
    QObject::connect(terminal, &QTermWidget::receivedData, terminal,
                     [&output](const QString &text) { output += text; });
    QTRY_VERIFY_WITH_TIMEOUT(output.contains(QLatin1String("velmora-local-shell-0")), 10000);
    // It starts in the directory its title names.
    QVERIFY2(output.contains(QStringLiteral("in:%1.").arg(QDir::homePath())), qPrintable(output));

    // The number counts the tabs open before it.
    start->click();
    // With the home page and one terminal open the next is number 3, just as the first was "2."
    // beside the home page alone.
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(2), QStringLiteral("3. %1").arg(QDir::homePath()));
}
