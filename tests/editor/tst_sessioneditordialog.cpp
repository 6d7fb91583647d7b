/*
 * Drives a session editor dialog through its widgets and checks what it shows and what profile it
 * gives back. Widgets are found by object name, so those names are part of what the tests pin,
 * along with labels, item texts and tab order. The usual path is setProfile(), some clicks or
 * typing, then profile(), whose result goes to compareProfiles() against an expected profile built
 * from the samples by way of asReadBack(). Each test builds its own dialog, so no dialog state
 * passes from one to the next; the application font is the one global setting changed, and it is
 * put back.
 */
#include "editor/SessionEditorDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include <utility>

using domain::SessionKind;
using domain::SessionProfile;

// Lets whole profiles travel as test data: addColumn(), the row stream and QFETCH store them
// through Qt's meta type system. The macro specialises a Qt template, so it has to stand at global
// scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(SessionProfile)

namespace {

// Searches all descendants of the dialog, by type and object name together. A renamed widget, or
// one changed to an unrelated class, ends up in the fatal branch.
template<typename T> T *widget(const QObject &dialog, const char *name)
{
    auto *found = dialog.findChild<T *>(QLatin1String(name));
    // QVERIFY cannot be used here, since it returns without a value. qFatal() ends the whole test
    // program instead, so callers may use the result without a null check.
    if (!found) {
        qFatal("The dialog has no %s named %s", T::staticMetaObject.className(), name);
    }
    return found;
}

QLineEdit *edit(const QObject &dialog, const char *name)
{
    return widget<QLineEdit>(dialog, name);
}

QCheckBox *check(const QObject &dialog, const char *name)
{
    return widget<QCheckBox>(dialog, name);
}

QSpinBox *spin(const QObject &dialog, const char *name)
{
    return widget<QSpinBox>(dialog, name);
}

// Turns an optional into text so that QCOMPARE can print it, and so that a missing value and an
// empty one stay distinct: one gives absent, the other gives present followed by empty quotes.
QString describe(const std::optional<QString> &value)
{
    return value ? QStringLiteral("present \"%1\"").arg(*value) : QStringLiteral("absent");
}

// The types have no comparison operators; compare member by member for readable failures.
void compareProfiles(const SessionProfile &actual, const SessionProfile &expected)
{
    // A failed QCOMPARE returns from this helper only, not from the test that called it. The test
    // is still recorded as failed, but its remaining statements run. A field added to the profile
    // goes unchecked until it gets a line here.
    QCOMPARE(actual.id, expected.id);
    QCOMPARE(actual.name, expected.name);
    QCOMPARE(actual.folderPath, expected.folderPath);
    // Compared as an integer, so a failure prints the numeric kinds.
    QCOMPARE(int(actual.kind), int(expected.kind));
    QCOMPARE(actual.host, expected.host);
    QCOMPARE(actual.port, expected.port);
    QCOMPARE(actual.favorite, expected.favorite);
    QCOMPARE(actual.auth.username, expected.auth.username);
    QCOMPARE(describe(actual.auth.password), describe(expected.auth.password));
    QCOMPARE(describe(actual.auth.privateKeyPath), describe(expected.auth.privateKeyPath));
    QCOMPARE(actual.tunnel.enabled, expected.tunnel.enabled);
    QCOMPARE(actual.tunnel.jumpHost, expected.tunnel.jumpHost);
    QCOMPARE(actual.tunnel.jumpPort, expected.tunnel.jumpPort);
    QCOMPARE(actual.tunnel.jumpUsername, expected.tunnel.jumpUsername);
    QCOMPARE(describe(actual.tunnel.jumpPassword), describe(expected.tunnel.jumpPassword));
    const domain::VncSettings &a = actual.vnc;
    const domain::VncSettings &e = expected.vnc;
    QCOMPARE(a.username, e.username);
    QCOMPARE(a.viewOnly, e.viewOnly);
    QCOMPARE(a.shareDesktop, e.shareDesktop);
    QCOMPARE(a.enableJpeg, e.enableJpeg);
    QCOMPARE(a.useRemoteCursor, e.useRemoteCursor);
    QCOMPARE(a.qualityPreset, e.qualityPreset);
    QCOMPARE(a.useQualityPreset, e.useQualityPreset);
    QCOMPARE(a.requestedDepth, e.requestedDepth);
    QCOMPARE(a.qualityLevel, e.qualityLevel);
    QCOMPARE(a.compressLevel, e.compressLevel);
    QCOMPARE(a.encodings, e.encodings);
    QCOMPARE(a.repeater, e.repeater);
    QCOMPARE(a.connectTimeoutSeconds, e.connectTimeoutSeconds);
    QCOMPARE(a.disableEncryption, e.disableEncryption);
    QCOMPARE(a.allowPlainWithoutTls, e.allowPlainWithoutTls);
    QCOMPARE(a.disableClipboard, e.disableClipboard);
    QCOMPARE(a.dynamicResolution, e.dynamicResolution);
    QCOMPARE(a.reconnectAutomatically, e.reconnectAutomatically);
    // QCOMPARE allows a small relative difference between floating-point values, so the ratio read
    // back from a spin box need not match to the last bit.
    QCOMPARE(a.aspectRatioLock, e.aspectRatioLock);
    QCOMPARE(a.trustedCertificate, e.trustedCertificate);
    QCOMPARE(actual.notes, expected.notes);
    QCOMPARE(actual.sshX11Forwarding, expected.sshX11Forwarding);
    QCOMPARE(actual.sshAgentForwarding, expected.sshAgentForwarding);
    QCOMPARE(actual.sshCompression, expected.sshCompression);
    QCOMPARE(actual.sshServerAliveInterval, expected.sshServerAliveInterval);
    QCOMPARE(actual.sshRemoteCommand, expected.sshRemoteCommand);
    // Must come before the loop: a mismatch returns here, which keeps at(i) on the expected list
    // within range.
    QCOMPARE(actual.sshForwards.size(), expected.sshForwards.size());
    for (int i = 0; i < actual.sshForwards.size(); ++i) {
        const domain::SshPortForward &f = actual.sshForwards.at(i);
        const domain::SshPortForward &g = expected.sshForwards.at(i);
        // Each forward is flattened to five strings, ports included, so one comparison covers it
        // and a failure names the first element that differs.
        QCOMPARE(QStringList({f.type, f.bindAddress, QString::number(f.bindPort), f.host,
                              QString::number(f.port)}),
                 QStringList({g.type, g.bindAddress, QString::number(g.bindPort), g.host,
                              QString::number(g.port)}));
    }
    QCOMPARE(actual.sshOptions, expected.sshOptions);
    QCOMPARE(actual.terminal.fontFamily, expected.terminal.fontFamily);
    QCOMPARE(actual.terminal.fontSize, expected.terminal.fontSize);
    QCOMPARE(actual.terminal.colorScheme, expected.terminal.colorScheme);
    QCOMPARE(actual.terminal.scrollbackLines, expected.terminal.scrollbackLines);
    QCOMPARE(actual.sessionLog.enabled, expected.sessionLog.enabled);
    QCOMPARE(actual.sessionLog.fileTemplate, expected.sessionLog.fileTemplate);
}

// Every option of an SSH session away from its default.
SessionProfile withSessionOptions(SessionProfile p)
{
    // Works on its own copy, so the same options can be laid over either sample, as the round trip
    // rows do with both the SSH and the VNC profile.
    p.sshX11Forwarding = true;
    p.sshAgentForwarding = true;
    p.sshCompression = true;
    p.sshServerAliveInterval = 45;
    p.sshRemoteCommand = QStringLiteral("tmux new-session -A -s main");
    // The type is not set here, so this forward also checks that the default type of a new forward
    // comes back unchanged.
    domain::SshPortForward local;
    local.bindAddress = QStringLiteral("127.0.0.1");
    local.bindPort = 8080;
    local.host = QStringLiteral("intranet.lan");
    local.port = 80;
    // Leaves bind address, target host and target port at their defaults, so a forward that is
    // only partly filled in has to survive as well.
    domain::SshPortForward dynamic;
    dynamic.type = QStringLiteral("dynamic");
    dynamic.bindPort = 1080;
    domain::SshPortForward remote;
    remote.type = QStringLiteral("remote");
    // An IPv6 address contains colons itself, so an editor that shows forwards as colon-separated
    // text has to keep it whole.
    remote.bindAddress = QStringLiteral("::1");
    remote.bindPort = 9000;
    remote.host = QStringLiteral("localhost");
    remote.port = 3000;
    p.sshForwards = {local, dynamic, remote};
    // Two spellings on purpose: one option joins name and value with an equals sign, the other
    // separates them with a blank and has an equals sign inside its value. Both must return
    // exactly as written.
    p.sshOptions =
        QStringList{QStringLiteral("ServerAliveCountMax=2"), QStringLiteral("SetEnv LANG=C.UTF-8")};
    p.terminal.fontFamily = QStringLiteral("Some Mono Family");
    p.terminal.fontSize = 14;
    p.terminal.colorScheme = QStringLiteral("Solarized");
    // Zero has to come back as zero and not be taken for a value that was never set.
    p.terminal.scrollbackLines = 0;
    p.sessionLog.enabled = true;
    p.sessionLog.fileTemplate = QStringLiteral("~/logs/%n-%d.log");
    return p;
}

// A VNC profile with every field away from its default and inside the widget ranges.
SessionProfile sampleVncProfile()
{
    // The base of most tests. A value changed here must stay one that the widgets can show
    // exactly, or rows that expect the input back unchanged will fail.
    SessionProfile p;
    p.id = QStringLiteral("session-1700000000000");
    p.name = QStringLiteral("Lab desktop");
    p.folderPath = QStringLiteral("User sessions/Lab");
    p.kind = SessionKind::Vnc;
    p.host = QStringLiteral("desk.lab.example");
    // Neither 22 nor 5900, because a VNC profile stored with port 22 is read back with 5900.
    p.port = 5901;
    p.favorite = true;
    p.auth.username = QStringLiteral("alice");
    p.auth.password = QStringLiteral("s3cret pass");
    p.tunnel.enabled = true;
    p.tunnel.jumpHost = QStringLiteral("gate.lab.example");
    p.tunnel.jumpPort = 2222;
    p.tunnel.jumpUsername = QStringLiteral("tunneller");
    domain::VncSettings &v = p.vnc;
    // Same as the login name above. The VNC page has one user field for both values, so two
    // different names could not both come back.
    v.username = QStringLiteral("alice");
    v.viewOnly = true;
    v.shareDesktop = false;
    v.enableJpeg = false;
    v.useRemoteCursor = true;
    // Has to be the data of an item in the quality list (0, 1, 2 or 9); any other number would
    // come back as the start selection. The depth below is bound to its list in the same way.
    v.qualityPreset = 9;
    v.useQualityPreset = false;
    v.requestedDepth = 16;
    v.qualityLevel = 3;
    v.compressLevel = 7;
    v.encodings = QStringLiteral("zrle raw");
    v.repeater = QStringLiteral("repeater.lab.example:5500");
    v.connectTimeoutSeconds = 42;
    v.disableEncryption = true;
    v.allowPlainWithoutTls = true;
    v.disableClipboard = true;
    v.dynamicResolution = true;
    // Three decimals, which is as many as the spin box shows, so nothing is rounded: 1.777 stays
    // 1.777, whereas 1.77777 would return as 1.778.
    v.aspectRatioLock = 1.777;
    v.reconnectAutomatically = false;
    return p;
}

// Derived from the VNC sample so that it still carries VNC settings and jump host data that an SSH
// profile has to preserve. The tunnel is off, and port 2200 is one that the port rules leave
// alone.
SessionProfile sampleSshProfile()
{
    SessionProfile p = sampleVncProfile();
    p.id = QStringLiteral("session-1700000000001");
    p.name = QStringLiteral("Build box");
    p.kind = SessionKind::Ssh;
    p.host = QStringLiteral("build.example");
    p.port = 2200;
    p.tunnel.enabled = false;
    return p;
}

// What profile() gives for a profile that the editor shows unchanged.
SessionProfile asReadBack(SessionProfile p)
{
    // The folder is the one field that profile() does not hand back: whatever went in, the result
    // has the default of a new profile. All other differences are written out in the row that
    // expects them.
    p.folderPath = SessionProfile().folderPath;
    return p;
}

// Pads eight texts at both ends, so that "Build box" becomes blank, tab, "Build box", two blanks.
// Passwords are left out because the editor must not trim them; separate rows cover that.
SessionProfile withTrimmableBlanks(SessionProfile p)
{
    // The list holds pointers into the local copy p, so the loop changes the profile that is
    // returned and not the caller's.
    for (QString *text :
         {&p.name, &p.host, &p.auth.username, &p.tunnel.jumpHost, &p.tunnel.jumpUsername,
          &p.vnc.username, &p.vnc.repeater, &p.vnc.encodings}) {
        *text = QStringLiteral(" \t") + *text + QStringLiteral("  ");
    }
    return p;
}

// Visible widgets below root, not descending into composite widgets whose parts are their own
// business (spin boxes, combo boxes, text editors).
void collectVisibleWidgets(QWidget *root, QList<QWidget *> &out)
{
    // children() also lists layouts and other objects that are not widgets; the cast gives null
    // for those and they are skipped. Separate windows are skipped because they are not laid out
    // inside the parent, and hidden widgets because their geometry says nothing, which leaves only
    // the current page and tab.
    for (QObject *object : root->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || !child->isVisible()) {
            continue;
        }
        // Composite widgets are listed themselves, so their own size and place are still checked;
        // only their inner parts are left out.
        out.append(child);
        // A QScrollArea is also a QAbstractScrollArea, so it fails this condition and reaches the
        // branch below, while a plain text editor fails both and is not entered.
        if (!qobject_cast<QAbstractSpinBox *>(child) && !qobject_cast<QComboBox *>(child) &&
            !qobject_cast<QAbstractScrollArea *>(child)) {
            collectVisibleWidgets(child, out);
        } else if (auto *scroll = qobject_cast<QScrollArea *>(child); scroll && scroll->widget()) {
            // The content widget is taken directly, passing over the viewport and the scroll bars.
            // Its parent is therefore the viewport, which is not in the list itself.
            out.append(scroll->widget());
            collectVisibleWidgets(scroll->widget(), out);
        }
    }
}

// Builds the text for layout failures: class, object name, caption if there is one, then position
// and size relative to the parent. Widgets other than buttons and labels get an empty caption.
QString describeWidget(const QWidget *w)
{
    QString text;
    if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
        text = button->text();
    } else if (auto *label = qobject_cast<const QLabel *>(w)) {
        text = label->text();
    }
    return QStringLiteral("%1 %2 \"%3\" at (%4,%5 %6x%7)")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), text)
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height());
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name without that ending. The test then runs once per row and reads its
// values with QFETCH, so column names and types must agree in both slots.
class TestSessionEditorDialog : public QObject
{
    Q_OBJECT

private slots:
    void startValues();
    void fieldLabels_data();
    void fieldLabels();
    void fixedTexts();
    void qualityPresetToggle();
    void roundTrip_data();
    void roundTrip();
    void setProfileOverwritesEarlierProfile();
    void protocolSwitchCarriesEmptyFieldsOver();
    void protocolSwitchKeepsFilledFields();
    void favoriteCarriedOnlyAsChecked();
    void portRulesOnRepeatedClicks();
    void tunnelFollowsProtocol();
    void unboundWidgetsAreNeitherReadNorWritten();
    void notesAreBound();
    void dialogResult_data();
    void dialogResult();
    void tabOrderFollowsRows_data();
    void tabOrderFollowsRows();
    void layoutHasNoOverlapOrClipping_data();
    void layoutHasNoOverlapOrClipping();
    void keyFileChooser_data();
    void keyFileChooser();
};

// Checks the dialog before setProfile() has been called: first the widgets, then the profile that
// those untouched widgets give.
void TestSessionEditorDialog::startValues()
{
    SessionEditorDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Session settings"));
    QCOMPARE(dialog.size(), QSize(620, 540));

    QVERIFY(widget<QToolButton>(dialog, "sshButton")->isChecked());
    QVERIFY(!widget<QToolButton>(dialog, "vncButton")->isChecked());
    // Id 0 is SSH and matches the index of its page in the stack; VNC has index 1. Other tests
    // rely on these numbers.
    QCOMPARE(widget<QButtonGroup>(dialog, "protocolGroup")->checkedId(), 0);
    auto *stack = widget<QStackedWidget>(dialog, "pageStack");
    QCOMPARE(stack->currentWidget(), widget<QWidget>(dialog, "sshPage"));
    QCOMPARE(stack->widget(1), widget<QWidget>(dialog, "vncPage"));

    QCOMPARE(spin(dialog, "sshPortSpin")->value(), 22);
    QCOMPARE(spin(dialog, "vncPortSpin")->value(), 5900);
    QCOMPARE(spin(dialog, "jumpPortSpin")->value(), 22);
    QCOMPARE(spin(dialog, "tcpTimeoutSpin")->value(), 0);
    QCOMPARE(spin(dialog, "qualityLevelSpin")->value(), 6);
    QCOMPARE(spin(dialog, "compressLevelSpin")->value(), 2);
    // Compared as text rather than as a number, which also pins the three decimals that the
    // rounding in the round trip rows depends on.
    QCOMPARE(widget<QDoubleSpinBox>(dialog, "aspectRatioSpin")->text(), QStringLiteral("0.000"));
    QCOMPARE(widget<QComboBox>(dialog, "qualityCombo")->currentText(), QStringLiteral("Good"));
    QCOMPARE(widget<QComboBox>(dialog, "depthCombo")->currentText(),
             QStringLiteral("True colour (32 bpp)"));
    QCOMPARE(widget<QComboBox>(dialog, "keyboardCombo")->currentText(), QStringLiteral("Auto"));

    const QStringList checkedAtStart = {
        QStringLiteral("preventLocalInputCheck"), QStringLiteral("forceTightCheck"),
        QStringLiteral("remoteCursorCheck"), QStringLiteral("qualityPresetCheck")};
    // Covers all check boxes in the dialog, not just the named ones: a new box that starts checked
    // fails here until it is added to the list. The failure message is the caption, as some boxes
    // may have no telling object name.
    for (QCheckBox *box : dialog.findChildren<QCheckBox *>()) {
        QVERIFY2(box->isChecked() == checkedAtStart.contains(box->objectName()),
                 qPrintable(box->text()));
    }

    // SSH is selected at the start, and the tunnel box and the advanced group belong to VNC, so
    // both are disabled, and the jump fields with them.
    QVERIFY(!check(dialog, "tunnelCheck")->isEnabled());
    QVERIFY(!widget<QGroupBox>(dialog, "vncAdvancedGroup")->isEnabled());
    for (const char *name : {"jumpHostEdit", "jumpPortSpin", "jumpUserEdit"}) {
        QVERIFY2(!widget<QWidget>(dialog, name)->isEnabled(), name);
    }
    // The pre-set box starts checked, which makes the quality list the active control and leaves
    // the two level fields off.
    QVERIFY(widget<QComboBox>(dialog, "qualityCombo")->isEnabled());
    QVERIFY(!spin(dialog, "qualityLevelSpin")->isEnabled());
    QVERIFY(!spin(dialog, "compressLevelSpin")->isEnabled());

    for (const char *name : {"sshPasswordEdit", "vncPasswordEdit"}) {
        QCOMPARE(edit(dialog, name)->echoMode(), QLineEdit::Password);
    }

    // Read back untouched: an SSH profile with no id; what its page does not show (the VNC
    // settings) is that of a new profile, not the start values of the VNC page's widgets.
    const SessionProfile p = dialog.profile();
    QVERIFY(p.id.isEmpty());
    QCOMPARE(int(p.kind), int(SessionKind::Ssh));
    QCOMPARE(p.port, 22);
    // An untouched password field has to give no password at all, not a password that is present
    // but empty.
    QVERIFY(!p.auth.password);
    // The reference is a freshly constructed settings object, so these checks follow the defaults
    // of the type if they change.
    const domain::VncSettings defaults;
    QCOMPARE(p.vnc.requestedDepth, defaults.requestedDepth);
    QCOMPARE(p.vnc.qualityPreset, defaults.qualityPreset);
    QCOMPARE(p.vnc.connectTimeoutSeconds, defaults.connectTimeoutSeconds);
    QCOMPARE(p.vnc.encodings, defaults.encodings);
}

// One row per field, named after the widget. An empty label means that the row has no label of its
// own, as with check boxes, which carry their text themselves.
void TestSessionEditorDialog::fieldLabels_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");

    const char *const rows[][2] = {
        {"sshNameEdit", "Name"},
        {"sshHostEdit", "Remote hostname or IP address *"},
        {"sshPortSpin", "Port"},
        {"sshUserEdit", "Username"},
        {"sshFavoriteCheck", ""},
        {"sshPasswordEdit", "Password"},
        {"vncNameEdit", "Name"},
        {"vncServerEdit", "Server *"},
        {"vncPortSpin", "Port"},
        {"vncRepeaterEdit", "Repeater"},
        {"vncUserEdit", "Username"},
        {"vncPasswordEdit", "User password"},
        {"depthCombo", "Color depth"},
        {"qualityCombo", "Quality"},
        {"keyboardCombo", "Keyboard mapping"},
        {"vncFavoriteCheck", ""},
        {"encodingsEdit", "Override pre-set VNC encodings"},
        {"aspectRatioSpin", "Dynamic resolution enforced aspect ratio"},
        {"tcpTimeoutSpin", "TCP_USER_TIMEOUT length (seconds)"},
        {"forceTightCheck", ""},
        {"disableSmoothScrollCheck", ""},
        {"preventLocalInputCheck", ""},
        {"remoteCursorCheck", ""},
        {"disableClipboardCheck", ""},
        {"disableEncryptionCheck", ""},
        {"viewOnlyCheck", ""},
        {"qualityPresetCheck", ""},
        {"qualityLevelSpin", "Quality level"},
        {"compressLevelSpin", "Compression level"},
        {"beforeConnectEdit", "Before connecting"},
        {"afterConnectEdit", "After connecting"},
        {"tunnelCheck", ""},
        {"jumpHostEdit", "Jump host"},
        {"jumpPortSpin", "Jump port"},
        {"jumpUserEdit", "Jump username"},
    };
    for (const auto &row : rows) {
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
}

// Stored profiles depend on which widget edits which field, so the row labels are pinned.
void TestSessionEditorDialog::fieldLabels()
{
    // Finds the field by name, then asks the form it sits in for its row and label. A field
    // wrapped in a further container would fail, since the form has to be the layout of its direct
    // parent.
    QFETCH(QString, field);
    QFETCH(QString, label);

    SessionEditorDialog dialog(nullptr);
    auto *w = dialog.findChild<QWidget *>(field);
    QVERIFY(w);
    auto *form = qobject_cast<QFormLayout *>(w->parentWidget()->layout());
    QVERIFY2(form, "field is not in a form");
    // getWidgetPosition() reports row -1 for a widget it does not hold and then sets no role, so
    // the row is checked before the role is read.
    int row = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(w, &row, &role);
    QVERIFY2(row >= 0, "field has no row");
    QCOMPARE(role, QFormLayout::FieldRole);
    auto *labelWidget = qobject_cast<QLabel *>(form->labelForField(w));
    // labelForField() gives null when a row has no label. The null string used in that case equals
    // the empty label of the data row, as Qt compares null and empty strings as equal.
    QCOMPARE(labelWidget ? labelWidget->text() : QString(), label);
}

// Pins the texts that fieldLabels() cannot reach: check box captions, list items, tab titles and
// placeholders.
void TestSessionEditorDialog::fixedTexts()
{
    SessionEditorDialog dialog(nullptr);

    const std::pair<const char *, const char *> checkTexts[] = {
        {"sshFavoriteCheck", "Favorite"},
        {"vncFavoriteCheck", "Favorite"},
        {"tunnelCheck", "Enable SSH tunnel"},
        {"viewOnlyCheck", "View only"},
        {"preventLocalInputCheck", "Prevent local interaction on the server"},
        {"forceTightCheck", "Force tight encoding"},
        {"remoteCursorCheck", "Show remote cursor"},
        {"qualityPresetCheck", "Use quality pre-set"},
        {"disableEncryptionCheck", "Turn off encryption"},
        {"disableClipboardCheck", "Turn off clipboard sync"},
        {"disableSmoothScrollCheck", "Disable smooth scrolling"},
    };
    for (const auto &[name, text] : checkTexts) {
        QCOMPARE(check(dialog, name)->text(), QString::fromLatin1(text));
    }

    // Joins the visible text and the stored data of each item, for example "Medium=1". The data is
    // what ties an item to a profile value, so a changed number matters as much as a changed
    // caption.
    auto itemsOf = [](const QComboBox *combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << QStringLiteral("%1=%2").arg(combo->itemText(i),
                                                 combo->itemData(i, Qt::UserRole).toString());
        }
        return items;
    };
    QCOMPARE(itemsOf(widget<QComboBox>(dialog, "qualityCombo")),
             QStringList({"Poor (fastest)=0", "Medium=1", "Good=2", "Best (slowest)=9"}));
    // The order counts too: 32 bpp comes first and 24 bpp last, and the first one is the start
    // selection.
    QCOMPARE(itemsOf(widget<QComboBox>(dialog, "depthCombo")),
             QStringList({"True colour (32 bpp)=32", "High colour (16 bpp)=16",
                          "256 colours (8 bpp)=8", "True colour (24 bpp)=24"}));
    // Nothing follows the equals sign because these items carry no data, in line with the keyboard
    // list not being part of the profile.
    QCOMPARE(itemsOf(widget<QComboBox>(dialog, "keyboardCombo")),
             QStringList({"Auto=", "us=", "uk=", "de="}));

    auto tabTitles = [](const QTabWidget *tabs) {
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i) {
            titles << tabs->tabText(i);
        }
        return titles;
    };
    // Searched below each page, because both pages have a tab widget and a search from the dialog
    // could return either one.
    auto *sshTabs = widget<QWidget>(dialog, "sshPage")->findChild<QTabWidget *>();
    auto *vncTabs = widget<QWidget>(dialog, "vncPage")->findChild<QTabWidget *>();
    QVERIFY(sshTabs && vncTabs);
    QCOMPARE(tabTitles(sshTabs),
             QStringList({"Advanced Ssh settings", "Network settings", "Bookmark settings"}));
    QCOMPARE(tabTitles(vncTabs),
             QStringList({"Basic", "Advanced", "Behavior", "SSH Tunnel", "Notes"}));
    // Each VNC tab has to be a scroll area, so content taller than the dialog scrolls instead of
    // being squeezed.
    for (int i = 0; i < vncTabs->count(); ++i) {
        QVERIFY2(qobject_cast<QScrollArea *>(vncTabs->widget(i)), qPrintable(vncTabs->tabText(i)));
    }

    // The SSH tabs hold settings now: none of the old placeholder texts is left.
    for (const QLabel *label : sshTabs->findChildren<QLabel *>()) {
        QVERIFY2(!label->text().contains(QLatin1String("will be added here")),
                 qPrintable(label->text()));
    }

    QCOMPARE(edit(dialog, "vncRepeaterEdit")->placeholderText(),
             QStringLiteral("10.10.10.12:5901"));
    QCOMPARE(edit(dialog, "afterConnectEdit")->placeholderText(),
             QStringLiteral("/path/to/command -opt1 arg ..."));
    QCOMPARE(widget<QPlainTextEdit>(dialog, "notesEdit")->placeholderText(),
             QStringLiteral("Session notes"));
    // These boxes are reached through the parent of a line edit that has a known name. The list is
    // compared in the order in which findChildren() returns them, so creating them in another
    // order fails the test.
    QStringList behaviorChecks;
    for (const QCheckBox *box : widget<QLineEdit>(dialog, "beforeConnectEdit")
                                    ->parentWidget()
                                    ->findChildren<QCheckBox *>()) {
        behaviorChecks << box->text();
    }
    QCOMPARE(
        behaviorChecks,
        QStringList({"Auto-start this profile", "Require password to connect or edit the profile",
                     "Keep window from closing if not disconnected by Velmora"}));
}

// Checks that the pre-set box hands control back and forth between the quality list and the two
// level fields, both when it is clicked and when a profile is loaded.
void TestSessionEditorDialog::qualityPresetToggle()
{
    SessionEditorDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // VNC has to be selected first, because the advanced group is disabled as long as SSH is.
    QTest::mouseClick(widget<QToolButton>(dialog, "vncButton"), Qt::LeftButton);
    auto *tabs = widget<QWidget>(dialog, "vncPage")->findChild<QTabWidget *>();
    tabs->setCurrentIndex(1);

    QCheckBox *preset = check(dialog, "qualityPresetCheck");
    auto *combo = widget<QComboBox>(dialog, "qualityCombo");
    QSpinBox *quality = spin(dialog, "qualityLevelSpin");
    QSpinBox *compress = spin(dialog, "compressLevelSpin");

    // The box starts checked, so the first click turns the pre-set off and the second one turns it
    // on again.
    preset->click();
    QVERIFY(!preset->isChecked());
    QVERIFY(!combo->isEnabled());
    QVERIFY(quality->isEnabled());
    QVERIFY(compress->isEnabled());

    preset->click();
    QVERIFY(preset->isChecked());
    QVERIFY(combo->isEnabled());
    QVERIFY(!quality->isEnabled());
    QVERIFY(!compress->isEnabled());

    // Loading a profile without the pre-set runs the same rule.
    SessionProfile p = sampleVncProfile();
    p.vnc.useQualityPreset = false;
    // The box is checked at this point, so loading has to uncheck it and also update which
    // controls are enabled.
    dialog.setProfile(p);
    QVERIFY(!combo->isEnabled());
    QVERIFY(quality->isEnabled());
}

// Each row pairs a profile to load with the profile expected back. Most expected values start from
// asReadBack() of the input and then spell out what the editor changes, so those lines are the
// list of its deliberate changes.
void TestSessionEditorDialog::roundTrip_data()
{
    QTest::addColumn<SessionProfile>("input");
    QTest::addColumn<SessionProfile>("expected");

    const SessionProfile vnc = sampleVncProfile();
    const SessionProfile ssh = sampleSshProfile();

    {
        SessionProfile in = vnc;
        // The key path and jump password are missing from the sample, so they are added here to be
        // checked as present values.
        in.auth.privateKeyPath = QStringLiteral("/home/alice/.ssh/id_ed25519");
        in.tunnel.jumpPassword = QStringLiteral("jump pass");
        QTest::newRow("vnc, every field set") << in << asReadBack(in);
    }
    {
        SessionProfile in = vnc;
        in.auth.password.reset();
        QTest::newRow("vnc, no password") << in << asReadBack(in);
    }
    // Only part of this profile is visible on the SSH page. The VNC settings and the jump data,
    // which come from the VNC sample, have to pass through unseen.
    QTest::newRow("ssh, every field set") << ssh << asReadBack(ssh);
    {
        SessionProfile in = withSessionOptions(ssh);
        in.tunnel.enabled = true;
        in.tunnel.jumpPassword = QStringLiteral("jump pass");
        QTest::newRow("ssh, every session option set") << in << asReadBack(in);
    }
    {
        // Not on the VNC page: kept as they are.
        const SessionProfile in = withSessionOptions(vnc);
        QTest::newRow("vnc keeps the ssh session options") << in << asReadBack(in);
    }
    {
        // What the widgets cannot show as it is (sizes out of range, a chain ssh refuses, an
        // option ssh would not be given) stays as it is while the user does not touch it.
        SessionProfile in = withSessionOptions(ssh);
        // Compare the row for out-of-range numbers further down: there the VNC fields save the
        // clamped value that they show, while these SSH fields keep the stored value until the
        // user edits them.
        in.terminal.fontSize = 200;
        in.terminal.scrollbackLines = -40;
        in.sshServerAliveInterval = -3;
        in.sshOptions = QStringList{QStringLiteral("  ProxyCommand=nc %h %p  ")};
        in.tunnel.enabled = true;
        in.tunnel.jumpHost = QStringLiteral("-oops");
        QTest::newRow("ssh, untouched odd values stay") << in << asReadBack(in);
    }
    {
        SessionProfile in = vnc;
        // The page shows the VNC name when there is one, and profile() writes that single field to
        // both places. With "alice" as login and "viewer" as VNC name, both come back as "viewer".
        in.vnc.username = QStringLiteral("viewer");
        SessionProfile out = asReadBack(in);
        out.auth.username = QStringLiteral("viewer");
        QTest::newRow("vnc user name wins over the login name") << in << out;
    }
    {
        SessionProfile in = vnc;
        // With no VNC name the field shows the login name "alice", which is then written to both
        // places. The expected profile is therefore the plain sample, with "alice" twice.
        in.vnc.username.clear();
        QTest::newRow("vnc user name falls back to the login name") << in << asReadBack(vnc);
    }
    {
        // What the SSH page does not show stays as it was.
        SessionProfile in = ssh;
        // The counterpart of the row above: for an SSH profile the empty VNC name must not be
        // filled in from the login name.
        in.vnc.username.clear();
        QTest::newRow("ssh keeps an empty vnc user name") << in << asReadBack(in);
    }
    {
        SessionProfile in = ssh;
        in.vnc.username = QStringLiteral("viewer");
        QTest::newRow("ssh keeps both user names") << in << asReadBack(in);
    }
    {
        SessionProfile in = vnc;
        // A VNC page that is loaded with the standard SSH port is set to 5900. The next row has
        // the mirror case, where an SSH profile with 5900 is set to 22.
        in.port = 22;
        SessionProfile out = asReadBack(in);
        out.port = 5900;
        QTest::newRow("vnc stored with port 22") << in << out;
    }
    {
        SessionProfile in = ssh;
        in.port = 5900;
        SessionProfile out = asReadBack(in);
        out.port = 22;
        QTest::newRow("ssh stored with port 5900") << in << out;
    }
    {
        SessionProfile in = ssh;
        in.tunnel.enabled = true;
        // Two jump hosts in a single text, which must not be split or cut at the comma.
        in.tunnel.jumpHost = QStringLiteral("bastion1,bastion2");
        QTest::newRow("ssh keeps its jump chain") << in << asReadBack(in);
    }
    {
        SessionProfile in = ssh;
        // The certificate is VNC data with no place on the SSH page, so editing an SSH profile
        // must not drop it.
        in.vnc.trustedCertificate = QStringLiteral("-----BEGIN CERTIFICATE-----");
        QTest::newRow("ssh keeps the vnc settings") << in << asReadBack(in);
    }
    {
        SessionProfile in = vnc;
        // Only the switch is off. Jump host, port and user name are still expected back, so
        // turning the tunnel off does not lose them.
        in.tunnel.enabled = false;
        QTest::newRow("vnc, tunnel off") << in << asReadBack(in);
    }
    {
        SessionProfile in = vnc;
        // Neither 5 nor 12 belongs to a list item, so the lists stay at "Good" (2) and 32 bpp, and
        // reading back saves those values instead.
        in.vnc.qualityPreset = 5;
        in.vnc.requestedDepth = 12;
        SessionProfile out = asReadBack(in);
        out.vnc.qualityPreset = 2;
        out.vnc.requestedDepth = 32;
        QTest::newRow("preset and depth without item keep the start selection") << in << out;
    }
    // The remaining preset, 9, is already covered by the sample.
    for (int preset : {0, 1, 2}) {
        SessionProfile in = vnc;
        in.vnc.qualityPreset = preset;
        QTest::addRow("quality preset %d", preset) << in << asReadBack(in);
    }
    // Depth 16 is the one in the sample, so these three complete the list.
    for (int depth : {32, 8, 24}) {
        SessionProfile in = vnc;
        in.vnc.requestedDepth = depth;
        QTest::addRow("depth %d", depth) << in << asReadBack(in);
    }
    {
        SessionProfile in = ssh;
        // Blanks are a password like any other: the value is neither trimmed nor treated as
        // missing.
        in.auth.password = QStringLiteral("   ");
        QTest::newRow("blank-only password kept as it is") << in << asReadBack(in);
    }
    {
        SessionProfile in = vnc;
        in.auth.password = QStringLiteral(" pass word ");
        QTest::newRow("password never trimmed") << in << asReadBack(in);
    }
    {
        SessionProfile in = vnc;
        in.auth.password = QString(QLatin1String(""));
        SessionProfile out = asReadBack(in);
        out.auth.password.reset();
        QTest::newRow("empty password reads back as none") << in << out;
    }
    {
        // Only what the page shows is trimmed; the rest stays as it was.
        SessionProfile out = asReadBack(withTrimmableBlanks(ssh));
        // Three of the eight padded texts are on the SSH page and come back trimmed. The five jump
        // and VNC texts keep their blanks.
        out.name = ssh.name;
        out.host = ssh.host;
        out.auth.username = ssh.auth.username;
        QTest::newRow("ssh texts trimmed") << withTrimmableBlanks(ssh) << out;
    }
    // The VNC page shows the seven padded fields for the eight texts, the user field serving two
    // of them, so the whole sample is expected back without blanks.
    QTest::newRow("vnc texts trimmed") << withTrimmableBlanks(vnc) << asReadBack(vnc);
    {
        SessionProfile in = vnc;
        // Each number lands on the nearest limit of its field: port 70000 becomes 65535, jump port
        // 0 becomes 1, quality 12 becomes 9, compression -1 becomes 0 and timeout 1000 becomes
        // 600. The ratio is in range but is rounded to three decimals, from 1.77777 to 1.778.
        in.port = 70000;
        in.tunnel.jumpPort = 0;
        in.vnc.qualityLevel = 12;
        in.vnc.compressLevel = -1;
        in.vnc.connectTimeoutSeconds = 1000;
        in.vnc.aspectRatioLock = 1.77777;
        SessionProfile out = asReadBack(in);
        out.port = 65535;
        out.tunnel.jumpPort = 1;
        out.vnc.qualityLevel = 9;
        out.vnc.compressLevel = 0;
        out.vnc.connectTimeoutSeconds = 600;
        out.vnc.aspectRatioLock = 1.778;
        QTest::newRow("out-of-range numbers saved as shown") << in << out;
    }
    {
        // Shows that the defaults of a new profile fit the widgets: a default depth or quality
        // without a list item, or a number outside its range, would come back changed.
        SessionProfile in;
        in.kind = SessionKind::Vnc;
        in.port = 5900;
        SessionProfile out = asReadBack(in);
        QTest::newRow("default vnc profile") << in << out;
    }
}

// Loads and reads back without showing the dialog or touching a widget, so any difference comes
// from setProfile() and profile() alone.
void TestSessionEditorDialog::roundTrip()
{
    QFETCH(SessionProfile, input);
    QFETCH(SessionProfile, expected);

    SessionEditorDialog dialog(nullptr);
    dialog.setProfile(input);
    compareProfiles(dialog.profile(), expected);
}

// Loads a full VNC profile and then a nearly empty SSH one. Nothing of the first may remain, not
// even on the VNC page, which is then out of sight.
void TestSessionEditorDialog::setProfileOverwritesEarlierProfile()
{
    SessionEditorDialog dialog(nullptr);
    dialog.setProfile(sampleVncProfile());

    SessionProfile second;
    second.id = QStringLiteral("session-2");
    second.host = QStringLiteral("other.example");
    dialog.setProfile(second);

    QCOMPARE(widget<QButtonGroup>(dialog, "protocolGroup")->checkedId(), 0);
    // Leftovers here would not show in profile() at once, but a later switch to VNC would bring
    // them into the new session.
    QCOMPARE(edit(dialog, "vncNameEdit")->text(), QString());
    QCOMPARE(edit(dialog, "vncPasswordEdit")->text(), QString());
    QVERIFY(!check(dialog, "vncFavoriteCheck")->isChecked());
    // The field goes back to the standard port instead of keeping 5901 from the first profile.
    QCOMPARE(spin(dialog, "vncPortSpin")->value(), 5900);
    compareProfiles(dialog.profile(), asReadBack(second));
}

// On a switch, name, host and password are copied to the new page where it is empty. The user name
// and the port are not copied.
void TestSessionEditorDialog::protocolSwitchCarriesEmptyFieldsOver()
{
    // A new SSH profile as the main window prepares it.
    SessionProfile fresh;
    fresh.id = QStringLiteral("session-3");
    fresh.auth.username = QStringLiteral("alice");

    SessionEditorDialog dialog(nullptr);
    dialog.setProfile(fresh);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // The leading blank is typed to show where trimming takes place: it is carried over to the
    // other page as it is and disappears only in profile().
    QTest::keyClicks(edit(dialog, "sshNameEdit"), QStringLiteral(" Web server"));
    QTest::keyClicks(edit(dialog, "sshHostEdit"), QStringLiteral("web.example"));
    QTest::keyClicks(edit(dialog, "sshPasswordEdit"), QStringLiteral("pw"));
    edit(dialog, "sshUserEdit")->setText(QStringLiteral("root"));
    // Emptied so that the checks after the switch can tell whether "root" is copied from the SSH
    // page; it must not be.
    edit(dialog, "vncUserEdit")->clear();
    // A field with nothing but blanks counts as empty, so the switch replaces its content with the
    // SSH name.
    edit(dialog, "vncNameEdit")->setText(QStringLiteral("   "));

    QTest::mouseClick(widget<QToolButton>(dialog, "vncButton"), Qt::LeftButton);

    QCOMPARE(widget<QStackedWidget>(dialog, "pageStack")->currentIndex(), 1);
    QCOMPARE(edit(dialog, "vncNameEdit")->text(), QStringLiteral(" Web server"));
    QCOMPARE(edit(dialog, "vncServerEdit")->text(), QStringLiteral("web.example"));
    QCOMPARE(edit(dialog, "vncPasswordEdit")->text(), QStringLiteral("pw"));
    // Each page keeps its own port, so the VNC one is the standard 5900 whatever the SSH page
    // shows.
    QCOMPARE(spin(dialog, "vncPortSpin")->value(), 5900);
    QCOMPARE(edit(dialog, "vncUserEdit")->text(), QString());

    const SessionProfile p = dialog.profile();
    QCOMPARE(int(p.kind), int(SessionKind::Vnc));
    QCOMPARE(p.id, QStringLiteral("session-3"));
    QCOMPARE(p.name, QStringLiteral("Web server"));
    QCOMPARE(p.port, 5900);
    // The empty VNC user field is what counts now, although the SSH page still holds "root".
    QCOMPARE(p.auth.username, QString());

    // And back: the SSH page is filled from the VNC page where it is empty.
    edit(dialog, "sshNameEdit")->clear();
    // Name and password are cleared so that the switch back has something to fill; the user name
    // stays and must come through unchanged.
    edit(dialog, "sshPasswordEdit")->clear();
    QTest::mouseClick(widget<QToolButton>(dialog, "sshButton"), Qt::LeftButton);
    QCOMPARE(widget<QStackedWidget>(dialog, "pageStack")->currentIndex(), 0);
    QCOMPARE(edit(dialog, "sshNameEdit")->text(), QStringLiteral(" Web server"));
    QCOMPARE(edit(dialog, "sshPasswordEdit")->text(), QStringLiteral("pw"));
    QCOMPARE(edit(dialog, "sshUserEdit")->text(), QStringLiteral("root"));
    QCOMPARE(int(dialog.profile().kind), int(SessionKind::Ssh));
    // The login name follows the selected page, so it is "root" again.
    QCOMPARE(dialog.profile().auth.username, QStringLiteral("root"));
}

// The opposite case to the previous test: with all fields of the VNC page filled, a switch must
// not overwrite them with those of the SSH page.
void TestSessionEditorDialog::protocolSwitchKeepsFilledFields()
{
    SessionEditorDialog dialog(nullptr);
    dialog.setProfile(sampleSshProfile());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    edit(dialog, "vncNameEdit")->setText(QStringLiteral("Desk"));
    edit(dialog, "vncServerEdit")->setText(QStringLiteral("desk.example"));
    edit(dialog, "vncPasswordEdit")->setText(QStringLiteral("other"));
    // A port other than 22, so the rule that replaces the SSH port on the VNC page does not apply.
    spin(dialog, "vncPortSpin")->setValue(5905);

    QTest::mouseClick(widget<QToolButton>(dialog, "vncButton"), Qt::LeftButton);
    const SessionProfile p = dialog.profile();
    QCOMPARE(p.name, QStringLiteral("Desk"));
    QCOMPARE(p.host, QStringLiteral("desk.example"));
    QCOMPARE(describe(p.auth.password), describe(QStringLiteral("other")));
    QCOMPARE(p.port, 5905);
    // The SSH page keeps its own values for a later switch back.
    QCOMPARE(edit(dialog, "sshNameEdit")->text(), QStringLiteral("Build box"));
    QCOMPARE(spin(dialog, "sshPortSpin")->value(), 2200);
}

// On a switch, a checked box checks the box on the new page, while an unchecked one changes
// nothing there. The steps below walk through both directions.
void TestSessionEditorDialog::favoriteCarriedOnlyAsChecked()
{
    SessionEditorDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *sshButton = widget<QToolButton>(dialog, "sshButton");
    auto *vncButton = widget<QToolButton>(dialog, "vncButton");
    QCheckBox *sshFavorite = check(dialog, "sshFavoriteCheck");
    QCheckBox *vncFavorite = check(dialog, "vncFavoriteCheck");

    sshFavorite->click();
    QTest::mouseClick(vncButton, Qt::LeftButton);
    QVERIFY(vncFavorite->isChecked());

    // Unchecks the VNC box while the SSH box stays checked. The profile follows the page that is
    // selected, so it is no favorite now.
    vncFavorite->click();
    QVERIFY(!vncFavorite->isChecked());
    QVERIFY(!dialog.profile().favorite);
    QTest::mouseClick(sshButton, Qt::LeftButton);
    // The unchecked VNC box did not clear this one, so the profile is a favorite again, and the
    // next switch checks the VNC box once more.
    QVERIFY(sshFavorite->isChecked());
    QVERIFY(dialog.profile().favorite);
    QTest::mouseClick(vncButton, Qt::LeftButton);
    QVERIFY(vncFavorite->isChecked());

    // An unchecked SSH box never clears the VNC one, and a checked VNC box reaches the SSH page.
    QTest::mouseClick(sshButton, Qt::LeftButton);
    // Both boxes are checked before this click. Afterwards only the VNC box is, and it has to
    // restore this one on the way back.
    sshFavorite->click();
    QVERIFY(!sshFavorite->isChecked());
    QTest::mouseClick(vncButton, Qt::LeftButton);
    QVERIFY(vncFavorite->isChecked());
    QTest::mouseClick(sshButton, Qt::LeftButton);
    QVERIFY(sshFavorite->isChecked());
}

// A click on a protocol button corrects the port of that protocol's page if it holds the standard
// port of the other one; the other page is not touched.
void TestSessionEditorDialog::portRulesOnRepeatedClicks()
{
    SessionEditorDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *sshButton = widget<QToolButton>(dialog, "sshButton");
    auto *vncButton = widget<QToolButton>(dialog, "vncButton");
    QSpinBox *sshPort = spin(dialog, "sshPortSpin");
    QSpinBox *vncPort = spin(dialog, "vncPortSpin");

    // A click on the button that is already checked applies the rules again.
    sshPort->setValue(5900);
    vncPort->setValue(22);
    // SSH is already selected, so this click emits clicked() but does not toggle the button. A
    // rule attached only to toggled() would not run here.
    QTest::mouseClick(sshButton, Qt::LeftButton);
    QCOMPARE(sshPort->value(), 22);
    // Still 22, because the click was for SSH; the next click, on VNC, turns it into 5900.
    QCOMPARE(vncPort->value(), 22);
    QTest::mouseClick(vncButton, Qt::LeftButton);
    QCOMPARE(vncPort->value(), 5900);
    QCOMPARE(sshPort->value(), 22);

    // Other ports are left alone.
    vncPort->setValue(5999);
    sshPort->setValue(2022);
    QTest::mouseClick(sshButton, Qt::LeftButton);
    QTest::mouseClick(vncButton, Qt::LeftButton);
    QCOMPARE(sshPort->value(), 2022);
    QCOMPARE(vncPort->value(), 5999);
}

// The tunnel controls can be used only with VNC. Leaving VNC unchecks the tunnel, and coming back
// does not check it again.
void TestSessionEditorDialog::tunnelFollowsProtocol()
{
    SessionEditorDialog dialog(nullptr);
    dialog.setProfile(sampleVncProfile());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCheckBox *tunnel = check(dialog, "tunnelCheck");
    const QList<QWidget *> jumpWidgets = {
        edit(dialog, "jumpHostEdit"), spin(dialog, "jumpPortSpin"), edit(dialog, "jumpUserEdit")};
    // True only if all jump widgets are in the given state. Passing false therefore asks whether
    // all of them are disabled, which is more than the negation of passing true.
    auto jumpWidgetsEnabled = [&jumpWidgets](bool enabled) {
        for (const QWidget *w : jumpWidgets) {
            if (w->isEnabled() != enabled) {
                return false;
            }
        }
        return true;
    };

    QVERIFY(tunnel->isEnabled());
    QVERIFY(tunnel->isChecked());
    QVERIFY(jumpWidgetsEnabled(true));
    QVERIFY(widget<QGroupBox>(dialog, "vncAdvancedGroup")->isEnabled());

    tunnel->setChecked(false);
    QVERIFY(jumpWidgetsEnabled(false));
    tunnel->setChecked(true);
    QVERIFY(jumpWidgetsEnabled(true));

    QTest::mouseClick(widget<QToolButton>(dialog, "sshButton"), Qt::LeftButton);
    QVERIFY(!tunnel->isEnabled());
    // Unchecked and not merely disabled, so the profile read below has its tunnel switched off.
    QVERIFY(!tunnel->isChecked());
    QVERIFY(jumpWidgetsEnabled(false));
    QVERIFY(!widget<QGroupBox>(dialog, "vncAdvancedGroup")->isEnabled());
    QVERIFY(!dialog.profile().tunnel.enabled);
    // Only the switch is lost. The jump host typed earlier stays in the profile.
    QCOMPARE(dialog.profile().tunnel.jumpHost, QStringLiteral("gate.lab.example"));

    QTest::mouseClick(widget<QToolButton>(dialog, "vncButton"), Qt::LeftButton);
    QVERIFY(tunnel->isEnabled());
    // The earlier check mark is not remembered, so the user has to enable the tunnel again.
    QVERIFY(!tunnel->isChecked());
    QVERIFY(jumpWidgetsEnabled(false));
    QVERIFY(widget<QGroupBox>(dialog, "vncAdvancedGroup")->isEnabled());
}

// The connect commands, the keyboard list and the check boxes beside the commands are not part of
// the profile. Filling them in must not change profile(), and loading another profile must not
// reset them.
void TestSessionEditorDialog::unboundWidgetsAreNeitherReadNorWritten()
{
    SessionEditorDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const SessionProfile input = sampleVncProfile();
    dialog.setProfile(input);

    QTest::keyClicks(edit(dialog, "beforeConnectEdit"), QStringLiteral("echo before"));
    QTest::keyClicks(edit(dialog, "afterConnectEdit"), QStringLiteral("echo after"));
    widget<QComboBox>(dialog, "keyboardCombo")->setCurrentIndex(3);
    // Ends up pointing to the last box that the loop finds, whichever it is. One box is enough for
    // the check after the second load, and the null test shows that the loop found any at all.
    QCheckBox *autoStart = nullptr;
    for (QCheckBox *box :
         edit(dialog, "beforeConnectEdit")->parentWidget()->findChildren<QCheckBox *>()) {
        box->setChecked(true);
        autoStart = box;
    }
    QVERIFY(autoStart);

    compareProfiles(dialog.profile(), asReadBack(input));
    dialog.setProfile(sampleSshProfile());
    // A second profile has been loaded by now, so these values show that setProfile() leaves the
    // widgets alone.
    QCOMPARE(edit(dialog, "beforeConnectEdit")->text(), QStringLiteral("echo before"));
    QCOMPARE(widget<QComboBox>(dialog, "keyboardCombo")->currentIndex(), 3);
    QVERIFY(autoStart->isChecked());
}

// Follows the notes from loading through typing and a protocol switch to the next profile.
void TestSessionEditorDialog::notesAreBound()
{
    SessionEditorDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    SessionProfile input = sampleVncProfile();
    input.notes = QStringLiteral("line one\nline two");
    dialog.setProfile(input);
    auto *notes = widget<QPlainTextEdit>(dialog, "notesEdit");
    QCOMPARE(notes->toPlainText(), input.notes);
    // Loading leaves the cursor at the start of the text, so without this move the typed words
    // would land before "line one".
    notes->moveCursor(QTextCursor::End);
    QTest::keyClicks(notes, QStringLiteral(" and more"));
    QCOMPARE(dialog.profile().notes, input.notes + QStringLiteral(" and more"));
    // Kept with either protocol, and replaced by the next profile's.
    widget<QToolButton>(dialog, "sshButton")->click();
    QCOMPARE(dialog.profile().notes, input.notes + QStringLiteral(" and more"));
    dialog.setProfile(sampleSshProfile());
    // The second sample has no notes, so loading it has to empty the field and not leave the old
    // text in place.
    QVERIFY(notes->toPlainText().isEmpty());
    QVERIFY(dialog.profile().notes.isEmpty());
}

// Closing the window counts as a cancel, the same as Escape, so four actions lead to just two
// results.
void TestSessionEditorDialog::dialogResult_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");

    QTest::newRow("Ok") << QStringLiteral("ok") << int(QDialog::Accepted);
    QTest::newRow("Cancel") << QStringLiteral("cancel") << int(QDialog::Rejected);
    QTest::newRow("Escape") << QStringLiteral("escape") << int(QDialog::Rejected);
    QTest::newRow("window closed") << QStringLiteral("close") << int(QDialog::Rejected);
}

void TestSessionEditorDialog::dialogResult()
{
    QFETCH(QString, action);
    QFETCH(int, result);

    SessionEditorDialog dialog(nullptr);
    dialog.setProfile(sampleVncProfile());
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);

    // exec() blocks until the dialog ends, so the action is queued first and runs once exec() has
    // started its event loop. Capturing by reference works because the test function is still
    // waiting in exec() at that time.
    QTimer::singleShot(0, &dialog, [&] {
        if (action == QLatin1String("ok")) {
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        } else if (action == QLatin1String("cancel")) {
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        } else if (action == QLatin1String("escape")) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            dialog.close();
        }
    });
    // Should the action not end the dialog, this does, with a result that fails the test.
    QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(-1); });

    // Also brings the dialog up, so no show() is needed before it.
    QCOMPARE(dialog.exec(), result);
    // The caller reads the result after exec() returns; it must still be there.
    compareProfiles(dialog.profile(), asReadBack(sampleVncProfile()));
}

// Each row lists the fields of one tab from top to bottom. Only the step from one listed field to
// the next is checked, not where the focus goes after the last one.
void TestSessionEditorDialog::tabOrderFollowsRows_data()
{
    QTest::addColumn<QStringList>("order");

    QTest::newRow("ssh basic") << QStringList{"sshNameEdit", "sshHostEdit", "sshPortSpin",
                                              "sshUserEdit", "sshFavoriteCheck"};
    QTest::newRow("vnc basic") << QStringList{
        "vncNameEdit",     "vncServerEdit", "vncPortSpin",  "vncRepeaterEdit", "vncUserEdit",
        "vncPasswordEdit", "depthCombo",    "qualityCombo", "keyboardCombo",   "vncFavoriteCheck"};
    QTest::newRow("vnc advanced") << QStringList{
        "encodingsEdit",     "aspectRatioSpin",          "tcpTimeoutSpin",
        "forceTightCheck",   "disableSmoothScrollCheck", "preventLocalInputCheck",
        "remoteCursorCheck", "disableClipboardCheck",    "disableEncryptionCheck",
        "viewOnlyCheck",     "reconnectCheck",           "qualityPresetCheck",
        "qualityLevelSpin",  "compressLevelSpin"};
}

// The widgets are created in another order than their rows; Tab must still go down the rows.
void TestSessionEditorDialog::tabOrderFollowsRows()
{
    QFETCH(QStringList, order);

    SessionEditorDialog dialog(nullptr);
    // The focus chain links all widgets of the window, hidden ones included, so the test can walk
    // it without showing the dialog or choosing a tab.
    QWidget *current = widget<QWidget>(dialog, qPrintable(order.first()));
    for (int i = 1; i < order.size(); ++i) {
        QWidget *next = current->nextInFocusChain();
        // Skip the parts of composite widgets (a spin box's line edit) and unfocusable widgets.
        for (int guard = 0; guard < 100 && next != current &&
                            (qobject_cast<QAbstractSpinBox *>(next->parentWidget()) ||
                             !(next->focusPolicy() & Qt::TabFocus));
             ++guard) {
            // The chain is a ring. The search stops when it is back at the current widget or after
            // 100 steps, and the name check below then fails instead of the loop running on.
            next = next->nextInFocusChain();
        }
        QCOMPARE(next->objectName(), order.at(i));
        current = next;
    }
}

void TestSessionEditorDialog::layoutHasNoOverlapOrClipping_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("tab");

    // 9 pt is the usual desktop font; the test platform's own font is larger (12 pt).
    for (int pointSize : {9, 0}) {
        const char *font = pointSize ? "9 pt" : "platform font";
        for (int tab = 0; tab < 3; ++tab) {
            QTest::addRow("%s, ssh tab %d", font, tab) << pointSize << 0 << tab;
        }
        for (int tab = 0; tab < 5; ++tab) {
            QTest::addRow("%s, vnc tab %d", font, tab) << pointSize << 1 << tab;
        }
    }
}

// Every visible widget gets at least its minimum size, lies inside its parent and overlaps none of
// its siblings. The dialog keeps its size of 620 x 540 unless its content needs more.
void TestSessionEditorDialog::layoutHasNoOverlapOrClipping()
{
    QFETCH(int, pointSize);
    QFETCH(int, protocol);
    QFETCH(int, tab);

    // The font belongs to the application and would leak into later tests. The guard puts it back
    // even when a failed check returns early.
    const QFont platformFont = QApplication::font();
    auto restoreFont = qScopeGuard([&platformFont] { QApplication::setFont(platformFont); });
    if (pointSize) {
        // Set before the dialog is created, so its size hints are worked out with this font from
        // the start.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), pointSize));
    }

    SessionEditorDialog dialog(nullptr);
    dialog.setProfile(protocol == 0 ? sampleSshProfile() : sampleVncProfile());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Width and height grow independently: a minimum of 700 x 500 would give 700 x 540.
    QCOMPARE(dialog.size(), QSize(620, 540).expandedTo(dialog.minimumSizeHint()));
    qInfo("dialog size: %dx%d", dialog.width(), dialog.height());

    auto *page = widget<QWidget>(dialog, protocol == 0 ? "sshPage" : "vncPage");
    auto *tabs = page->findChild<QTabWidget *>();
    QVERIFY(tabs);
    tabs->setCurrentIndex(tab);
    // With the pre-set off every widget of the "Advanced" tab is enabled and at its fullest.
    check(dialog, "qualityPresetCheck")->setChecked(false);
    // Changing the tab and the enabled state posts layout events; they have to be delivered before
    // any geometry is read.
    QCoreApplication::processEvents();

    QList<QWidget *> widgets;
    collectVisibleWidgets(&dialog, widgets);
    // Without a lower limit the loop below would pass on an empty list, for example if nothing
    // were visible.
    QVERIFY(widgets.size() > 10);
    for (QWidget *w : std::as_const(widgets)) {
        const QWidget *parent = w->parentWidget();
        const QSize minimum = w->minimumSizeHint();
        // An invalid hint means that the widget states no minimum. Tab bars are exempt because
        // they can scroll their tabs and so may be narrower than their hint.
        if (minimum.isValid() && !qobject_cast<QTabBar *>(w)) {
            QVERIFY2(w->width() >= minimum.width() && w->height() >= minimum.height(),
                     qPrintable(QStringLiteral("squeezed: ") + describeWidget(w)));
        }
        // A scroll area's content may be taller than the viewport (it scrolls), not wider.
        const bool scrolled = qobject_cast<const QScrollArea *>(parent->parentWidget()) &&
                              parent->objectName() == QLatin1String("qt_scrollarea_viewport");
        const QRect bounds =
            scrolled ? QRect(0, -w->y(), parent->width(), w->height() + 1) : parent->rect();
        // contains() accepts a widget that reaches right up to the edge of the bounds; it fails
        // only when some part lies beyond.
        QVERIFY2(bounds.contains(w->geometry()),
                 qPrintable(QStringLiteral("outside its parent: ") + describeWidget(w)));
        for (QWidget *other : std::as_const(widgets)) {
            // Only widgets with the same parent are compared, as their geometries share one
            // coordinate system. Edges that merely touch do not count as an overlap.
            if (other != w && other->parentWidget() == parent) {
                QVERIFY2(!w->geometry().intersects(other->geometry()),
                         qPrintable(describeWidget(w) + QStringLiteral(" overlaps ") +
                                    describeWidget(other)));
            }
        }
    }
}

// Each page has its own key field, so the chooser is tested from both. Protocol 0 is SSH and 1 is
// VNC.
void TestSessionEditorDialog::keyFileChooser_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("field");
    QTest::newRow("ssh page") << 0 << "sshKeyEdit";
    QTest::newRow("vnc tunnel tab") << 1 << "jumpKeyEdit";
}

// The "Browse..." button beside a key field opens a file chooser; the chosen file becomes the
// profile's key path (for a VNC profile, the key of the tunnel's login).
void TestSessionEditorDialog::keyFileChooser()
{
    QFETCH(int, protocol);
    QFETCH(QString, field);

    // Removed together with its content when the test returns. It is declared before the dialog,
    // so the dialog is destroyed first.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString keyPath = dir.filePath(QStringLiteral("id_test"));
    QFile key(keyPath);
    // Opening for writing creates an empty file, so the path picked in the chooser names a file
    // that exists.
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.close();

    SessionEditorDialog dialog(nullptr);
    SessionProfile profile = protocol == 0 ? sampleSshProfile() : sampleVncProfile();
    profile.auth.privateKeyPath.reset();
    dialog.setProfile(profile);
    dialog.show();
    // This local hides the helper function edit() for the rest of the test, so other fields have
    // to be looked up with widget().
    auto *edit = widget<QLineEdit>(dialog, qPrintable(field));
    QVERIFY(edit->text().isEmpty());
    // Searched below the parent of the field, so that the button found is the one beside it and
    // not that of another key field.
    auto *browse =
        edit->parentWidget()->findChild<QToolButton *>(QStringLiteral("browseKeyButton"));
    QVERIFY(browse);
    // The click has to return while the chooser is still open. If the dialog ran it with exec(),
    // the test would block on this line.
    browse->click();
    auto *chooser = dialog.findChild<QFileDialog *>(QStringLiteral("privateKeyChooser"));
    QVERIFY(chooser);
    QVERIFY(chooser->isVisible());
    chooser->setDirectory(dir.path());
    chooser->selectFile(keyPath);
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs.
    static_cast<QDialog *>(chooser)->accept();
    QCOMPARE(edit->text(), keyPath);
    // Checks the whole way from the chooser through the text field to the optional in the profile.
    QCOMPARE(dialog.profile().auth.privateKeyPath, std::optional<QString>(keyPath));

    // An emptied field gives no key file.
    edit->clear();
    // The path has to be absent, not present with an empty text, just as with an untouched
    // password.
    QVERIFY(!dialog.profile().auth.privateKeyPath.has_value());
}

// Provides main() with the application object that widgets need and runs the test slots. The
// include after it brings in the generated meta object code, which is required because the class
// with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestSessionEditorDialog)
#include "tst_sessioneditordialog.moc"
