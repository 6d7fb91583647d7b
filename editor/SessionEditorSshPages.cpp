// The SSH page's tabs: what the SSH tab's own ssh and terminal run with, beside the basic
// settings.
#include "editor/SessionEditorDialog.h"

#include "domain/SessionProfileLog.h"
#include "editor/EditorWidgets.h"
#include "editor/PortForwardDialog.h"
#include "ssh/JumpChain.h"
#include "ssh/SshOptionChecker.h"
#include "ssh/SshSessionOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One below the smallest size the field offers: the spin box runs from 5 to 48, so 6 to 48 are
// real sizes and 5 is read back as "no size of its own".
const int kFontSizeAsPreferences = 5;
// Negative, so that 0 stays a real number of scrollback lines.
const int kScrollbackAsPreferences = -1;
// Pause in typing after which the option lines are judged; a keystroke within it starts the wait
// again.
const int kOptionCheckDelayMs = 300;

// A spin box whose lowest value stands for "as in Preferences"; the first step up from it goes
// to a usual value rather than to the next number.
class DefaultableSpinBox : public QSpinBox
{
public:
    // The special value must lie below every real one, because Qt shows the special text exactly
    // when the box stands at its minimum.
    DefaultableSpinBox(QWidget *parent, int special, int maximum, int firstValue)
        : QSpinBox(parent), firstValue(firstValue)
    {
        // The range has to come before setValue(): a fresh QSpinBox spans 0 to 99 and would clamp
        // a special value of -1 to 0.
        setRange(special, maximum);
        setSpecialValueText(
            QCoreApplication::translate("SessionEditorDialog", "As in Preferences"));
        setValue(special);
    }

    // Leaving the special value upwards lands on firstValue however many steps are asked for, so
    // Page Up does the same as one click. With the font size box, one step up from 5 gives 11, and
    // a step down from there gives 10 as usual.
    void stepBy(int steps) override
    {
        if (value() == minimum() && steps > 0)
            setValue(firstValue);
        else
            QSpinBox::stepBy(steps);
    }

private:
    int firstValue;
};

// Selects the item with the text as data; a value the list lacks is added, so that it stays.
void selectOrAdd(QComboBox *combo, const QString &value)
{
    // The search goes by item data, not by label, since the "As in Preferences" entry has a
    // translated label and empty data. Callers pick index 0 themselves for an empty value.
    int index = combo->findData(value);
    if (index < 0) {
        combo->addItem(value, value);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

// The lines of the options field as the profile keeps them: trimmed, blank ones left out.
QStringList optionLines(const QString &text)
{
    // Used both for what is saved and for what is checked, so the two agree. For example, "
    // Compression=yes " followed by two blank lines gives the single entry "Compression=yes".
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

// The jump hosts as ssh's -J reads them: the profile's jump user and port folded into the hops
// that name none, so that what is shown is what runs.
QString jumpHostsText(const domain::SessionTunnelSettings &tunnel)
{
    // With no user and the standard port there is nothing to fold in, so the text comes back
    // exactly as it was written.
    if (tunnel.jumpUsername.isEmpty() && tunnel.jumpPort == 22)
        return tunnel.jumpHost;
    // A copy switched on, so that the hops are worked out for a profile whose jump hosts are off
    // as well; the caller's settings stay untouched.
    domain::SessionTunnelSettings enabled = tunnel;
    enabled.enabled = true;
    const std::optional<QList<ssh::JumpHop>> hops = ssh::jumpChain(enabled);
    // A chain that cannot be read is shown raw, which leaves the user the text to correct;
    // updateSshProblems() then reports the error.
    if (!hops || hops->isEmpty())
        return tunnel.jumpHost;
    // Host "gate" with jump user "alice" and jump port 2222 is shown as "alice@gate:2222".
    return ssh::jumpArgument(*hops);
}

// An empty problem also hides the label, so that it takes no room in the tab.
void setProblem(QLabel *label, const QString &problem)
{
    label->setText(problem);
    label->setVisible(!problem.isEmpty());
}

// Makes a message fragment presentable: "bad port" becomes "Bad port.", while a text already
// ending in a full stop gets no second one. The empty text returns early because it has no first
// character to raise.
QString sentence(QString text)
{
    if (text.isEmpty())
        return text;
    text[0] = text.at(0).toUpper();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// The test is between two readings of the widgets, never against target. A value the widget could
// not show faithfully therefore survives as long as the user leaves the field alone.
template<typename T> void takeIfChanged(T &target, const T &now, const T &shown)
{
    if (!(now == shown))
        target = now;
}

} // namespace

// Creates the widgets that the other methods here use without a null check, so it has to run
// before any of them except updateSshProblems(), which returns early while there is no Ok button.
void SessionEditorDialog::buildSshTabs(QTabWidget *tabs)
{
    using editorwidgets::addScrollableTab;

    // "Advanced Ssh settings".
    QWidget *advanced = addScrollableTab(tabs, tr("Advanced Ssh settings"));
    auto *advancedForm = new QFormLayout(advanced);
    sshPasswordEdit = new QLineEdit(advanced);
    sshPasswordEdit->setEchoMode(QLineEdit::Password);
    advancedForm->addRow(tr("Password"), sshPasswordEdit);
    // Right below the password it concerns.
    sshPasswordHint = new QLabel(advanced);
    sshPasswordHint->hide();
    advancedForm->addRow(QString(), sshPasswordHint);
    // The address of the member is passed so that the helper can hand back the line edit it places
    // in the row.
    advancedForm->addRow(tr("Private key"), editorwidgets::createKeyFileRow(advanced, &sshKeyEdit));
    x11Check = new QCheckBox(tr("X11 forwarding (-X)"), advanced);
    advancedForm->addRow(QString(), x11Check);
    agentCheck = new QCheckBox(tr("Agent forwarding (-A)"), advanced);
    advancedForm->addRow(QString(), agentCheck);
    auto *agentNote = new QLabel(tr("While you are logged in, whoever has root on the server can "
                                    "use the keys in your agent to log in elsewhere as you."),
                                 advanced);
    agentNote->setObjectName(QStringLiteral("agentForwardingNote"));
    agentNote->setWordWrap(true);
    advancedForm->addRow(QString(), agentNote);
    compressionCheck = new QCheckBox(tr("Compression (-C)"), advanced);
    advancedForm->addRow(QString(), compressionCheck);
    keepAliveSpin = new QSpinBox(advanced);
    // Up to one day; 0 is the minimum and is therefore displayed as "Off".
    keepAliveSpin->setRange(0, 86400);
    keepAliveSpin->setSpecialValueText(tr("Off"));
    keepAliveSpin->setSuffix(tr(" s"));
    keepAliveSpin->setToolTip(tr("ServerAliveInterval: ssh asks the server for a sign of life "
                                 "after this many seconds of silence."));
    advancedForm->addRow(tr("Keep-alive"), keepAliveSpin);
    remoteCommandEdit = new QLineEdit(advanced);
    remoteCommandEdit->setPlaceholderText(QStringLiteral("tmux new-session -A -s main"));
    remoteCommandEdit->setToolTip(tr("Run instead of the login shell, in a terminal."));
    advancedForm->addRow(tr("Remote command"), remoteCommandEdit);
    sshOptionsEdit = new QPlainTextEdit(advanced);
    sshOptionsEdit->setPlaceholderText(tr("Keyword=value, one per line"));
    // Tab moves on to the next field instead of putting a tab character into an option line.
    sshOptionsEdit->setTabChangesFocus(true);
    sshOptionsEdit->setMinimumHeight(3 * sshOptionsEdit->fontMetrics().lineSpacing() + 12);
    advancedForm->addRow(tr("Additional options"), sshOptionsEdit);
    sshOptionsProblemLabel = new QLabel(advanced);
    sshOptionsProblemLabel->setWordWrap(true);
    sshOptionsProblemLabel->hide();
    advancedForm->addRow(QString(), sshOptionsProblemLabel);

    // Its checked signal leads back into updateSshProblems(), which then finds the verdicts it had
    // to ask for on the earlier run.
    optionChecker = new ssh::SshOptionChecker(this);
    optionCheckTimer = new QTimer(this);
    // Single shot: start() on a running timer restarts it, so a burst of typing ends in one check,
    // 300 ms after the last change.
    optionCheckTimer->setSingleShot(true);
    optionCheckTimer->setInterval(kOptionCheckDelayMs);
    connect(optionCheckTimer, &QTimer::timeout, this, &SessionEditorDialog::updateSshProblems);
    connect(optionChecker, &ssh::SshOptionChecker::checked, this,
            &SessionEditorDialog::updateSshProblems);
    connect(sshOptionsEdit, &QPlainTextEdit::textChanged, this, [this] {
        // Ok waits for ssh's answer; the question waits for a pause in the typing.
        okButton->setEnabled(false);
        optionCheckTimer->start();
    });
    // The command is judged at once, as that needs no answer from ssh. The same run also judges
    // the option lines and stops a waiting timer.
    connect(remoteCommandEdit, &QLineEdit::textChanged, this,
            &SessionEditorDialog::updateSshProblems);

    // "Network settings".
    QWidget *network = addScrollableTab(tabs, tr("Network settings"));
    auto *networkLayout = new QVBoxLayout(network);
    auto *jumpForm = new QFormLayout;
    sshJumpCheck = new QCheckBox(tr("Connect through jump hosts"), network);
    sshJumpHostsEdit = new QLineEdit(network);
    sshJumpHostsEdit->setPlaceholderText(tr("user@host:port, comma-separated for a chain"));
    sshJumpHostsEdit->setToolTip(tr("As ssh's -J: the hosts in the order ssh goes through "
                                    "them, for example \"alice@gate:2222,inner\"."));
    // Matches the unchecked box: toggled is emitted on a change only, so the connections below do
    // not set the initial state.
    sshJumpHostsEdit->setEnabled(false);
    sshJumpPasswordEdit = new QLineEdit(network);
    sshJumpPasswordEdit->setEchoMode(QLineEdit::Password);
    sshJumpPasswordEdit->setToolTip(tr("Given to ssh when a jump host asks for a password."));
    sshJumpPasswordEdit->setEnabled(false);
    jumpForm->addRow(QString(), sshJumpCheck);
    jumpForm->addRow(tr("Jump hosts"), sshJumpHostsEdit);
    jumpForm->addRow(tr("Jump password"), sshJumpPasswordEdit);
    networkLayout->addLayout(jumpForm);
    // Switching the box off merely disables the fields. Their text stays and is still read by
    // sshSessionFieldsShown(), so switching it on again brings the hosts back.
    connect(sshJumpCheck, &QCheckBox::toggled, sshJumpHostsEdit, &QWidget::setEnabled);
    connect(sshJumpCheck, &QCheckBox::toggled, sshJumpPasswordEdit, &QWidget::setEnabled);
    connect(sshJumpCheck, &QCheckBox::toggled, this, &SessionEditorDialog::updateSshProblems);
    connect(sshJumpHostsEdit, &QLineEdit::textChanged, this,
            &SessionEditorDialog::updateSshProblems);

    networkLayout->addWidget(new QLabel(tr("Port forwards"), network));
    // The five columns have to keep the order of the cells built in refreshForwardsTable().
    forwardsTable = new QTableWidget(0, 5, network);
    forwardsTable->setHorizontalHeaderLabels(
        {tr("Type"), tr("Bind address"), tr("Port"), tr("Destination host"), tr("Port")});
    forwardsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    forwardsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // The table is a mere view of the forwards list. Text typed into a cell would never reach that
    // list, so changes go through the dialog of editForward().
    forwardsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    forwardsTable->verticalHeader()->hide();
    forwardsTable->horizontalHeader()->setStretchLastSection(true);
    forwardsTable->setMinimumHeight(4 * forwardsTable->fontMetrics().lineSpacing() + 24);
    networkLayout->addWidget(forwardsTable);
    auto *forwardButtons = new QHBoxLayout;
    auto *addForwardButton = new QPushButton(tr("Add..."), network);
    addForwardButton->setObjectName(QStringLiteral("addForwardButton"));
    editForwardButton = new QPushButton(tr("Edit..."), network);
    removeForwardButton = new QPushButton(tr("Remove"), network);
    forwardButtons->addWidget(addForwardButton);
    forwardButtons->addWidget(editForwardButton);
    forwardButtons->addWidget(removeForwardButton);
    forwardButtons->addStretch(1);
    networkLayout->addLayout(forwardButtons);
    networkProblemLabel = new QLabel(network);
    networkProblemLabel->setWordWrap(true);
    networkProblemLabel->hide();
    networkLayout->addWidget(networkProblemLabel);
    networkLayout->addStretch(1);
    connect(addForwardButton, &QPushButton::clicked, this, &SessionEditorDialog::onAddForward);
    connect(editForwardButton, &QPushButton::clicked, this, &SessionEditorDialog::onEditForward);
    connect(removeForwardButton, &QPushButton::clicked, this,
            &SessionEditorDialog::onRemoveForward);
    connect(forwardsTable, &QTableWidget::cellDoubleClicked, this,
            [this](int row) { editForward(row); });
    // Qt keeps the current row and the selection apart: a row can be current with nothing
    // selected. Both are asked, so that the buttons are offered just for a row the user sees
    // marked.
    connect(forwardsTable, &QTableWidget::itemSelectionChanged, this, [this] {
        const bool selected =
            forwardsTable->currentRow() >= 0 && !forwardsTable->selectedItems().isEmpty();
        editForwardButton->setEnabled(selected);
        removeForwardButton->setEnabled(selected);
    });
    editForwardButton->setEnabled(false);
    removeForwardButton->setEnabled(false);

    // "Bookmark settings".
    QWidget *bookmark = addScrollableTab(tabs, tr("Bookmark settings"));
    auto *bookmarkForm = new QFormLayout(bookmark);
    terminalFontCombo = new QComboBox(bookmark);
    // Index 0 with empty data means "no font of its own"; setSshSessionFields() selects it by that
    // index, and sshSessionFieldsShown() reads the empty data back.
    terminalFontCombo->addItem(tr("As in Preferences"), QString());
    for (const QString &family : editorwidgets::fixedPitchFamilies())
        terminalFontCombo->addItem(family, family);
    bookmarkForm->addRow(tr("Terminal font"), terminalFontCombo);
    // Real sizes are 6 to 48, and the first step up from "As in Preferences" gives 11.
    terminalFontSizeSpin = new DefaultableSpinBox(bookmark, kFontSizeAsPreferences, 48, 11);
    bookmarkForm->addRow(tr("Font size"), terminalFontSizeSpin);
    colorSchemeCombo = new QComboBox(bookmark);
    // The one entry the list has until setColorSchemes() fills in the rest, which keeps this entry
    // at index 0.
    colorSchemeCombo->addItem(tr("As in Preferences"), QString());
    bookmarkForm->addRow(tr("Colour scheme"), colorSchemeCombo);
    scrollbackSpin = new DefaultableSpinBox(bookmark, kScrollbackAsPreferences, 1000000, 10000);
    // Applies once the box has left its special value: the first step up gives 10000, the next
    // 10500.
    scrollbackSpin->setSingleStep(500);
    bookmarkForm->addRow(tr("Scrollback lines"), scrollbackSpin);
    sessionLogCheck = new QCheckBox(tr("Write a session log"), bookmark);
    bookmarkForm->addRow(QString(), sessionLogCheck);
    sessionLogEdit = new QLineEdit(bookmark);
    sessionLogEdit->setPlaceholderText(domain::kDefaultSessionLogTemplate);
    sessionLogEdit->setEnabled(false);
    bookmarkForm->addRow(tr("Log file"), sessionLogEdit);
    // Shortens the path for the note below: with the home directory "/home/alice",
    // "/home/alice/logs" is shown as "~/logs". The slash in the comparison keeps
    // "/home/alice2/logs" from matching.
    QString logDirectory = domain::sessionLogDirectory();
    if (logDirectory.startsWith(QDir::homePath() + QLatin1Char('/')))
        logDirectory = QLatin1Char('~') + logDirectory.mid(QDir::homePath().size());
    auto *logNote = new QLabel(
        tr("What the session shows, as plain text readable only by you, in a new file in %1 "
           "unless the name begins with \"/\" or \"~/\". %n: session name, %h: host, %d: date, "
           "%t: time of the start.")
            .arg(logDirectory),
        bookmark);
    logNote->setObjectName(QStringLiteral("sessionLogNote"));
    logNote->setWordWrap(true);
    bookmarkForm->addRow(QString(), logNote);
    connect(sessionLogCheck, &QCheckBox::toggled, sessionLogEdit, &QWidget::setEnabled);

    // Stands after the last widget is created because the array copies the pointers as they are
    // now; an earlier place would name null pointers. A widget added to these tabs gets its entry
    // here.
    const std::pair<QObject *, const char *> namedObjects[] = {
        {x11Check, "x11Check"},
        {agentCheck, "agentCheck"},
        {compressionCheck, "compressionCheck"},
        {keepAliveSpin, "keepAliveSpin"},
        {remoteCommandEdit, "remoteCommandEdit"},
        {sshOptionsEdit, "sshOptionsEdit"},
        {sshOptionsProblemLabel, "sshOptionsProblemLabel"},
        {sshJumpCheck, "sshJumpCheck"},
        {sshJumpHostsEdit, "sshJumpHostsEdit"},
        {sshJumpPasswordEdit, "sshJumpPasswordEdit"},
        {networkProblemLabel, "networkProblemLabel"},
        {forwardsTable, "forwardsTable"},
        {editForwardButton, "editForwardButton"},
        {removeForwardButton, "removeForwardButton"},
        {terminalFontCombo, "terminalFontCombo"},
        {terminalFontSizeSpin, "terminalFontSizeSpin"},
        {colorSchemeCombo, "colorSchemeCombo"},
        {scrollbackSpin, "scrollbackSpin"},
        {sessionLogCheck, "sessionLogCheck"},
        {sessionLogEdit, "sessionLogEdit"},
    };
    for (const auto &[object, name] : namedObjects)
        object->setObjectName(QLatin1String(name));
}

// May be called before or after a profile is shown: the selected scheme is carried over to the new
// list.
void SessionEditorDialog::setColorSchemes(const QStringList &schemes)
{
    // Read before the entries go, since removing the selected item moves the selection.
    const QString current = colorSchemeCombo->currentData().toString();
    // Keeps the passing selections of the rebuild from being signalled as changes.
    const QSignalBlocker blocker(colorSchemeCombo);
    // Removing index 1 again and again empties the list down to the "As in Preferences" entry at
    // index 0.
    while (colorSchemeCombo->count() > 1)
        colorSchemeCombo->removeItem(1);
    QStringList sorted = schemes;
    sorted.sort(Qt::CaseInsensitive);
    for (const QString &scheme : sorted)
        colorSchemeCombo->addItem(scheme, scheme);
    // A scheme missing from the new list is added back, so the profile does not lose its setting
    // just because the scheme is not on offer.
    if (current.isEmpty())
        colorSchemeCombo->setCurrentIndex(0);
    else
        selectOrAdd(colorSchemeCombo, current);
}

// The counterpart of sshSessionFieldsShown(): a field added to one needs its line in the other and
// in takeSshSessionFields(). Setting the widgets emits their change signals, so
// updateSshProblems() may run on a half-filled page; the call through refreshForwardsTable() comes
// after all the fields it judges are set.
void SessionEditorDialog::setSshSessionFields(const domain::SessionProfile &profile)
{
    const bool isVnc = profile.kind == domain::SessionKind::Vnc;
    x11Check->setChecked(profile.sshX11Forwarding);
    agentCheck->setChecked(profile.sshAgentForwarding);
    compressionCheck->setChecked(profile.sshCompression);
    keepAliveSpin->setValue(profile.sshServerAliveInterval);
    remoteCommandEdit->setText(profile.sshRemoteCommand);
    sshOptionsEdit->setPlainText(profile.sshOptions.join(QLatin1Char('\n')));
    // Setting the text has started the timer as if the user had typed. There is no pause to wait
    // for here: refreshForwardsTable() below has the options judged straight away.
    optionCheckTimer->stop();

    // A VNC profile's tunnel is no jump host of an SSH session until the user says so.
    sshJumpCheck->setChecked(!isVnc && profile.tunnel.enabled);
    sshJumpHostsEdit->setText(jumpHostsText(profile.tunnel));
    // Set directly, because toggled is not emitted when the box already had this state.
    sshJumpHostsEdit->setEnabled(sshJumpCheck->isChecked());
    // No stored password shows as an empty field, which sshSessionFieldsShown() turns back into no
    // password.
    sshJumpPasswordEdit->setText(profile.tunnel.jumpPassword.value_or(QString()));
    sshJumpPasswordEdit->setEnabled(sshJumpCheck->isChecked());
    // The list is replaced before the table is refreshed, as the table and the problem check both
    // read it.
    forwards = profile.sshForwards;
    refreshForwardsTable();

    if (profile.terminal.fontFamily.isEmpty())
        terminalFontCombo->setCurrentIndex(0);
    else
        selectOrAdd(terminalFontCombo, profile.terminal.fontFamily);
    // An unset size becomes the special value 5 and is displayed as "As in Preferences".
    terminalFontSizeSpin->setValue(profile.terminal.fontSize.value_or(kFontSizeAsPreferences));
    if (profile.terminal.colorScheme.isEmpty())
        colorSchemeCombo->setCurrentIndex(0);
    else
        selectOrAdd(colorSchemeCombo, profile.terminal.colorScheme);
    scrollbackSpin->setValue(profile.terminal.scrollbackLines.value_or(kScrollbackAsPreferences));
    sessionLogCheck->setChecked(profile.sessionLog.enabled);
    sessionLogEdit->setText(profile.sessionLog.fileTemplate);
    sessionLogEdit->setEnabled(profile.sessionLog.enabled);
}

// Reads the widgets without regard to the loaded profile. Trimming and range limits affect the
// reading in shownSsh and the later one alike, so they do not count as changes by the user.
domain::SessionProfile SessionEditorDialog::sshSessionFieldsShown() const
{
    domain::SessionProfile shown;
    shown.sshX11Forwarding = x11Check->isChecked();
    shown.sshAgentForwarding = agentCheck->isChecked();
    shown.sshCompression = compressionCheck->isChecked();
    shown.sshServerAliveInterval = keepAliveSpin->value();
    shown.sshRemoteCommand = remoteCommandEdit->text().trimmed();
    shown.sshOptions = optionLines(sshOptionsEdit->toPlainText());
    shown.tunnel.enabled = sshJumpCheck->isChecked();
    shown.tunnel.jumpHost = sshJumpHostsEdit->text().trimmed();
    // Empty: no stored password; anything else, blanks included, is the password.
    if (!sshJumpPasswordEdit->text().isEmpty())
        shown.tunnel.jumpPassword = sshJumpPasswordEdit->text();
    // Taken from the list, not from the table, whose cells hold display texts such as "Local
    // (-L)".
    shown.sshForwards = forwards;
    // The data, not the label: it is empty for "As in Preferences" in whatever language the label
    // is.
    shown.terminal.fontFamily = terminalFontCombo->currentData().toString();
    // A box at 5 leaves the size unset; one at 12 stores 12.
    if (terminalFontSizeSpin->value() != kFontSizeAsPreferences)
        shown.terminal.fontSize = terminalFontSizeSpin->value();
    shown.terminal.colorScheme = colorSchemeCombo->currentData().toString();
    // Compared with -1 rather than tested for zero, so a chosen scrollback of 0 is stored as 0.
    if (scrollbackSpin->value() != kScrollbackAsPreferences)
        shown.terminal.scrollbackLines = scrollbackSpin->value();
    shown.sessionLog.enabled = sessionLogCheck->isChecked();
    shown.sessionLog.fileTemplate = sessionLogEdit->text().trimmed();
    return shown;
}

// Expects result to hold the profile's own values already and overwrites just what was edited. For
// example, a keep-alive of 100000 is shown as 86400, the box's maximum; both readings then give
// 86400 and result keeps its 100000.
void SessionEditorDialog::takeSshSessionFields(domain::SessionProfile &result) const
{
    const domain::SessionProfile now = sshSessionFieldsShown();
    const domain::SessionProfile &was = shownSsh;
    takeIfChanged(result.sshX11Forwarding, now.sshX11Forwarding, was.sshX11Forwarding);
    takeIfChanged(result.sshAgentForwarding, now.sshAgentForwarding, was.sshAgentForwarding);
    takeIfChanged(result.sshCompression, now.sshCompression, was.sshCompression);
    takeIfChanged(result.sshServerAliveInterval, now.sshServerAliveInterval,
                  was.sshServerAliveInterval);
    takeIfChanged(result.sshRemoteCommand, now.sshRemoteCommand, was.sshRemoteCommand);
    takeIfChanged(result.sshOptions, now.sshOptions, was.sshOptions);
    takeIfChanged(result.sshForwards, now.sshForwards, was.sshForwards);
    takeIfChanged(result.tunnel.enabled, now.tunnel.enabled, was.tunnel.enabled);
    // Both sides are optional: emptying the field of a stored password is a change too and removes
    // the password from result.
    takeIfChanged(result.tunnel.jumpPassword, now.tunnel.jumpPassword, was.tunnel.jumpPassword);
    // Host, user and port are one unit in this field, so they change together or not at all.
    // Untouched, all three stay as the profile had them, although the field may show them folded
    // into one text.
    if (now.tunnel.jumpHost != was.tunnel.jumpHost) {
        // The field shows each hop complete: the jump user and port are in it now.
        result.tunnel.jumpHost = now.tunnel.jumpHost;
        // Left in place, the old user would be folded into new hops that name none. With "gate",
        // "alice" and 2222 the field shows "alice@gate:2222"; after the user appends ",inner", the
        // next display would otherwise give "inner" that user and port as well.
        result.tunnel.jumpUsername.clear();
        result.tunnel.jumpPort = 22;
    }
    takeIfChanged(result.terminal.fontFamily, now.terminal.fontFamily, was.terminal.fontFamily);
    takeIfChanged(result.terminal.fontSize, now.terminal.fontSize, was.terminal.fontSize);
    takeIfChanged(result.terminal.colorScheme, now.terminal.colorScheme, was.terminal.colorScheme);
    takeIfChanged(result.terminal.scrollbackLines, now.terminal.scrollbackLines,
                  was.terminal.scrollbackLines);
    takeIfChanged(result.sessionLog.enabled, now.sessionLog.enabled, was.sessionLog.enabled);
    takeIfChanged(result.sessionLog.fileTemplate, now.sessionLog.fileTemplate,
                  was.sessionLog.fileTemplate);
}

// Rebuilds the table from scratch, so that row n shows forwards[n]; editing and removing rely on
// this match. Whatever changes the list has to call it afterwards.
void SessionEditorDialog::refreshForwardsTable()
{
    // Built once, on the first call. A type that is not among the keys is shown as its own text
    // instead of an empty cell.
    static const QHash<QString, QString> typeNames = {
        {QStringLiteral("local"), QStringLiteral("Local (-L)")},
        {QStringLiteral("remote"), QStringLiteral("Remote (-R)")},
        {QStringLiteral("dynamic"), QStringLiteral("Dynamic (-D)")},
    };
    forwardsTable->setRowCount(0);
    for (const domain::SshPortForward &forward : std::as_const(forwards)) {
        const int row = forwardsTable->rowCount();
        forwardsTable->insertRow(row);
        // A dynamic forward has no fixed destination: the SOCKS client names one for each
        // connection. Its host cell says so and its port cell stays empty.
        const bool dynamic = forward.type == QLatin1String("dynamic");
        const QStringList cells = {
            typeNames.value(forward.type, forward.type),
            forward.bindAddress,
            QString::number(forward.bindPort),
            dynamic ? tr("(SOCKS)") : forward.host,
            dynamic ? QString() : QString::number(forward.port),
        };
        for (int column = 0; column < cells.size(); ++column)
            forwardsTable->setItem(row, column, new QTableWidgetItem(cells.at(column)));
    }
    forwardsTable->resizeColumnsToContents();
    // The forwards are part of what decides about Ok, so a changed list is judged at once.
    updateSshProblems();
}

void SessionEditorDialog::onAddForward()
{
    // A negative row stands for a new forward.
    editForward(-1);
}

void SessionEditorDialog::onEditForward()
{
    // currentRow() is -1 when no row is current, which editForward() would take for a new forward;
    // the button is enabled just while a row is selected.
    editForward(forwardsTable->currentRow());
}

// Adds a forward for a negative row and edits the one at row otherwise. It returns while the
// dialog is still open; the list changes when the dialog is accepted and stays as it is on cancel.
void SessionEditorDialog::editForward(int row)
{
    if (row >= forwards.size())
        return;
    auto *dialog = new PortForwardDialog(this);
    dialog->setObjectName(QStringLiteral("portForwardDialog"));
    // The dialog frees itself once closed. Qt defers that deletion to the event loop, so the
    // accepted handler can still read the forward from it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (row >= 0)
        dialog->setForward(forwards.at(row));
    // The row is checked again because the dialog does not block this code: the list may have
    // become shorter since it was opened, and the index would then point past its end.
    connect(dialog, &QDialog::accepted, this, [this, dialog, row] {
        if (row < 0)
            forwards << dialog->forward();
        else if (row < forwards.size())
            forwards[row] = dialog->forward();
        refreshForwardsTable();
    });
    // Modal to the editor, but without a nested event loop as exec() would run.
    dialog->open();
}

void SessionEditorDialog::onRemoveForward()
{
    const int row = forwardsTable->currentRow();
    // Without a current row the index is -1, which removeAt() must not be given.
    if (row < 0 || row >= forwards.size())
        return;
    forwards.removeAt(row);
    refreshForwardsTable();
}

// Works out all problems anew from the widgets and the forwards list, so it can be called at any
// time and in any order. The timer, the option checker, the jump host and remote command fields
// and refreshForwardsTable() all lead here.
void SessionEditorDialog::updateSshProblems()
{
    // The connections made in buildSshTabs() can fire before the Ok button exists.
    if (!okButton)
        return;
    // This run does what the timer was waiting to do, so a second one would be redundant.
    optionCheckTimer->stop();

    QStringList network;
    if (sshJumpCheck->isChecked()) {
        // Starts from default settings with just the text of the field, because that text already
        // names the user and port of its hops.
        domain::SessionTunnelSettings tunnel;
        tunnel.enabled = true;
        tunnel.jumpHost = sshJumpHostsEdit->text().trimmed();
        QString error;
        if (tunnel.jumpHost.isEmpty())
            network << tr("Name at least one jump host, or switch jump hosts off.");
        else if (!ssh::jumpChain(tunnel, &error))
            network << sentence(error);
    }
    // Every forward is judged, not just the first bad one, so the user sees all that needs
    // changing in one go.
    for (const domain::SshPortForward &forward : std::as_const(forwards)) {
        const QString problem = ssh::forwardProblem(forward);
        if (!problem.isEmpty())
            network << sentence(
                tr("port forward %1: %2").arg(ssh::forwardDescription(forward), problem));
    }
    setProblem(networkProblemLabel, network.join(QLatin1Char('\n')));

    QStringList advanced;
    bool pending = false;
    // Carries nothing but the command. The option lines are judged one by one below, where the
    // message can quote the line concerned.
    domain::SessionProfile commandOnly;
    commandOnly.sshRemoteCommand = remoteCommandEdit->text();
    const QString commandProblem = ssh::sessionOptionsProblem(commandOnly);
    if (!commandProblem.isEmpty())
        advanced << sentence(commandProblem);
    QStringList toCheck;
    for (const QString &line : optionLines(sshOptionsEdit->toPlainText())) {
        QString error;
        // A line that cannot be parsed is reported right away, and ssh is not asked about it.
        const std::optional<ssh::SshOptionLine> option = ssh::parseSshOption(line, &error);
        if (!option) {
            advanced << error;
            continue;
        }
        // Three outcomes: no value means ssh has not answered for this option yet, an empty text
        // means it takes the option, and any other text is its complaint.
        const std::optional<QString> verdict = ssh::SshOptionChecker::verdict(option->argument());
        if (!verdict) {
            pending = true;
            toCheck << option->argument();
        } else if (!verdict->isEmpty()) {
            advanced << tr("ssh does not take \"%1\": %2").arg(line, *verdict);
        }
    }
    // Asks for the lines without a verdict only. The answer arrives through the checked signal,
    // which runs this method again.
    if (!toCheck.isEmpty())
        optionChecker->check(toCheck);
    // The waiting note goes into the same list as the real problems and so holds back Ok until ssh
    // has answered. Next to a real problem it is left out, since that blocks Ok already.
    if (pending && advanced.isEmpty())
        advanced << tr("Asking ssh about the options...");
    setProblem(sshOptionsProblemLabel, advanced.join(QLatin1Char('\n')));

    // The SSH page's problems count only while that page is in front; on the other page Ok stays
    // available, whatever the SSH fields hold.
    const bool sshChosen = pageStack->currentWidget() == sshPage;
    const bool blocked = !network.isEmpty() || !advanced.isEmpty();
    okButton->setEnabled(!sshChosen || !blocked);
    // The reason may stand on another tab than the one shown.
    okButton->setToolTip(sshChosen && blocked ? (network + advanced).join(QLatin1Char('\n'))
                                              : QString());
}
