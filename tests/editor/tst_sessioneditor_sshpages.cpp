/*
 * Drives the session editor through its named child widgets and compares three things: what the
 * SSH fields show, whether Ok is enabled, and what profile() gives back. A typical test loads a
 * profile with setProfile(), changes widgets, then reads a new profile and checks it against the
 * one loaded or the text typed. Port forwards take a detour through PortForwardDialog, a child
 * dialog the editor opens, which the helpers find, fill and accept. The check of free-form ssh
 * options answers later, so that test has to run the event loop before it judges. Object names,
 * combo indexes and parts of the shown messages are fixed here, so changing them in the dialogs
 * means changing them here too.
 */
#include "editor/PortForwardDialog.h"
#include "editor/SessionEditorDialog.h"

#include "ssh/JumpChain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using domain::SessionProfile;

namespace {

// Looks up a descendant by type and object name. A miss ends the whole test run through qFatal
// rather than failing one test, which is why callers use the result without a null check.
template<typename T> T *widget(const QObject &dialog, const char *name)
{
    auto *found = dialog.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("The dialog has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

// Takes the button box by type alone, anywhere below the dialog, and expects it to exist and to
// have an Ok button. Forward dialogs are children with a button box of their own, so the tests
// call this only on editors that have opened none.
QPushButton *okButton(const QDialog &dialog)
{
    return dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
}

// The smallest SSH profile the editor accepts. Ok is enabled with it as it stands, so when a test
// finds Ok disabled, the cause is the field that test changed. The kind is left at its default;
// only the VNC test sets it.
SessionProfile sshProfile()
{
    SessionProfile p;
    p.id = QStringLiteral("session-1");
    p.name = QStringLiteral("Build box");
    p.host = QStringLiteral("build.example");
    p.auth.username = QStringLiteral("alice");
    return p;
}

// Needs an item in every column, since each is dereferenced: a cell that shows nothing must still
// hold an item with empty text, as the port of a dynamic forward does.
QStringList tableRow(const QTableWidget *table, int row)
{
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << table->item(row, column)->text();
    return cells;
}

// The forward dialog the editor has open (an accepted one goes only later).
PortForwardDialog *openForwardDialog(const QDialog &dialog)
{
    for (PortForwardDialog *forward : dialog.findChildren<PortForwardDialog *>()) {
        // After several rounds of adding, finished dialogs can still be among the children.
        // Visibility tells the current one from those.
        if (forward->isVisible())
            return forward;
    }
    // Null when no dialog is open; callers check that before they use it.
    return nullptr;
}

// The forward dialog the editor opened; fills and accepts it.
void acceptForwardDialog(SessionEditorDialog &dialog, int type, const QString &bindAddress,
                         int bindPort, const QString &host, int port)
{
    auto *forward = openForwardDialog(dialog);
    // A failed QVERIFY leaves only this helper, not the test that called it. The failure is
    // recorded, but the caller runs on.
    QVERIFY(forward);
    // The index stands for the kind of forward: 0 is local, 1 remote, 2 dynamic. The test rows
    // further down use the same numbers.
    widget<QComboBox>(*forward, "forwardTypeCombo")->setCurrentIndex(type);
    widget<QLineEdit>(*forward, "forwardBindAddressEdit")->setText(bindAddress);
    widget<QSpinBox>(*forward, "forwardBindPortSpin")->setValue(bindPort);
    widget<QLineEdit>(*forward, "forwardHostEdit")->setText(host);
    widget<QSpinBox>(*forward, "forwardPortSpin")->setValue(port);
    QPushButton *ok = forward->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    // Clicking a disabled button does nothing, so without this check a refused entry would show up
    // only later, as a missing table row.
    QVERIFY(ok->isEnabled());
    ok->click();
}

} // namespace

// The SSH page's tabs as a user works them: what is shown, what is refused, what is saved.
class TestSessionEditorSshPages : public QObject
{
    Q_OBJECT

private slots:
    // Each slot builds its own dialog and profile, so the tests do not depend on the order in
    // which they run.
    void handWrittenChainIsShownAndKept();
    void editedChainIsSavedAsShown();
    void jumpHostsFollowTheCheckBox();
    void vncTunnelIsNoJumpHostUntilAsked();
    void forwardsAreAddedEditedAndRemoved();
    // Qt Test does not run a slot ending in _data as a test. It calls it to fill the table, then
    // runs the slot of the same name without the ending once per row.
    void forwardDialogRefuses_data();
    void forwardDialogRefuses();
    void refusedForwardFromFileBlocksOk();
    void optionsAreCheckedWithSsh_data();
    void optionsAreCheckedWithSsh();
    void advancedFieldsReachTheProfile();
    void bookmarkFieldsReachTheProfile();
    void colorSchemesKeepTheChoice();
};

// The file may keep the jump user and port apart from the host list, while the field shows them
// merged. The merged text must not be written back unless the user edits it, or merely opening and
// saving would rewrite the profile.
void TestSessionEditorSshPages::handWrittenChainIsShownAndKept()
{
    SessionProfile in = sshProfile();
    in.tunnel.enabled = true;
    // The blank after the comma is there for a reason: the field shows the chain without it, so
    // saving the shown text instead of the original would fail the comparison below.
    in.tunnel.jumpHost = QStringLiteral("a, carol@b:2200");
    in.tunnel.jumpUsername = QStringLiteral("bob");
    in.tunnel.jumpPort = 2222;

    SessionEditorDialog dialog;
    dialog.setProfile(in);
    QVERIFY(widget<QCheckBox>(dialog, "sshJumpCheck")->isChecked());
    auto *hosts = widget<QLineEdit>(dialog, "sshJumpHostsEdit");
    QVERIFY(hosts->isEnabled());
    // As ssh -J gets it: the jump user and port apply to the hop that names none.
    QCOMPARE(hosts->text(), QStringLiteral("bob@a:2222,carol@b:2200"));
    QVERIFY(okButton(dialog)->isEnabled());

    // Saved untouched: every tunnel key as it was in the file.
    const SessionProfile out = dialog.profile();
    QVERIFY(out.tunnel.enabled);
    QCOMPARE(out.tunnel.jumpHost, in.tunnel.jumpHost);
    QCOMPARE(out.tunnel.jumpUsername, in.tunnel.jumpUsername);
    QCOMPARE(out.tunnel.jumpPort, in.tunnel.jumpPort);

    // Another edit elsewhere on the page leaves the chain alone too.
    widget<QCheckBox>(dialog, "compressionCheck")->setChecked(true);
    QCOMPARE(dialog.profile().tunnel.jumpHost, in.tunnel.jumpHost);
    QVERIFY(dialog.profile().tunnel.enabled);
}

// Once the field is edited, its text replaces the stored host list as a whole, including the user
// and port that were merged in for display.
void TestSessionEditorSshPages::editedChainIsSavedAsShown()
{
    SessionProfile in = sshProfile();
    in.tunnel.enabled = true;
    in.tunnel.jumpHost = QStringLiteral("a");
    in.tunnel.jumpUsername = QStringLiteral("bob");
    in.tunnel.jumpPort = 2222;

    SessionEditorDialog dialog;
    dialog.setProfile(in);
    auto *hosts = widget<QLineEdit>(dialog, "sshJumpHostsEdit");
    // The field starts as "bob@a:2222", so this makes "bob@a:2222,inner".
    hosts->setText(hosts->text() + QStringLiteral(",inner"));
    const SessionProfile out = dialog.profile();
    QCOMPARE(out.tunnel.jumpHost, QStringLiteral("bob@a:2222,inner"));
    // The hops are complete in the field: ssh gets the same chain for "a", and "inner" as typed.
    const std::optional<QList<ssh::JumpHop>> hops = ssh::jumpChain(out.tunnel);
    QVERIFY(hops);
    // If the old jump user and port still applied after the edit, the second hop would come out as
    // "bob@inner:2222". The bare "inner" shows that they no longer do.
    QCOMPARE(ssh::jumpArgument(*hops), QStringLiteral("bob@a:2222,inner"));
}

// Walks one dialog through the states in turn: off, on without a host, a refused host, a good
// host, a password, and off again. Each step starts from what the one before left in the fields.
void TestSessionEditorSshPages::jumpHostsFollowTheCheckBox()
{
    SessionEditorDialog dialog;
    dialog.setProfile(sshProfile());
    auto *check = widget<QCheckBox>(dialog, "sshJumpCheck");
    auto *hosts = widget<QLineEdit>(dialog, "sshJumpHostsEdit");
    auto *problem = widget<QLabel>(dialog, "networkProblemLabel");
    QCOMPARE(check->text(), QStringLiteral("Connect through jump hosts"));
    QVERIFY(!check->isChecked());
    QVERIFY(!hosts->isEnabled());

    check->setChecked(true);
    QVERIFY(hosts->isEnabled());
    // On, but no host: not saved like that.
    QVERIFY(!okButton(dialog)->isEnabled());
    QVERIFY(!problem->text().isEmpty());
    // A host that begins with a dash could be read by ssh as an option, and ProxyCommand runs a
    // command. It must be refused, with a message that gives the reason.
    hosts->setText(QStringLiteral("-oProxyCommand=sh"));
    QVERIFY(!okButton(dialog)->isEnabled());
    QVERIFY(problem->text().contains(QLatin1String("begins with \"-\"")));
    hosts->setText(QStringLiteral("gate.lab:2222"));
    QVERIFY(okButton(dialog)->isEnabled());
    QVERIFY(problem->text().isEmpty());

    auto *password = widget<QLineEdit>(dialog, "sshJumpPasswordEdit");
    QVERIFY(password->isEnabled());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // Blanks at either end may belong to a password, so it has to come back exactly as typed. The
    // remote command, in a later test, is trimmed instead.
    password->setText(QStringLiteral(" jump secret "));

    const SessionProfile out = dialog.profile();
    QVERIFY(out.tunnel.enabled);
    QCOMPARE(out.tunnel.jumpHost, QStringLiteral("gate.lab:2222"));
    QCOMPARE(out.tunnel.jumpPassword, std::optional<QString>(QStringLiteral(" jump secret ")));
    dialog.setProfile(out);
    QCOMPARE(password->text(), QStringLiteral(" jump secret "));
    password->clear();
    // An emptied field must give no password at all. An optional holding an empty string would
    // still count as set and fail here.
    QVERIFY(!dialog.profile().tunnel.jumpPassword);
    // Loads the password and chain again, so that the box is switched off with a filled-in chain
    // behind it. That must disable the tunnel without blocking Ok.
    dialog.setProfile(out);
    check->setChecked(false);
    QVERIFY(!dialog.profile().tunnel.enabled);
    QVERIFY(okButton(dialog)->isEnabled());
}

// The tunnel of a VNC profile turned into an SSH one becomes a jump host only when asked for.
void TestSessionEditorSshPages::vncTunnelIsNoJumpHostUntilAsked()
{
    SessionProfile vnc = sshProfile();
    vnc.kind = domain::SessionKind::Vnc;
    vnc.port = 5901;
    vnc.tunnel.enabled = true;
    vnc.tunnel.jumpHost = QStringLiteral("gate.lab");

    SessionEditorDialog dialog;
    dialog.setProfile(vnc);
    dialog.show();
    QTest::mouseClick(widget<QToolButton>(dialog, "sshButton"), Qt::LeftButton);
    QVERIFY(!widget<QCheckBox>(dialog, "sshJumpCheck")->isChecked());
    // Switching the kind clears the check box but keeps the host, so ticking the box is enough to
    // use it, with nothing to type again.
    QCOMPARE(widget<QLineEdit>(dialog, "sshJumpHostsEdit")->text(), QStringLiteral("gate.lab"));
    QVERIFY(!dialog.profile().tunnel.enabled);
    widget<QCheckBox>(dialog, "sshJumpCheck")->setChecked(true);
    QVERIFY(dialog.profile().tunnel.enabled);
    QCOMPARE(dialog.profile().tunnel.jumpHost, QStringLiteral("gate.lab"));
}

// Table rows and the profile's forwards share one order, and Edit and Remove act on the selected
// row. The indexes checked below rely on both.
void TestSessionEditorSshPages::forwardsAreAddedEditedAndRemoved()
{
    SessionEditorDialog dialog;
    dialog.setProfile(sshProfile());
    dialog.show();
    auto *table = widget<QTableWidget>(dialog, "forwardsTable");
    auto *add = widget<QPushButton>(dialog, "addForwardButton");
    auto *edit = widget<QPushButton>(dialog, "editForwardButton");
    auto *remove = widget<QPushButton>(dialog, "removeForwardButton");
    QCOMPARE(table->rowCount(), 0);
    // Nothing is selected yet, so there is no row for Edit or Remove to act on.
    QVERIFY(!edit->isEnabled());
    QVERIFY(!remove->isEnabled());

    // The click has to return while the forward dialog is still open, because the next line fills
    // it in. An editor that ran the dialog modally with exec() would hang the test here.
    add->click();
    acceptForwardDialog(dialog, 0, QStringLiteral("127.0.0.1"), 8080, QStringLiteral("db"), 5432);
    add->click();
    // A dynamic forward has no fixed target: the host is empty and the port 1 is only a filler.
    // The table shows "(SOCKS)" and an empty port cell instead.
    acceptForwardDialog(dialog, 2, QStringLiteral("::1"), 1080, QString(), 1);
    add->click();
    acceptForwardDialog(dialog, 1, QString(), 9000, QStringLiteral("localhost"), 3000);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(tableRow(table, 0), QStringList({"Local (-L)", "127.0.0.1", "8080", "db", "5432"}));
    QCOMPARE(tableRow(table, 1), QStringList({"Dynamic (-D)", "::1", "1080", "(SOCKS)", ""}));

    SessionProfile out = dialog.profile();
    QCOMPARE(out.sshForwards.size(), 3);
    QCOMPARE(out.sshForwards.at(0).type, QStringLiteral("local"));
    QCOMPARE(out.sshForwards.at(0).bindAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(out.sshForwards.at(0).port, 5432);
    QCOMPARE(out.sshForwards.at(1).type, QStringLiteral("dynamic"));
    QVERIFY(out.sshForwards.at(1).host.isEmpty());
    QCOMPARE(out.sshForwards.at(2).type, QStringLiteral("remote"));
    QCOMPARE(out.sshForwards.at(2).bindPort, 9000);

    // Edit the first: the dialog shows it, and the change replaces it in place.
    table->selectRow(0);
    QVERIFY(edit->isEnabled());
    edit->click();
    auto *forward = openForwardDialog(dialog);
    QVERIFY(forward);
    QCOMPARE(widget<QLineEdit>(*forward, "forwardHostEdit")->text(), QStringLiteral("db"));
    QCOMPARE(widget<QSpinBox>(*forward, "forwardPortSpin")->value(), 5432);
    acceptForwardDialog(dialog, 0, QStringLiteral("127.0.0.1"), 8081, QStringLiteral("db"), 5432);
    // Column 2 is the bind port, the only value the edit changed.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("8081"));

    // Removes the dynamic forward from the middle. Local, dynamic, remote becomes local, remote,
    // so the remote one moves from index 2 to index 1.
    table->selectRow(1);
    remove->click();
    out = dialog.profile();
    QCOMPARE(out.sshForwards.size(), 2);
    QCOMPARE(out.sshForwards.at(0).bindPort, 8081);
    QCOMPARE(out.sshForwards.at(1).type, QStringLiteral("remote"));

    // Cancelled: nothing changes.
    add->click();
    forward = openForwardDialog(dialog);
    QVERIFY(forward);
    forward->reject();
    QCOMPARE(dialog.profile().sshForwards.size(), 2);
}

// The type is the combo index: 0 local, 1 remote, 2 dynamic. Ports are not in the table, because
// the spin boxes keep them in range by themselves.
void TestSessionEditorSshPages::forwardDialogRefuses_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("bindAddress");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("local with host") << 0 << ""
                                     << "db" << true;
    // Brackets keep the colons of an IPv6 address apart from those that separate the parts of a
    // forward. The address without brackets is accepted as well, as the "::1" in the test above
    // shows.
    QTest::newRow("IPv6 in brackets") << 0 << "[::1]"
                                      << "[fe80::1]" << true;
    QTest::newRow("local without host") << 0 << ""
                                        << "" << false;
    QTest::newRow("option-like host") << 0 << ""
                                      << "-oProxyCommand=sh" << false;
    QTest::newRow("option-like bind address") << 1 << "-R"
                                              << "db" << false;
    QTest::newRow("host with a blank") << 1 << ""
                                       << "d b" << false;
    // ssh itself can forward to a Unix socket, but a forward here is a host and a port, so a path
    // is refused.
    QTest::newRow("socket path") << 0 << ""
                                 << "/run/x.sock" << false;
    QTest::newRow("dynamic needs no host") << 2 << ""
                                           << "" << true;
    // Without a host to check, the bind address must still be checked.
    QTest::newRow("dynamic, option-like bind address") << 2 << "-x"
                                                       << "" << false;
}

void TestSessionEditorSshPages::forwardDialogRefuses()
{
    QFETCH(int, type);
    QFETCH(QString, bindAddress);
    QFETCH(QString, host);
    QFETCH(bool, accepted);

    PortForwardDialog dialog;
    widget<QComboBox>(dialog, "forwardTypeCombo")->setCurrentIndex(type);
    widget<QLineEdit>(dialog, "forwardBindAddressEdit")->setText(bindAddress);
    widget<QLineEdit>(dialog, "forwardHostEdit")->setText(host);
    QCOMPARE(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled(),
             accepted);
    // Ok and the message go together: an accepted entry shows no problem, and a refused one always
    // says why.
    QCOMPARE(widget<QLabel>(dialog, "forwardProblemLabel")->text().isEmpty(), accepted);
    // The ports cannot leave 1 to 65535.
    auto *port = widget<QSpinBox>(dialog, "forwardBindPortSpin");
    QCOMPARE(port->minimum(), 1);
    QCOMPARE(port->maximum(), 65535);
}

// A hand-edited file with a forward ssh must not get: shown, said, and not saved like that.
void TestSessionEditorSshPages::refusedForwardFromFileBlocksOk()
{
    SessionProfile in = sshProfile();
    // The type stays at its default, a local forward, which is why the message is expected to name
    // "-L".
    domain::SshPortForward bad;
    bad.bindPort = 8080;
    bad.host = QStringLiteral("-oProxyCommand=sh");
    bad.port = 80;
    // Put straight into the profile, since the forward dialog would refuse this host. Loading must
    // keep the row visible, so that the user can find and remove it.
    in.sshForwards = {bad};
    SessionEditorDialog dialog;
    dialog.setProfile(in);
    QCOMPARE(widget<QTableWidget>(dialog, "forwardsTable")->rowCount(), 1);
    QVERIFY(!okButton(dialog)->isEnabled());
    QVERIFY(widget<QLabel>(dialog, "networkProblemLabel")->text().contains(QLatin1String("-L")));
    widget<QTableWidget>(dialog, "forwardsTable")->selectRow(0);
    widget<QPushButton>(dialog, "removeForwardButton")->click();
    QVERIFY(okButton(dialog)->isEnabled());
    // On the VNC page, the SSH page's problems do not count.
    dialog.setProfile(in);
    dialog.show();
    // The profile was loaded again because its only forward had just been removed. With the bad
    // forward back, only the switch to VNC can explain an enabled Ok.
    QTest::mouseClick(widget<QToolButton>(dialog, "vncButton"), Qt::LeftButton);
    QVERIFY(okButton(dialog)->isEnabled());
}

void TestSessionEditorSshPages::optionsAreCheckedWithSsh_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem"); // part of the shown text; empty: saved

    // Covers both spellings, "Keyword=value" and "Keyword value", with an empty line between them
    // that must not reach the saved list.
    QTest::newRow("known options") << "ServerAliveCountMax=2\n\nSetEnv LANG=C"
                                   << "";
    QTest::newRow("ProxyCommand refused with the reason")
        << "ProxyCommand=nc %h %p"
        << "a profile can come from a tree shared with others";
    QTest::newRow("LocalCommand refused") << "LocalCommand touch x"
                                          << "is refused";
    // The quotes would keep a plain comparison with the refused keyword from matching, so the line
    // is turned down for its form.
    QTest::newRow("quoted keyword") << "\"ProxyCommand\" nc"
                                    << "is not Keyword=value";
    QTest::newRow("unknown to ssh") << "NoSuchKeyword=1"
                                    << "Bad configuration option";
    // Only the value is looked for, which keeps the test independent of the wording around it.
    QTest::newRow("bad value for ssh") << "Compression=perhaps"
                                       << "perhaps";
    // Match is no option but the start of a conditional block, and its exec criterion runs a
    // command.
    QTest::newRow("configuration line") << "Match exec true"
                                        << "configuration file";
}

void TestSessionEditorSshPages::optionsAreCheckedWithSsh()
{
    QFETCH(QString, text);
    QFETCH(QString, problem);

    SessionEditorDialog dialog;
    dialog.setProfile(sshProfile());
    auto *options = widget<QPlainTextEdit>(dialog, "sshOptionsEdit");
    auto *label = widget<QLabel>(dialog, "sshOptionsProblemLabel");
    // The text is typed line by line, as a user would. An empty line types nothing, so it becomes
    // two Return keys in a row.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(options, Qt::Key_Return);
        QTest::keyClicks(options, lines.at(i));
    }
    // Makes sure the editor took every key as typed, so that a later mismatch is due to the check
    // and not to the input.
    QCOMPARE(options->toPlainText(), text);
    // While ssh is asked, Ok waits.
    QVERIFY(!okButton(dialog)->isEnabled());
    // Done once Ok is offered, or a reason other than the wait is shown.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The label also carries text while the answer is pending. Without leaving out
            // "Asking", the wait would end at once and the checks below would judge the interim
            // state.
            return okButton(dialog)->isEnabled() ||
                   (!label->text().isEmpty() && !label->text().contains(QLatin1String("Asking")));
        },
        10000));
    if (problem.isEmpty()) {
        QVERIFY2(label->text().isEmpty(), qPrintable(label->text()));
        QVERIFY(okButton(dialog)->isEnabled());
        // Three typed lines give two options: the empty one is dropped, and each of the others
        // keeps its own spelling.
        QCOMPARE(dialog.profile().sshOptions,
                 QStringList({"ServerAliveCountMax=2", "SetEnv LANG=C"}));
    } else {
        QVERIFY2(label->text().contains(problem), qPrintable(label->text()));
        QVERIFY(!okButton(dialog)->isEnabled());
    }
}

// Sets each field, reads the profile, loads that profile again and takes some of the settings
// back, so both directions between widgets and profile are covered.
void TestSessionEditorSshPages::advancedFieldsReachTheProfile()
{
    SessionEditorDialog dialog;
    dialog.setProfile(sshProfile());
    QVERIFY(!widget<QLabel>(dialog, "agentForwardingNote")->text().isEmpty());
    widget<QCheckBox>(dialog, "x11Check")->setChecked(true);
    widget<QCheckBox>(dialog, "agentCheck")->setChecked(true);
    widget<QCheckBox>(dialog, "compressionCheck")->setChecked(true);
    widget<QSpinBox>(dialog, "keepAliveSpin")->setValue(30);
    widget<QLineEdit>(dialog, "remoteCommandEdit")
        ->setText(QStringLiteral(" tmux new-session -A -s main "));
    SessionProfile out = dialog.profile();
    QVERIFY(out.sshX11Forwarding && out.sshAgentForwarding && out.sshCompression);
    QCOMPARE(out.sshServerAliveInterval, 30);
    // The command was typed with a blank at each end; both are trimmed.
    QCOMPARE(out.sshRemoteCommand, QStringLiteral("tmux new-session -A -s main"));

    // And back off.
    dialog.setProfile(out);
    widget<QCheckBox>(dialog, "agentCheck")->setChecked(false);
    widget<QSpinBox>(dialog, "keepAliveSpin")->setValue(0);
    widget<QLineEdit>(dialog, "remoteCommandEdit")->clear();
    out = dialog.profile();
    // Only agent forwarding was switched off. The other two must survive both the reload and the
    // change beside them.
    QVERIFY(out.sshX11Forwarding && !out.sshAgentForwarding && out.sshCompression);
    QCOMPARE(out.sshServerAliveInterval, 0);
    QVERIFY(out.sshRemoteCommand.isEmpty());
}

// For these fields "not set" is a state of its own: an empty string for font and scheme, no value
// for size and scrollback. It has to stay distinct from every real choice.
void TestSessionEditorSshPages::bookmarkFieldsReachTheProfile()
{
    SessionEditorDialog dialog;
    // Here the schemes arrive before the profile; the next test does it the other way round.
    dialog.setColorSchemes({QStringLiteral("Linux"), QStringLiteral("BlackOnWhite")});
    dialog.setProfile(sshProfile());
    auto *font = widget<QComboBox>(dialog, "terminalFontCombo");
    auto *size = widget<QSpinBox>(dialog, "terminalFontSizeSpin");
    auto *scheme = widget<QComboBox>(dialog, "colorSchemeCombo");
    auto *scrollback = widget<QSpinBox>(dialog, "scrollbackSpin");
    auto *log = widget<QCheckBox>(dialog, "sessionLogCheck");
    auto *logFile = widget<QLineEdit>(dialog, "sessionLogEdit");
    // Each "as in Preferences" to begin with; no log.
    for (const QString &shown :
         {font->currentText(), size->text(), scheme->currentText(), scrollback->text()}) {
        QCOMPARE(shown, QStringLiteral("As in Preferences"));
    }
    QVERIFY(!log->isChecked());
    QVERIFY(!logFile->isEnabled());
    SessionProfile out = dialog.profile();
    QVERIFY(out.terminal.fontFamily.isEmpty() && !out.terminal.fontSize &&
            out.terminal.colorScheme.isEmpty() && !out.terminal.scrollbackLines);
    QVERIFY(!out.sessionLog.enabled);

    // The fonts depend on the machine. Where the combo has only its first entry, nothing is chosen
    // and the check below expects an empty family.
    if (font->count() > 1)
        font->setCurrentIndex(1);
    size->stepUp(); // from "as in Preferences" to the usual size
    QCOMPARE(size->value(), 11);
    // Looked up by item data, the name that is saved, rather than by the text shown.
    scheme->setCurrentIndex(scheme->findData(QStringLiteral("Linux")));
    // Zero lines is a real choice and must be saved as 0, not as unset. The spin box therefore
    // needs a minimum below 0 to stand for "As in Preferences".
    scrollback->setValue(0);
    log->setChecked(true);
    QVERIFY(logFile->isEnabled());
    // The placeholders must reach the profile as written, without being filled in by the editor.
    logFile->setText(QStringLiteral("%h-%t.log"));
    out = dialog.profile();
    QCOMPARE(out.terminal.fontFamily, font->count() > 1 ? font->itemData(1).toString() : QString());
    QCOMPARE(out.terminal.fontSize, std::optional<int>(11));
    QCOMPARE(out.terminal.colorScheme, QStringLiteral("Linux"));
    QCOMPARE(out.terminal.scrollbackLines, std::optional<int>(0));
    QVERIFY(out.sessionLog.enabled);
    QCOMPARE(out.sessionLog.fileTemplate, QStringLiteral("%h-%t.log"));

    // Back to "as in Preferences".
    dialog.setProfile(out);
    // The minimum is the value that means "As in Preferences", so it must read back as no value
    // rather than as a number.
    size->setValue(size->minimum());
    scrollback->setValue(scrollback->minimum());
    scheme->setCurrentIndex(0);
    out = dialog.profile();
    QVERIFY(!out.terminal.fontSize && !out.terminal.scrollbackLines);
    QVERIFY(out.terminal.colorScheme.isEmpty());
}

// A scheme the terminal no longer offers stays chosen; the list may come before or after the
// profile.
void TestSessionEditorSshPages::colorSchemesKeepTheChoice()
{
    SessionProfile in = sshProfile();
    in.terminal.colorScheme = QStringLiteral("Gone");
    SessionEditorDialog dialog;
    // The profile comes first, so the scheme is already chosen when a list without it arrives.
    dialog.setProfile(in);
    dialog.setColorSchemes({QStringLiteral("Linux")});
    auto *scheme = widget<QComboBox>(dialog, "colorSchemeCombo");
    QCOMPARE(scheme->currentText(), QStringLiteral("Gone"));
    // Index 0 is "As in Preferences" and -1 would mean not found, so anything above 0 is a real
    // entry: the new list was taken in beside the kept name.
    QVERIFY(scheme->findData(QStringLiteral("Linux")) > 0);
    // Without this, opening the profile and saving it would silently drop the user's scheme.
    QCOMPARE(dialog.profile().terminal.colorScheme, QStringLiteral("Gone"));
}

// Widgets need a QApplication, which this macro creates; the variant without a GUI would not do.
QTEST_MAIN(TestSessionEditorSshPages)
#include "tst_sessioneditor_sshpages.moc"
