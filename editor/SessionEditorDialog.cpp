/*
 * Edits a session profile on one of two stacked pages, SSH or VNC, chosen by a pair of buttons.
 * buildUi() creates the widgets once; setProfile() keeps a copy of the profile in loaded and fills
 * both pages, and profile() starts from that copy and overwrites what the chosen page edits, so
 * settings without a field there survive. onProtocolChanged() carries shared entries to the page
 * being shown, and onTunnelToggled() enables the jump host fields. Both slots are also called
 * directly after the fields are filled by code, because the signals do not cover every such
 * change.
 */
#include "editor/SessionEditorDialog.h"

#include "editor/EditorWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// Ids in the protocol button group, and at the same time the indexes of the pages in pageStack.
constexpr int kSshProtocolId = 0;
// buildUi() must add the SSH page to the stack before the VNC page, or these ids would select the
// wrong one.
constexpr int kVncProtocolId = 1;

// Besides being the starting values, these two let onProtocolChanged() recognise a port that was
// left at the other protocol's default.
constexpr int kDefaultSshPort = 22;
constexpr int kDefaultVncPort = 5900;

QToolButton *createProtocolButton(QWidget *parent, const QString &text, const QIcon &icon)
{
    auto *button = new QToolButton(parent);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(icon);
    button->setIconSize(QSize(28, 28));
    button->setText(text);
    button->setMinimumSize(90, 64);
    return button;
}

QSpinBox *createPortSpin(QWidget *parent, int port)
{
    auto *spin = new QSpinBox(parent);
    // The range has to come first: a new QSpinBox ends at 99, and 5900 would be cut down to that.
    spin->setRange(1, 65535);
    spin->setValue(port);
    return spin;
}

// The scrollable tabs have no horizontal scroll bar, so the dialog must never become narrower than
// their content (large fonts), or the content would be cut off on the right.
void reserveContentWidth(const QTabWidget *tabs)
{
    // Call it once the tabs are filled, since it measures what is in them. Tabs that are not
    // scroll areas are passed over.
    for (int i = 0; i < tabs->count(); ++i) {
        auto *scroll = qobject_cast<QScrollArea *>(tabs->widget(i));
        if (scroll && scroll->widget()) {
            // Measure with the dialog's style sheet in effect.
            scroll->widget()->ensurePolished();
            const int scrollBarWidth =
                scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
            // Room for the vertical bar is added because it takes its width from the viewport when
            // it appears: content that needs 480 pixels beside a bar of 16 gives a minimum of 496.
            scroll->setMinimumWidth(scroll->widget()->minimumSizeHint().width() + scrollBarWidth);
        }
    }
}

// Widgets are created in an order that differs from the order of the rows; Tab should still walk
// the rows from top to bottom.
void chainTabOrder(const QFormLayout *form)
{
    QWidget *previous = nullptr;
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem *item = form->itemAt(row, QFormLayout::FieldRole);
        QWidget *field = item ? item->widget() : nullptr;
        // Rows without a field, rows whose field is a layout, and labels that take no focus are
        // skipped. previous stays as it was, so the chain joins the fields on either side.
        if (!field || field->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        if (previous) {
            QWidget::setTabOrder(previous, field);
        }
        previous = field;
    }
}

void selectItemWithData(QComboBox *combo, int value)
{
    const int index =
        combo->findData(QVariant(value), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // findData() gives -1 for a value without an entry, and the current choice then stays. A
    // quality of 5 in a new dialog leaves "Good" selected.
    if (index >= 0) {
        combo->setCurrentIndex(index);
    }
}

// Empty text means no stored password; anything else, blanks included, is the password.
std::optional<QString> passwordFromText(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

using editorwidgets::addScrollableTab;
using editorwidgets::createKeyFileRow;

SessionEditorDialog::SessionEditorDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Session settings"));
    resize(620, 540);
    // Set before buildUi(), which measures the tabs with this style sheet in effect; borders and
    // padding count towards their width.
    setStyleSheet(
        QStringLiteral("QDialog { background: palette(window); }"
                       "QGroupBox { border: 1px solid palette(mid); margin-top: 10px; "
                       "padding-top: 8px; background: palette(window);}"
                       "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; "
                       "color: palette(window-text);}"));
    buildUi();
}

// Runs once, from the constructor. The order matters: the widgets first, then the connections and
// object names that refer to them, and last the initial state, which is set by calling the slots
// directly.
void SessionEditorDialog::buildUi()
{
    auto *outerLayout = new QVBoxLayout(this);
    outerLayout->setSpacing(10);

    // Protocol row.
    auto *protocolRow = new QWidget(this);
    auto *protocolLayout = new QHBoxLayout(protocolRow);
    protocolLayout->setContentsMargins(0, 0, 0, 0);
    protocolLayout->setSpacing(10);
    protocolGroup = new QButtonGroup(this);
    protocolGroup->setExclusive(true);
    sshButton = createProtocolButton(protocolRow, QStringLiteral("SSH"),
                                     style()->standardIcon(QStyle::SP_DriveNetIcon));
    vncButton = createProtocolButton(protocolRow, QStringLiteral("VNC"),
                                     style()->standardIcon(QStyle::SP_DesktopIcon));
    // The ids double as page indexes, so checkedId() tells profile() which page to read.
    protocolGroup->addButton(sshButton, kSshProtocolId);
    protocolGroup->addButton(vncButton, kVncProtocolId);
    protocolLayout->addWidget(sshButton, 0);
    protocolLayout->addWidget(vncButton, 0);
    protocolLayout->addStretch(1);
    protocolRow->setStyleSheet(QStringLiteral("QToolButton {"
                                              "  border: 1px solid palette(mid);"
                                              "  border-radius: 4px;"
                                              "  padding: 4px;"
                                              "}"
                                              "QToolButton:checked {"
                                              "  border: 1px solid palette(highlight);"
                                              "  background: palette(highlight);"
                                              "  color: palette(highlighted-text);"
                                              "}"));

    pageStack = new QStackedWidget(this);

    // SSH page.
    sshPage = new QWidget(pageStack);
    auto *sshLayout = new QVBoxLayout(sshPage);
    sshLayout->setContentsMargins(0, 0, 0, 0);
    sshLayout->setSpacing(10);

    auto *sshBasicGroup = new QGroupBox(QStringLiteral("Basic Ssh settings"), sshPage);
    auto *sshBasicForm = new QFormLayout(sshBasicGroup);
    sshNameEdit = new QLineEdit(sshBasicGroup);
    sshHostEdit = new QLineEdit(sshBasicGroup);
    sshPortSpin = createPortSpin(sshBasicGroup, kDefaultSshPort);
    sshUserEdit = new QLineEdit(sshBasicGroup);
    sshFavoriteCheck = new QCheckBox(QStringLiteral("Favorite"), sshBasicGroup);
    sshBasicForm->addRow(QStringLiteral("Name"), sshNameEdit);
    sshBasicForm->addRow(QStringLiteral("Remote hostname or IP address *"), sshHostEdit);
    sshBasicForm->addRow(QStringLiteral("Port"), sshPortSpin);
    sshBasicForm->addRow(QStringLiteral("Username"), sshUserEdit);
    sshBasicForm->addRow(QString(), sshFavoriteCheck);

    auto *sshTabs = new QTabWidget(sshPage);
    sshTabs->setDocumentMode(true);

    // Comes before reserveContentWidth(), which can only measure tabs that are already there.
    buildSshTabs(sshTabs);

    reserveContentWidth(sshTabs);
    sshLayout->addWidget(sshBasicGroup, 0);
    // The tabs scroll; they take the height the basic settings leave.
    sshLayout->addWidget(sshTabs, 1);

    // VNC page.
    vncPage = new QWidget(pageStack);
    auto *vncLayout = new QVBoxLayout(vncPage);
    vncLayout->setContentsMargins(0, 0, 0, 0);
    vncLayout->setSpacing(10);
    auto *vncTabs = new QTabWidget(vncPage);
    vncTabs->setDocumentMode(true);

    // Each call returns the content widget inside the scroll area. The layouts and fields below
    // belong to that widget, not to the tab widget.
    QWidget *basicTab = addScrollableTab(vncTabs, QStringLiteral("Basic"));
    QWidget *advancedTab = addScrollableTab(vncTabs, QStringLiteral("Advanced"));
    QWidget *behaviorTab = addScrollableTab(vncTabs, QStringLiteral("Behavior"));
    QWidget *tunnelTab = addScrollableTab(vncTabs, QStringLiteral("SSH Tunnel"));
    QWidget *notesTab = addScrollableTab(vncTabs, QStringLiteral("Notes"));

    // "Basic".
    auto *basicForm = new QFormLayout(basicTab);
    basicForm->setContentsMargins(8, 8, 8, 8);
    vncNameEdit = new QLineEdit(basicTab);
    vncServerEdit = new QLineEdit(basicTab);
    vncPortSpin = createPortSpin(basicTab, kDefaultVncPort);
    vncPasswordEdit = new QLineEdit(basicTab);
    vncPasswordEdit->setEchoMode(QLineEdit::Password);
    vncUserEdit = new QLineEdit(basicTab);
    vncRepeaterEdit = new QLineEdit(basicTab);
    vncRepeaterEdit->setPlaceholderText(QStringLiteral("10.10.10.12:5901"));
    vncRepeaterEdit->setToolTip(
        QStringLiteral("Connect through a VNC repeater endpoint (IP:port)."));
    vncFavoriteCheck = new QCheckBox(QStringLiteral("Favorite"), basicTab);
    auto *keyboardCombo = new QComboBox(basicTab);
    for (const char *layout : {"Auto", "us", "uk", "de"}) {
        keyboardCombo->addItem(QLatin1String(layout));
    }
    qualityCombo = new QComboBox(basicTab);
    // The second argument is what profile() stores, not the position: "Best" is at index 3 and
    // carries 9. Entries can be reordered without changing saved profiles, as long as the default
    // index set below is adjusted.
    qualityCombo->addItem(QStringLiteral("Poor (fastest)"), 0);
    qualityCombo->addItem(QStringLiteral("Medium"), 1);
    qualityCombo->addItem(QStringLiteral("Good"), 2);
    qualityCombo->addItem(QStringLiteral("Best (slowest)"), 9);
    qualityCombo->setCurrentIndex(2);
    depthCombo = new QComboBox(basicTab);
    // Here too the data is the stored value, the depth in bits. Index 0, the default, stands for
    // 32.
    depthCombo->addItem(QStringLiteral("True colour (32 bpp)"), 32);
    depthCombo->addItem(QStringLiteral("High colour (16 bpp)"), 16);
    depthCombo->addItem(QStringLiteral("256 colours (8 bpp)"), 8);
    depthCombo->addItem(QStringLiteral("True colour (24 bpp)"), 24);
    depthCombo->setCurrentIndex(0);
    basicForm->addRow(QStringLiteral("Name"), vncNameEdit);
    basicForm->addRow(QStringLiteral("Server *"), vncServerEdit);
    basicForm->addRow(QStringLiteral("Port"), vncPortSpin);
    basicForm->addRow(QStringLiteral("Repeater"), vncRepeaterEdit);
    basicForm->addRow(QStringLiteral("Username"), vncUserEdit);
    basicForm->addRow(QStringLiteral("User password"), vncPasswordEdit);
    vncPasswordHint = new QLabel(basicTab);
    // Stays hidden until setPasswordStorageHint() supplies a text, so the row shows no empty
    // label.
    vncPasswordHint->hide();
    basicForm->addRow(QString(), vncPasswordHint);
    basicForm->addRow(QStringLiteral("Color depth"), depthCombo);
    basicForm->addRow(QStringLiteral("Quality"), qualityCombo);
    basicForm->addRow(QStringLiteral("Keyboard mapping"), keyboardCombo);
    basicForm->addRow(QString(), vncFavoriteCheck);
    // Needed here because the password field was created before the user name and repeater fields
    // but sits below them. It must run after the last addRow(), as it walks the rows that exist.
    chainTabOrder(basicForm);

    // "Advanced".
    auto *advancedLayout = new QVBoxLayout(advancedTab);
    advancedLayout->setContentsMargins(8, 8, 8, 8);
    advancedLayout->setSpacing(10);
    vncAdvancedGroup = new QGroupBox(QString(), advancedTab);
    auto *advancedForm = new QFormLayout(vncAdvancedGroup);
    viewOnlyCheck = new QCheckBox(QStringLiteral("View only"), vncAdvancedGroup);
    preventLocalInputCheck =
        new QCheckBox(QStringLiteral("Prevent local interaction on the server"), vncAdvancedGroup);
    forceTightCheck = new QCheckBox(QStringLiteral("Force tight encoding"), vncAdvancedGroup);
    remoteCursorCheck = new QCheckBox(QStringLiteral("Show remote cursor"), vncAdvancedGroup);
    qualityPresetCheck = new QCheckBox(QStringLiteral("Use quality pre-set"), vncAdvancedGroup);
    qualityLevelSpin = new QSpinBox(vncAdvancedGroup);
    // The range limits what setProfile() can show: a stored level of 12 would appear as 9 and be
    // saved as 9.
    qualityLevelSpin->setRange(0, 9);
    qualityLevelSpin->setValue(6);
    compressLevelSpin = new QSpinBox(vncAdvancedGroup);
    compressLevelSpin->setRange(0, 9);
    compressLevelSpin->setValue(2);
    tcpTimeoutSpin = new QSpinBox(vncAdvancedGroup);
    tcpTimeoutSpin->setRange(0, 600);
    tcpTimeoutSpin->setValue(0);
    disableEncryptionCheck = new QCheckBox(QStringLiteral("Turn off encryption"), vncAdvancedGroup);
    allowPlainWithoutTlsCheck =
        new QCheckBox(QStringLiteral("Allow Plain login without TLS"), vncAdvancedGroup);
    auto *plainWithoutTlsRisk =
        new QLabel(QStringLiteral("The user name and password then cross the network "
                                  "unencrypted, readable by anyone on the way."),
                   vncAdvancedGroup);
    plainWithoutTlsRisk->setWordWrap(true);
    // The box and its warning share one row. The label has the stretch, so it takes the remaining
    // width and wraps there instead of widening the tab.
    auto *plainWithoutTlsRow = new QHBoxLayout;
    plainWithoutTlsRow->addWidget(allowPlainWithoutTlsCheck);
    plainWithoutTlsRow->addWidget(plainWithoutTlsRisk, 1);
    disableClipboardCheck =
        new QCheckBox(QStringLiteral("Turn off clipboard sync"), vncAdvancedGroup);
    disableSmoothScrollCheck =
        new QCheckBox(QStringLiteral("Disable smooth scrolling"), vncAdvancedGroup);
    // The label is what the box has always said; what it does today is resize the remote.
    disableSmoothScrollCheck->setToolTip(
        QStringLiteral("The remote desktop takes the size of the tab (or of the full screen) "
                       "where the server allows it, and the picture is shown at 100 %."));
    reconnectCheck = new QCheckBox(QStringLiteral("Reconnect automatically"), vncAdvancedGroup);
    aspectRatioSpin = new QDoubleSpinBox(vncAdvancedGroup);
    aspectRatioSpin->setRange(0.0, 4.0);
    aspectRatioSpin->setSingleStep(0.01);
    // A loaded ratio is rounded to three decimals, and profile() returns the rounded value: 1.7777
    // comes back as 1.778.
    aspectRatioSpin->setDecimals(3);
    aspectRatioSpin->setValue(0.0);
    aspectRatioSpin->setToolTip(QStringLiteral("0 disables aspect lock. 1.777 is roughly 16:9."));
    encodingsEdit = new QLineEdit(vncAdvancedGroup);
    advancedForm->addRow(QStringLiteral("Override pre-set VNC encodings"), encodingsEdit);
    advancedForm->addRow(QStringLiteral("Dynamic resolution enforced aspect ratio"),
                         aspectRatioSpin);
    advancedForm->addRow(QStringLiteral("TCP_USER_TIMEOUT length (seconds)"), tcpTimeoutSpin);
    advancedForm->addRow(QString(), forceTightCheck);
    advancedForm->addRow(QString(), disableSmoothScrollCheck);
    advancedForm->addRow(QString(), preventLocalInputCheck);
    advancedForm->addRow(QString(), remoteCursorCheck);
    advancedForm->addRow(QString(), disableClipboardCheck);
    advancedForm->addRow(QString(), disableEncryptionCheck);
    advancedForm->addRow(QString(), plainWithoutTlsRow);
    advancedForm->addRow(QString(), viewOnlyCheck);
    advancedForm->addRow(QString(), reconnectCheck);
    // The explicit levels only apply while no pre-set is used, so they sit right below its switch.
    advancedForm->addRow(QString(), qualityPresetCheck);
    advancedForm->addRow(QStringLiteral("Quality level"), qualityLevelSpin);
    advancedForm->addRow(QStringLiteral("Compression level"), compressLevelSpin);
    chainTabOrder(advancedForm);
    preventLocalInputCheck->setChecked(true);
    forceTightCheck->setChecked(true);
    remoteCursorCheck->setChecked(true);
    qualityPresetCheck->setChecked(true);
    // The pre-set box was checked before its signal is connected below, so the handler has not
    // run. The two level fields must be disabled by hand to match.
    qualityLevelSpin->setEnabled(false);
    compressLevelSpin->setEnabled(false);
    // The pre-set and the explicit levels exclude each other on screen. Disabled fields keep their
    // values and profile() still stores them, so switching back and forth loses nothing.
    connect(qualityPresetCheck, &QCheckBox::toggled, this, [this](bool checked) {
        qualityCombo->setEnabled(checked);
        qualityLevelSpin->setEnabled(!checked);
        compressLevelSpin->setEnabled(!checked);
    });
    advancedLayout->addWidget(vncAdvancedGroup, 0);
    advancedLayout->addStretch(1);

    // "Behavior": shown for completeness, bound to nothing.
    auto *behaviorForm = new QFormLayout(behaviorTab);
    auto *beforeConnectEdit = new QLineEdit(behaviorTab);
    auto *afterConnectEdit = new QLineEdit(behaviorTab);
    afterConnectEdit->setPlaceholderText(QStringLiteral("/path/to/command -opt1 arg ..."));
    behaviorForm->addRow(QStringLiteral("Before connecting"), beforeConnectEdit);
    behaviorForm->addRow(QStringLiteral("After connecting"), afterConnectEdit);
    for (const char *text :
         {"Auto-start this profile", "Require password to connect or edit the profile",
          "Keep window from closing if not disconnected by Velmora"}) {
        behaviorForm->addRow(QString(), new QCheckBox(QLatin1String(text), behaviorTab));
    }

    // "SSH Tunnel".
    auto *tunnelForm = new QFormLayout(tunnelTab);
    tunnelCheck = new QCheckBox(QStringLiteral("Enable SSH tunnel"), tunnelTab);
    jumpHostEdit = new QLineEdit(tunnelTab);
    jumpHostEdit->setToolTip(QStringLiteral(
        "One jump host, or several separated by commas, in the order ssh goes through them: "
        "\"a,b\" or \"user@a:22,b\". The jump port and user name apply to every host that "
        "names none of its own."));
    // Starts at the SSH port, since a jump host is reached over SSH, also when the session itself
    // is VNC.
    jumpPortSpin = createPortSpin(tunnelTab, kDefaultSshPort);
    jumpUserEdit = new QLineEdit(tunnelTab);
    tunnelForm->addRow(QString(), tunnelCheck);
    tunnelForm->addRow(QStringLiteral("Jump host"), jumpHostEdit);
    tunnelForm->addRow(QStringLiteral("Jump port"), jumpPortSpin);
    tunnelForm->addRow(QStringLiteral("Jump username"), jumpUserEdit);
    jumpPasswordEdit = new QLineEdit(tunnelTab);
    jumpPasswordEdit->setEchoMode(QLineEdit::Password);
    tunnelForm->addRow(QStringLiteral("Jump password"), jumpPasswordEdit);
    // The call stores the new line edit in jumpKeyEdit and returns the row around it.
    // onTunnelToggled() relies on that row being the field's parent.
    tunnelForm->addRow(QStringLiteral("Jump private key"),
                       createKeyFileRow(tunnelTab, &jumpKeyEdit));

    // "Notes".
    auto *notesLayout = new QVBoxLayout(notesTab);
    notesEdit = new QPlainTextEdit(notesTab);
    notesEdit->setPlaceholderText(QStringLiteral("Session notes"));
    // The page gives the tabs no stretch, so this minimum is what gives the notes a usable height.
    notesEdit->setMinimumHeight(220);
    notesLayout->addWidget(notesEdit, 0);

    reserveContentWidth(vncTabs);
    vncLayout->addWidget(vncTabs, 0);
    vncLayout->addStretch(1);

    // The order of these two calls fixes the page indexes: SSH becomes 0 and VNC 1, equal to the
    // button ids.
    pageStack->addWidget(sshPage);
    pageStack->addWidget(vncPage);

    outerLayout->addWidget(protocolRow, 0);
    outerLayout->addWidget(pageStack, 1);
    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    outerLayout->addWidget(buttonBox, 0);
    okButton = buttonBox->button(QDialogButtonBox::Ok);

    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // idClicked comes from a user's click, not from setChecked(). Code that checks a button has to
    // call onProtocolChanged() itself, as the end of this method and setProfile() do.
    connect(protocolGroup, &QButtonGroup::idClicked, this, &SessionEditorDialog::onProtocolChanged);
    // toggled, unlike idClicked, also fires when code changes the box. That is how the jump fields
    // get disabled when onProtocolChanged() unchecks it.
    connect(tunnelCheck, &QCheckBox::toggled, this, &SessionEditorDialog::onTunnelToggled);

    // Object names let tests find the widgets.
    const std::pair<QObject *, const char *> namedObjects[] = {
        {protocolGroup, "protocolGroup"},
        {sshButton, "sshButton"},
        {vncButton, "vncButton"},
        {pageStack, "pageStack"},
        {sshPage, "sshPage"},
        {sshNameEdit, "sshNameEdit"},
        {sshHostEdit, "sshHostEdit"},
        {sshPortSpin, "sshPortSpin"},
        {sshUserEdit, "sshUserEdit"},
        {sshPasswordEdit, "sshPasswordEdit"},
        {sshFavoriteCheck, "sshFavoriteCheck"},
        {vncPage, "vncPage"},
        {vncNameEdit, "vncNameEdit"},
        {vncServerEdit, "vncServerEdit"},
        {vncPortSpin, "vncPortSpin"},
        {vncUserEdit, "vncUserEdit"},
        {vncPasswordEdit, "vncPasswordEdit"},
        {vncRepeaterEdit, "vncRepeaterEdit"},
        {vncFavoriteCheck, "vncFavoriteCheck"},
        {tunnelCheck, "tunnelCheck"},
        {jumpHostEdit, "jumpHostEdit"},
        {jumpPortSpin, "jumpPortSpin"},
        {jumpUserEdit, "jumpUserEdit"},
        {jumpPasswordEdit, "jumpPasswordEdit"},
        {jumpKeyEdit, "jumpKeyEdit"},
        {sshKeyEdit, "sshKeyEdit"},
        {vncAdvancedGroup, "vncAdvancedGroup"},
        {viewOnlyCheck, "viewOnlyCheck"},
        {preventLocalInputCheck, "preventLocalInputCheck"},
        {forceTightCheck, "forceTightCheck"},
        {remoteCursorCheck, "remoteCursorCheck"},
        {qualityPresetCheck, "qualityPresetCheck"},
        {qualityCombo, "qualityCombo"},
        {disableEncryptionCheck, "disableEncryptionCheck"},
        {allowPlainWithoutTlsCheck, "allowPlainWithoutTlsCheck"},
        {disableClipboardCheck, "disableClipboardCheck"},
        {disableSmoothScrollCheck, "disableSmoothScrollCheck"},
        {reconnectCheck, "reconnectCheck"},
        {depthCombo, "depthCombo"},
        {qualityLevelSpin, "qualityLevelSpin"},
        {compressLevelSpin, "compressLevelSpin"},
        {tcpTimeoutSpin, "tcpTimeoutSpin"},
        {aspectRatioSpin, "aspectRatioSpin"},
        {encodingsEdit, "encodingsEdit"},
        {keyboardCombo, "keyboardCombo"},
        {beforeConnectEdit, "beforeConnectEdit"},
        {afterConnectEdit, "afterConnectEdit"},
        {notesEdit, "notesEdit"},
        {sshPasswordHint, "sshPasswordHint"},
        {vncPasswordHint, "vncPasswordHint"},
    };
    // Each pointer is dereferenced here, so every widget in the table must have been created by
    // now. The table holds QObject pointers because the button group is not a widget.
    for (const auto &[object, name] : namedObjects) {
        object->setObjectName(QLatin1String(name));
    }

    sshButton->setChecked(true);
    // Called directly, as checking the button does not emit idClicked. It selects the page and
    // disables the parts that belong to VNC.
    onProtocolChanged(kSshProtocolId);
    // The box starts unchecked and has not emitted anything, so this call is what disables the
    // jump fields at first.
    onTunnelToggled(tunnelCheck->isChecked());
    // Recorded after the initial state is in place; setProfile() records it anew for the profile
    // it loads.
    shownSsh = sshSessionFieldsShown();
}

// Fills both pages from the one profile, so that the user can switch protocol without losing the
// shared entries. May be called again: the fields, the kept copy and the certificate data are all
// replaced.
void SessionEditorDialog::setProfile(const domain::SessionProfile &profile)
{
    const bool isVnc = profile.kind == domain::SessionKind::Vnc;
    // A missing password is shown as empty text, and passwordFromText() turns empty text back into
    // a missing one.
    const QString password = profile.auth.password.value_or(QString());

    // profile() starts from this copy. Without it, settings that have no field on the chosen page
    // would be lost on saving.
    loaded = profile;
    // Kept together with the address it belongs to; profile() hands the certificate on for a VNC
    // session only while host and port still match.
    trustedCertificate = profile.vnc.trustedCertificate;
    trustedHost = profile.host;
    trustedPort = profile.port;
    sshNameEdit->setText(profile.name);
    vncNameEdit->setText(profile.name);
    sshHostEdit->setText(profile.host);
    vncServerEdit->setText(profile.host);
    // The stored port goes to the page of the profile's own kind, and the other page gets its
    // protocol's default. A VNC profile on 5901 shows 5901 there and 22 on the SSH page.
    sshPortSpin->setValue(isVnc ? kDefaultSshPort : profile.port);
    vncPortSpin->setValue(isVnc ? profile.port : kDefaultVncPort);
    sshUserEdit->setText(profile.auth.username);
    sshPasswordEdit->setText(password);
    // Falls back to the general user name when the VNC settings have none. On saving, profile()
    // writes the shown name to both places.
    vncUserEdit->setText(profile.vnc.username.isEmpty() ? profile.auth.username
                                                        : profile.vnc.username);
    vncPasswordEdit->setText(password);
    vncRepeaterEdit->setText(profile.vnc.repeater);
    sshFavoriteCheck->setChecked(profile.favorite);
    vncFavoriteCheck->setChecked(profile.favorite);

    tunnelCheck->setChecked(profile.tunnel.enabled);
    jumpHostEdit->setText(profile.tunnel.jumpHost);
    jumpPortSpin->setValue(profile.tunnel.jumpPort);
    jumpUserEdit->setText(profile.tunnel.jumpUsername);
    jumpPasswordEdit->setText(profile.tunnel.jumpPassword.value_or(QString()));
    sshKeyEdit->setText(profile.auth.privateKeyPath.value_or(QString()));
    // The profile has one key path, shown in both key fields. profile() reads back just the one on
    // the chosen page, so an edit in the other has no effect.
    jumpKeyEdit->setText(profile.auth.privateKeyPath.value_or(QString()));

    const domain::VncSettings &vnc = profile.vnc;
    viewOnlyCheck->setChecked(vnc.viewOnly);
    // The next lines pair boxes with fields of different names: this one holds shareDesktop and
    // forceTightCheck holds enableJpeg. profile() must use the same pairs, or a profile would
    // change by being opened and saved.
    preventLocalInputCheck->setChecked(vnc.shareDesktop);
    forceTightCheck->setChecked(vnc.enableJpeg);
    remoteCursorCheck->setChecked(vnc.useRemoteCursor);
    qualityPresetCheck->setChecked(vnc.useQualityPreset);
    // Selected by stored value, not by index; a value that is not offered leaves the current entry
    // as it is.
    selectItemWithData(qualityCombo, vnc.qualityPreset);
    selectItemWithData(depthCombo, vnc.requestedDepth);
    qualityLevelSpin->setValue(vnc.qualityLevel);
    compressLevelSpin->setValue(vnc.compressLevel);
    // The field accepts 0 to 600, so a larger stored value is shown, and later saved, as 600.
    tcpTimeoutSpin->setValue(vnc.connectTimeoutSeconds);
    disableEncryptionCheck->setChecked(vnc.disableEncryption);
    allowPlainWithoutTlsCheck->setChecked(vnc.allowPlainWithoutTls);
    disableClipboardCheck->setChecked(vnc.disableClipboard);
    // Another pair whose names differ: the box stands for dynamicResolution, as its tooltip
    // describes.
    disableSmoothScrollCheck->setChecked(vnc.dynamicResolution);
    reconnectCheck->setChecked(vnc.reconnectAutomatically);
    aspectRatioSpin->setValue(vnc.aspectRatioLock);
    encodingsEdit->setText(vnc.encodings);
    notesEdit->setPlainText(profile.notes);
    setSshSessionFields(profile);

    const int protocolId = isVnc ? kVncProtocolId : kSshProtocolId;
    // Checking the button updates the group but does not emit idClicked, so the page change is
    // made by the next call. That call comes after the fields are filled, because it copies
    // between pages where one is empty.
    protocolGroup->button(protocolId)->setChecked(true);
    onProtocolChanged(protocolId);
    // Setting a box to the state it already has emits nothing, so the jump fields are brought into
    // line here. For an SSH profile the call above has already unchecked the box; the stored
    // tunnel setting is still in loaded.
    onTunnelToggled(tunnelCheck->isChecked());
    // Taken after both slots have run, so that it describes the fields as the user first sees them
    // for this profile.
    shownSsh = sshSessionFieldsShown();
    updateSshProblems();
}

void SessionEditorDialog::setPasswordStorageHint(const QString &hint)
{
    // Both pages get the same text, so the hint stays right when the protocol changes. An empty
    // hint hides the labels.
    for (QLabel *label : {sshPasswordHint, vncPasswordHint}) {
        label->setText(hint);
        label->setVisible(!hint.isEmpty());
    }
}

// Builds the result from the loaded profile and the fields of the chosen page, and changes nothing
// in the dialog, so it can be called more than once. It does not check the entries: an empty host
// is returned as it is.
domain::SessionProfile SessionEditorDialog::profile() const
{
    const bool isVnc = protocolGroup->checkedId() == kVncProtocolId;
    // Compares the loaded kind with the chosen button; an SSH result needs to know whether it
    // started out as VNC.
    const bool kindChanged = (loaded.kind == domain::SessionKind::Vnc) != isVnc;

    domain::SessionProfile result = loaded;
    // The folder is not edited here. The result carries the value of a newly built profile, not
    // the one that was loaded, so a caller must not read the session's place in the tree from it.
    result.folderPath = domain::SessionProfile().folderPath;
    result.kind = isVnc ? domain::SessionKind::Vnc : domain::SessionKind::Ssh;
    // Blanks around names, hosts and user names are dropped, as they easily come along when text
    // is pasted.
    result.name = (isVnc ? vncNameEdit : sshNameEdit)->text().trimmed();
    result.host = (isVnc ? vncServerEdit : sshHostEdit)->text().trimmed();
    result.port = (isVnc ? vncPortSpin : sshPortSpin)->value();
    result.auth.username = (isVnc ? vncUserEdit : sshUserEdit)->text().trimmed();
    // Not trimmed, unlike the fields around it, because a blank can be part of a password.
    result.auth.password = passwordFromText((isVnc ? vncPasswordEdit : sshPasswordEdit)->text());
    const QString keyPath = (isVnc ? jumpKeyEdit : sshKeyEdit)->text().trimmed();
    // An empty field is stored as no key at all, not as an empty path.
    result.auth.privateKeyPath = keyPath.isEmpty() ? std::nullopt : std::optional<QString>(keyPath);
    result.favorite = (isVnc ? vncFavoriteCheck : sshFavoriteCheck)->isChecked();
    result.notes = notesEdit->toPlainText();

    if (!isVnc) {
        // The VNC settings and the jump hosts of an SSH profile are not on its page: they stay
        // as they are. A VNC profile turned into an SSH one leaves its tunnel behind, which
        // would otherwise become a jump host the user never sees.
        if (kindChanged)
            result.tunnel.enabled = false;
        takeSshSessionFields(result);
        return result;
    }

    // Reached for VNC only. The jump fields are stored even while the tunnel is off, so enabling
    // it later brings the earlier host back.
    result.tunnel.enabled = tunnelCheck->isChecked();
    result.tunnel.jumpHost = jumpHostEdit->text().trimmed();
    result.tunnel.jumpPort = jumpPortSpin->value();
    result.tunnel.jumpUsername = jumpUserEdit->text().trimmed();
    result.tunnel.jumpPassword = passwordFromText(jumpPasswordEdit->text());

    domain::VncSettings &vnc = result.vnc;
    // The same text also went into auth.username above, so the two agree after saving even if they
    // differed in the loaded profile.
    vnc.username = vncUserEdit->text().trimmed();
    vnc.repeater = vncRepeaterEdit->text().trimmed();
    vnc.viewOnly = viewOnlyCheck->isChecked();
    vnc.shareDesktop = preventLocalInputCheck->isChecked();
    vnc.enableJpeg = forceTightCheck->isChecked();
    vnc.useRemoteCursor = remoteCursorCheck->isChecked();
    vnc.useQualityPreset = qualityPresetCheck->isChecked();
    // Reads the value attached to the entry, not its position: "Best" gives 9.
    vnc.qualityPreset = qualityCombo->currentData(Qt::UserRole).toInt();
    vnc.requestedDepth = depthCombo->currentData(Qt::UserRole).toInt();
    vnc.qualityLevel = qualityLevelSpin->value();
    vnc.compressLevel = compressLevelSpin->value();
    vnc.connectTimeoutSeconds = tcpTimeoutSpin->value();
    vnc.disableEncryption = disableEncryptionCheck->isChecked();
    vnc.allowPlainWithoutTls = allowPlainWithoutTlsCheck->isChecked();
    vnc.disableClipboard = disableClipboardCheck->isChecked();
    vnc.dynamicResolution = disableSmoothScrollCheck->isChecked();
    vnc.reconnectAutomatically = reconnectCheck->isChecked();
    vnc.aspectRatioLock = aspectRatioSpin->value();
    vnc.encodings = encodingsEdit->text().trimmed();
    // An accepted certificate belongs to one server. Changing port 5900 to 5901, or the host,
    // empties it in the result. The kept copy is untouched, so typing the old address again brings
    // it back.
    vnc.trustedCertificate =
        result.host == trustedHost && result.port == trustedPort ? trustedCertificate : QString();
    return result;
}

// Runs on a click and also directly from buildUi() and setProfile(). Names, hosts and passwords
// are copied just where the page being shown has none, so what was typed there stays. User names
// and key paths are not carried over.
void SessionEditorDialog::onProtocolChanged(int index)
{
    // Any id other than the SSH one counts as VNC.
    const bool toVnc = index != kSshProtocolId;

    // The page being shown fills its empty fields from the other page.
    QLineEdit *const nameTo = toVnc ? vncNameEdit : sshNameEdit;
    QLineEdit *const nameFrom = toVnc ? sshNameEdit : vncNameEdit;
    QLineEdit *const hostTo = toVnc ? vncServerEdit : sshHostEdit;
    QLineEdit *const hostFrom = toVnc ? sshHostEdit : vncServerEdit;
    QLineEdit *const passwordTo = toVnc ? vncPasswordEdit : sshPasswordEdit;
    QLineEdit *const passwordFrom = toVnc ? sshPasswordEdit : vncPasswordEdit;
    QCheckBox *const favoriteTo = toVnc ? vncFavoriteCheck : sshFavoriteCheck;
    QCheckBox *const favoriteFrom = toVnc ? sshFavoriteCheck : vncFavoriteCheck;

    // A name or host of blanks counts as empty, just as profile() would trim it to nothing.
    if (nameTo->text().trimmed().isEmpty()) {
        nameTo->setText(nameFrom->text());
    }
    if (hostTo->text().trimmed().isEmpty()) {
        hostTo->setText(hostFrom->text());
    }
    // A port is moved only when it is the other protocol's default: 22 on the VNC page becomes
    // 5900, while 5901 stays. The same rule applies in reverse on the SSH page.
    if (toVnc && vncPortSpin->value() == kDefaultSshPort) {
        vncPortSpin->setValue(kDefaultVncPort);
    } else if (!toVnc && sshPortSpin->value() == kDefaultVncPort) {
        sshPortSpin->setValue(kDefaultSshPort);
    }
    // Tested without trimming, as a password of blanks is a real one and must not be replaced.
    if (passwordTo->text().isEmpty() && !passwordFrom->text().isEmpty()) {
        passwordTo->setText(passwordFrom->text());
    }
    // A favourite mark travels only as checked, never as unchecked.
    if (favoriteFrom->isChecked()) {
        favoriteTo->setChecked(true);
    }

    pageStack->setCurrentIndex(toVnc ? kVncProtocolId : kSshProtocolId);
    tunnelCheck->setEnabled(toVnc);
    vncAdvancedGroup->setEnabled(toVnc);
    if (!toVnc) {
        // If the box was checked, this emits toggled and so disables the jump fields as well.
        // Going to SSH and back therefore leaves the tunnel off, with the jump host's text still
        // in place.
        tunnelCheck->setChecked(false);
    }
    // Comes last, when the fields have been carried over and the page is selected.
    updateSshProblems();
}

// Changes which fields can be edited, not what they contain, so switching the tunnel off and on
// again keeps the entries.
void SessionEditorDialog::onTunnelToggled(bool enabled)
{
    jumpHostEdit->setEnabled(enabled);
    jumpPortSpin->setEnabled(enabled);
    jumpUserEdit->setEnabled(enabled);
    jumpPasswordEdit->setEnabled(enabled);
    // Disables the whole row that createKeyFileRow() built, so that the "Browse..." button goes
    // with the field.
    jumpKeyEdit->parentWidget()->setEnabled(enabled);
}
