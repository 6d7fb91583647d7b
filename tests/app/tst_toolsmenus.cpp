/*
 * Checks the X11 forwarding default, the tools menus and page, and the dialogs for ports, keys and
 * tunnels. The X11 cases go from a profile or an environment to the resulting ssh arguments,
 * description or menu state. The dialog tests find widgets by object name, click them and compare
 * rows and status texts with real effects: listening sockets, key files on disk, and a forward
 * through an ssh server. The forwarding default is stored outside the menu objects, so the test
 * that switches it on also puts it back.
 */
#include "app/PortCheckDialog.h"
#include "app/SshKeysDialog.h"
#include "app/ToolsMenus.h"
#include "app/TunnelsDialog.h"
#include "app/X11Forwarding.h"
#include "ssh/AskpassChannel.h"
#include "ssh/ControlConnection.h"
#include "ssh/ForwardController.h"
#include "ssh/PortChecker.h"
#include "terminal/SshTerminalWidget.h"

#include "SearchPathPrefix.h"
#include "SshdFixture.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// Listens on port 0, so that the system picks a port, and closes the listener on return. The port
// is then free but not reserved. Returns 0 if listening fails.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.serverPort();
}

// True if something accepts a TCP connection on the loopback port within 3 seconds. It says
// nothing about what is behind it; for a tunnel, the local end alone is enough.
bool reachable(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    const bool connected = socket.waitForConnected(3000);
    socket.abort();
    return connected;
}

// Walks the whole tree, nested rows too, and returns the first whose column 0 is exactly the text,
// or null. Callers look rows up again after a change instead of keeping the pointer.
QTreeWidgetItem *findRow(QTreeWidget *list, const QString &text)
{
    for (QTreeWidgetItemIterator it(list); *it; ++it) {
        if ((*it)->text(0) == text)
            return *it;
    }
    return nullptr;
}

} // namespace

class ToolsMenusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void profileDecidesOverTheDefault_data();
    void profileDecidesOverTheDefault();
    void localDisplay_data();
    void localDisplay();
    void xServerMenuKeepsTheDefault();
    void menusAndPageOfferTheTools();
    void checkPortsShowsEachPort();
    void sshKeysGeneratesIntoANewSshFolder();
    void tunnelStartedAndStoppedOnARunningSession();
};

void ToolsMenusTest::initTestCase()
{
    // Set for the whole process before any test opens an ssh session.
    ssh::AskpassChannel::setHelperProgram(QStringLiteral(VELMORA_ASKPASS_HELPER));
}

// "profileX11" and "options" are what the profile itself says, "byDefault" is the application's
// setting, and "forwarded" tells whether -X must be among the ssh arguments.
void ToolsMenusTest::profileDecidesOverTheDefault_data()
{
    QTest::addColumn<bool>("profileX11");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("byDefault");
    QTest::addColumn<bool>("forwarded");
    QTest::newRow("default off") << false << QStringList() << false << false;
    QTest::newRow("default on") << false << QStringList() << true << true;
    QTest::newRow("profile on, default off") << true << QStringList() << false << true;
    // An option in the profile that names ForwardX11 settles the question, so the default must not
    // add -X against it.
    QTest::newRow("profile says no by option")
        << false << QStringList{"ForwardX11=no"} << true << false;
    // ssh takes option names in any letter case, and a blank in place of the equals sign, so both
    // spellings have to be recognised.
    QTest::newRow("option written with a blank")
        << false << QStringList{"forwardx11 no"} << true << false;
    QTest::newRow("trusted option")
        << false << QStringList{"ForwardX11Trusted=no"} << true << false;
    // ForwardX11Timeout begins with ForwardX11 but does not decide about forwarding. A comparison
    // by prefix would wrongly turn the default off here.
    QTest::newRow("other options leave it to the default")
        << false << QStringList{"ForwardX11Timeout=5m", "Compression=yes"} << true << true;
}

void ToolsMenusTest::profileDecidesOverTheDefault()
{
    QFETCH(bool, profileX11);
    QFETCH(QStringList, options);
    QFETCH(bool, byDefault);
    QFETCH(bool, forwarded);
    domain::SessionProfile profile;
    profile.host = QStringLiteral("example.org");
    profile.sshX11Forwarding = profileX11;
    profile.sshOptions = options;
    const domain::SessionProfile run = X11Forwarding::withDefault(profile, byDefault);
    // Looks at the arguments built from the profile and not at its flag, so that the whole way to
    // the ssh command line is covered.
    QCOMPARE(SshTerminalWidget::buildSshArgs(run).contains(QStringLiteral("-X")), forwarded);
    // VNC profiles have no X11 forwarding.
    profile.kind = domain::SessionKind::Vnc;
    // Cleared because one row sets it. If the flag is set afterwards, only the default can have
    // done it.
    profile.sshX11Forwarding = false;
    QVERIFY(!X11Forwarding::withDefault(profile, true).sshX11Forwarding);
}

void ToolsMenusTest::localDisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("says");
    QTest::newRow("X") << ":0"
                       << "" << true << ":0";
    // With both variables set, the X display is one inside a Wayland session, and the description
    // has to say so.
    QTest::newRow("Xwayland") << ":1"
                              << "wayland-0" << true << "Xwayland";
    // A Wayland display alone is not enough: X programs need an X display, so this counts as not
    // available.
    QTest::newRow("Wayland without Xwayland") << ""
                                              << "wayland-0" << false << "Xwayland";
    QTest::newRow("none") << ""
                          << "" << false << "DISPLAY";
}

void ToolsMenusTest::localDisplay()
{
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(bool, available);
    QFETCH(QString, says);
    // Starts empty and is handed over as an argument, so the variables of the session running the
    // test play no part. An empty column leaves its variable out altogether.
    QProcessEnvironment environment;
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    if (!wayland.isEmpty())
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);
    const X11Forwarding::LocalDisplay found = X11Forwarding::localDisplay(environment);
    QCOMPARE(found.available, available);
    QVERIFY2(found.description.contains(says), qPrintable(found.description));
}

void ToolsMenusTest::xServerMenuKeepsTheDefault()
{
    // Set by the test, so that the menu's state does not depend on where the test runs.
    qputenv("DISPLAY", ":93");
    QWidget window;
    {
        // Lives in a block of its own, so that it is gone before the next object is made and
        // nothing but the stored setting can carry the choice over.
        ToolsMenus tools(&window, {}, {});
        QMenu menu;
        tools.fillXServerMenu(&menu);
        QAction *forward = tools.forwardX11Action();
        QVERIFY(menu.actions().contains(forward));
        QVERIFY(forward->isCheckable());
        QVERIFY(forward->isEnabled());
        QVERIFY(!forward->isChecked()); // off until switched on
        domain::SessionProfile profile;
        profile.host = QStringLiteral("example.org");
        QVERIFY(!ToolsMenus::forNewSession(profile).sshX11Forwarding);
        // Triggering the action changes the stored default. forNewSession() is static and reads it
        // without needing this object.
        forward->trigger();
        QVERIFY(ToolsMenus::forNewSession(profile).sshX11Forwarding);
    }
    {
        // A fresh object must come up ticked from the stored setting.
        ToolsMenus again(&window, {}, {});
        QVERIFY(again.forwardX11Action()->isChecked());
    }
    // Without a display it cannot be chosen, and the menu says why.
    qunsetenv("DISPLAY");
    ToolsMenus without(&window, {}, {});
    QMenu menu;
    without.fillXServerMenu(&menu);
    QVERIFY(!without.forwardX11Action()->isEnabled());
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts << action->text();
    QVERIFY2(texts.join(QLatin1Char('\n')).contains(QLatin1String("DISPLAY is not set")),
             qPrintable(texts.join(QLatin1Char('\n'))));
    domain::SessionProfile profile;
    profile.host = QStringLiteral("example.org");
    // The default is still switched on at this point. It is the absent display that keeps
    // forwarding off for the new session.
    QVERIFY(!ToolsMenus::forNewSession(profile).sshX11Forwarding);
    // Puts the stored setting back to off, the state in which this test expects to find it when it
    // starts.
    X11Forwarding::setForwardByDefault(false);
}

void ToolsMenusTest::menusAndPageOfferTheTools()
{
    QWidget window;
    // The two functions supply the open sessions and the saved profiles. Empty lists are enough,
    // since the tools must open without any session.
    ToolsMenus tools(
        &window, [] { return QList<SshTerminalWidget *>(); },
        [] { return QList<domain::SessionProfile>(); });
    QMenu menu;
    tools.fillToolsMenu(&menu);
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts << action->text();
    QCOMPARE(texts, QStringList({"Tunnels...", "Check Ports...", "SSH Keys..."}));

    // Each button of the page opens its tool as a window of its own.
    std::unique_ptr<QWidget> page(tools.createToolsPage(nullptr));
    // Taken in the order of the page's children, which has to be the order of the titles below, as
    // both are read with the same index.
    const QList<QPushButton *> buttons = page->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 3);
    const QStringList titles{"Tunnels", "Check Ports", "SSH Keys"};
    for (int i = 0; i < buttons.size(); ++i) {
        buttons.at(i)->click();
        QDialog *shown = nullptr;
        // The dialogs are looked for under the window passed to ToolsMenus, so they must be its
        // children and not children of the page.
        for (QDialog *dialog : window.findChildren<QDialog *>()) {
            if (dialog->windowTitle() == titles.at(i) && dialog->isVisible())
                shown = dialog;
        }
        QVERIFY2(shown, qPrintable(titles.at(i)));
        // Asked again, the same window comes to the front.
        buttons.at(i)->click();
        // Hidden dialogs count too, so a second one that was created but not shown would also
        // fail.
        int count = 0;
        for (QDialog *dialog : window.findChildren<QDialog *>())
            count += dialog->windowTitle() == titles.at(i) ? 1 : 0;
        QCOMPARE(count, 1);
        shown->close();
    }
}

void ToolsMenusTest::checkPortsShowsEachPort()
{
    // Kept listening to the end of the test: this is the port that must come out as open. The one
    // from freePort() has no listener.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 closed = freePort();
    PortCheckDialog dialog;
    auto *host = dialog.findChild<QLineEdit *>(QStringLiteral("hostEdit"));
    auto *ports = dialog.findChild<QLineEdit *>(QStringLiteral("portsEdit"));
    auto *check = dialog.findChild<QPushButton *>(QStringLiteral("checkButton"));
    auto *results = dialog.findChild<QTreeWidget *>(QStringLiteral("portResults"));
    auto *status = dialog.findChild<QLabel *>(QStringLiteral("statusLabel"));
    QVERIFY(host && ports && check && results && status);

    host->setText(QStringLiteral("127.0.0.1"));
    // 2000 ports are more than one check takes. The request is turned down as a whole, with no
    // rows for a first part of the range.
    ports->setText(QStringLiteral("1-2000"));
    check->click();
    QVERIFY(status->text().contains(QLatin1String("1024")));
    QCOMPARE(results->topLevelItemCount(), 0);

    ports->setText(QStringLiteral("%1, %2").arg(listener.serverPort()).arg(closed));
    // The spy is connected before the click, so that the signal cannot be missed.
    QSignalSpy finished(dialog.checker(), &ssh::PortChecker::finished);
    check->click();
    // Disabled while a check runs, so that a second cannot be started over it, and enabled again
    // once the results are in.
    QVERIFY(!check->isEnabled());
    QVERIFY(finished.wait(10000));
    QCOMPARE(results->topLevelItemCount(), 2);
    // Looked up by port number, because the order of the rows is not part of what is tested.
    QTreeWidgetItem *open = findRow(results, QString::number(listener.serverPort()));
    QTreeWidgetItem *shut = findRow(results, QString::number(closed));
    QVERIFY(open && shut);
    QCOMPARE(open->text(1), QStringLiteral("open"));
    QCOMPARE(shut->text(1), QStringLiteral("closed"));
    QVERIFY(check->isEnabled());
}

void ToolsMenusTest::sshKeysGeneratesIntoANewSshFolder()
{
    // A new account: no ~/.ssh yet.
    const QString sshFolder = QDir::homePath() + QStringLiteral("/.ssh");
    QDir(sshFolder).removeRecursively();
    SshKeysDialog dialog;
    auto *file = dialog.findChild<QLineEdit *>(QStringLiteral("keyFileEdit"));
    auto *passphrase = dialog.findChild<QLineEdit *>(QStringLiteral("passphraseEdit"));
    auto *repeat = dialog.findChild<QLineEdit *>(QStringLiteral("repeatEdit"));
    auto *generate = dialog.findChild<QPushButton *>(QStringLiteral("generateButton"));
    auto *status = dialog.findChild<QLabel *>(QStringLiteral("generateStatus"));
    auto *publicKey = dialog.findChild<QLineEdit *>(QStringLiteral("publicKeyEdit"));
    QVERIFY(file && passphrase && repeat && generate && status && publicKey);
    // The suggested path points into a folder that does not exist yet; it has to be created when
    // the key is generated.
    QCOMPARE(file->text(), sshFolder + QStringLiteral("/id_ed25519"));
    QCOMPARE(passphrase->echoMode(), QLineEdit::Password);

    // Two different entries must stop the generation before a file is written.
    passphrase->setText(QStringLiteral("one"));
    repeat->setText(QStringLiteral("two"));
    generate->click();
    QVERIFY(status->text().contains(QLatin1String("differ")));
    QVERIFY(!QFileInfo::exists(file->text()));

    repeat->setText(QStringLiteral("one"));
    generate->click();
    // The dialog keeps no copy of the passphrase.
    QVERIFY(passphrase->text().isEmpty() && repeat->text().isEmpty());
    // The button coming back marks the end of the run, whether it worked or not. The file is
    // therefore checked next, with the status text as the failure message.
    QTRY_VERIFY_WITH_TIMEOUT(generate->isEnabled(), 30000);
    QVERIFY2(QFileInfo::exists(sshFolder + QStringLiteral("/id_ed25519.pub")),
             qPrintable(status->text()));
    // Keeps just the read and execute bits of group and others, and none may be left. A folder
    // with mode 0755 would leave all four; 0700 leaves nothing.
    QCOMPARE(QFileInfo(sshFolder).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
    // The new public key is filled in as a path, ready for the next step in the dialog.
    QCOMPARE(publicKey->text(), sshFolder + QStringLiteral("/id_ed25519.pub"));
}

void ToolsMenusTest::tunnelStartedAndStoppedOnARunningSession()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    // A named object that lasts to the end of the test. A temporary would be gone before the
    // session below starts ssh.
    const SearchPathPrefix path(sshd.clientBinDir());
    domain::SessionProfile profile;
    profile.name = QStringLiteral("Loop back");
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = sshd.port();
    profile.auth.username = sshd.userName();
    // Held by pointer, so that the test can destroy the session midway, as closing its tab does.
    auto session = std::make_unique<SshTerminalWidget>(profile);
    session->resize(640, 400);
    session->show();
    QTRY_VERIFY_WITH_TIMEOUT(session->isLoggedIn(), 20000);

    // The far end of the tunnel. The free port below is where the tunnel itself is to listen.
    QTcpServer target;
    QVERIFY(target.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = freePort();
    TunnelsDialog dialog([&session] { return QList<SshTerminalWidget *>{session.get()}; });
    auto *list = dialog.findChild<QTreeWidget *>(QStringLiteral("tunnelsList"));
    auto *start = dialog.findChild<QPushButton *>(QStringLiteral("startButton"));
    auto *stop = dialog.findChild<QPushButton *>(QStringLiteral("stopButton"));
    auto *add = dialog.findChild<QPushButton *>(QStringLiteral("addButton"));
    QVERIFY(list && start && stop && add);
    // One top-level row for the one session, before it has any forward.
    QCOMPARE(list->topLevelItemCount(), 1);
    QVERIFY(add->isEnabled());

    // A forward added while the session runs (as Add Forward... does after its dialog).
    domain::SshPortForward forward;
    forward.bindAddress = QStringLiteral("127.0.0.1");
    forward.bindPort = port;
    forward.host = QStringLiteral("127.0.0.1");
    forward.port = target.serverPort();
    ssh::ForwardController *controller = TunnelsDialog::controllerOf(session.get());
    // Asking twice must give the same controller. Otherwise the forward added here would be
    // unknown to the dialog, which asks for itself.
    QCOMPARE(TunnelsDialog::controllerOf(session.get()), controller);
    QVERIFY(controller->addForward(forward) >= 0);
    // The forward was added past the dialog, which therefore has to be told to read the list
    // again.
    dialog.refresh();
    const QString name =
        QStringLiteral("-L 127.0.0.1:%1:127.0.0.1:%2").arg(port).arg(target.serverPort());
    QTreeWidgetItem *row = findRow(list, name);
    QVERIFY(row);
    list->setCurrentItem(row);
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());
    // Adding a forward does not start it: nothing may listen on the port yet.
    QVERIFY(!reachable(port));
    start->click();
    // Looks the row up at each poll and allows for its absence, since the list may change while
    // the tunnel starts.
    QTRY_VERIFY_WITH_TIMEOUT(
        findRow(list, name) && findRow(list, name)->text(1) == QStringLiteral("running"), 20000);
    QVERIFY(reachable(port));
    // ssh accepts the local connection by itself, so reachable() alone proves little. A connection
    // arriving at the target shows that the tunnel carries it through.
    QVERIFY(target.waitForNewConnection(5000));

    list->setCurrentItem(findRow(list, name));
    QVERIFY(stop->isEnabled());
    stop->click();
    QTRY_VERIFY_WITH_TIMEOUT(findRow(list, name)->text(1) == QStringLiteral("stopped"), 10000);
    QVERIFY(!reachable(port));

    // Closing the tab ends what it started.
    list->setCurrentItem(findRow(list, name));
    start->click();
    QTRY_VERIFY_WITH_TIMEOUT(findRow(list, name)->text(1) == QStringLiteral("running"), 10000);
    // Destroys the widget while its tunnel is running. The listening port has to go with it,
    // without Stop being clicked.
    session.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!reachable(port), 5000);
    // Ends the shared ssh connections still present in the control directory, so that none
    // outlives the test.
    ssh::stopSharedConnections(ssh::controlDirectory(), 5000);
}

QTEST_MAIN(ToolsMenusTest)
#include "tst_toolsmenus.moc"
