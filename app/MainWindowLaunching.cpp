/*
 * Turns quick connect text, tree items and editor results into session profiles, and profiles into
 * tabs. Single profiles go through openProfileTab, which checks the destination, builds the SSH or
 * VNC page and ties its SessionTab to the tab strip and the connected count; local shells and
 * grids build their pages themselves but register them in the same way. The editor path waits for
 * the keyring, runs the dialog, saves through saveEditedProfile and only then opens or renames
 * tabs. A page must have its SessionTab and be in workspaceTabs before setTabTitle can title it.
 */
#include "app/MainWindow.h"

#include "app/AppSettings.h"
#include "app/ProfileId.h"
#include "app/QuickConnect.h"
#include "app/SessionTab.h"
#include "app/SessionsModel.h"
#include "app/SessionsProxyModel.h"
#include "app/SshConfigFolder.h"
#include "app/TerminalGridTab.h"
#include "app/ToolsMenus.h"
#include "domain/SessionProfileJson.h"
#include "editor/SessionEditorDialog.h"
#include "ssh/SshCommandLine.h"
#include "terminal/SshTerminalWidget.h"
#include "terminal/TerminalSetup.h"
#include "vnc/VncSessionWidget.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>

#include <algorithm>

#include <qtermwidget.h>

#include <optional>

namespace {

// In milliseconds, as QStatusBar::showMessage takes it; the message then clears by itself.
constexpr int kStatusMessageTimeout = 2500;

QString localUserName()
{
    return qEnvironmentVariable("USER");
}

QFont chooseMonospaceUiFont()
{
    return TerminalSetup::chooseMonospaceFont(TerminalSetup::localShellFontFamilies());
}

domain::SessionProfile makeNewProfile(domain::SessionKind kind, const QString &id)
{
    domain::SessionProfile profile;
    profile.id = id;
    profile.kind = kind;
    // The usual default ports: 22 for SSH, 5900 for VNC.
    profile.port = kind == domain::SessionKind::Ssh ? 22 : 5900;
    profile.auth.username = localUserName();
    profile.auth.password.reset();
    profile.auth.privateKeyPath.reset();
    profile.tunnel.enabled = false;
    profile.tunnel.jumpPort = 22;
    return profile;
}

} // namespace

void MainWindow::postStatusMessage(const QString &text)
{
    statusBar()->showMessage(text, kStatusMessageTimeout);
}

void MainWindow::onQuickConnect()
{
    const QString endpoint = quickConnectEdit->text().trimmed();
    if (endpoint.isEmpty()) {
        postStatusMessage(tr("Quick connect field is empty"));
        return;
    }
    QString error;
    const domain::SessionProfile profile = makeProfileFromEndpoint(endpoint, &error);
    // The error text alone tells failure; the returned profile is not used when it is set.
    if (!error.isEmpty()) {
        postStatusMessage(tr("Cannot connect to \"%1\": %2").arg(endpoint, error));
        return;
    }
    // Only an endpoint that got a tab is recorded: openProfileTab returns false when it refuses
    // the destination.
    if (openProfileTab(profile))
        recordRecentUnstored(RecentSessions::Origin::QuickConnect, endpoint, profile);
}

void MainWindow::onNewSshSession()
{
    // An empty id asks the editor for a new profile; the folder given here is where it will be
    // stored.
    openSessionEditor(domain::SessionKind::Ssh, QString(), domain::kRootFolderName);
}

void MainWindow::onNewVncSession()
{
    openSessionEditor(domain::SessionKind::Vnc, QString(), domain::kRootFolderName);
}

void MainWindow::onEditSelectedSession()
{
    const QModelIndex index = sessionsTree->currentIndex();
    if (!index.isValid()) {
        postStatusMessage(tr("Select a session to edit"));
        return;
    }
    const QString id = index.data(SessionIdRole).toString();
    if (id.isEmpty()) {
        // An item without a session id may be a folder. Only one below the top level and outside
        // the SSH config items can be renamed; anything else gets the hint.
        if (index.parent().isValid() && !SshConfigFolder::isItem(index) && isFolderItem(index))
            askAndRenameFolder(index);
        else
            postStatusMessage(tr("Select a session or a folder"));
        return;
    }
    // The item may outlive its profile; then there is nothing to edit.
    const domain::SessionProfile *stored = findProfileById(id);
    if (!stored)
        return;
    // The empty folder path makes the editor keep the profile in the folder it is stored in.
    openSessionEditor(stored->kind, id, QString());
}

void MainWindow::onStartLocalTerminal()
{
    if (!workspaceTabs)
        return;

    // The 0 keeps QTermWidget from starting a shell in its constructor. Program, arguments and
    // working directory must be set before startShellProgram, or the shell would start without
    // them.
    auto *terminal = new QTermWidget(0, workspaceTabs);
    TerminalSetup::applyCommonSettings(*terminal, chooseMonospaceUiFont());
    applyTerminalAppearance(terminal);
    terminal->setShellProgram(qEnvironmentVariable("SHELL", QStringLiteral("/bin/bash")));
    terminal->setArgs({});
    // The title names the directory the shell starts in.
    terminal->setWorkingDirectory(QDir::homePath());
    terminal->startShellProgram();
    SessionTab *tab = SessionTab::forLocalTerminal(terminal, terminalAppearance());
    connect(tab, &SessionTab::stateChanged, this, &MainWindow::updateConnectedStatus);

    // The count is taken before the tab is added: with one page present, the new title starts with
    // "2. ".
    const QString title =
        QStringLiteral("%1. %2").arg(workspaceTabs->count() + 1).arg(QDir::homePath());
    const int index =
        workspaceTabs->addTab(terminal, style()->standardIcon(QStyle::SP_ComputerIcon), QString());
    setTabTitle(terminal, title);
    workspaceTabs->setCurrentIndex(index);
    rebuildWorkspaceStripTabs();
    updateConnectedStatus();
    terminal->setFocus();
}

void MainWindow::onSessionItemDoubleClicked(const QModelIndex &index)
{
    // Items from the SSH config come first: once openSshConfigItem has taken the index, the lookup
    // by session id is skipped.
    if (!index.isValid() || openSshConfigItem(index))
        return;
    const QString id = index.data(SessionIdRole).toString();
    if (id.isEmpty())
        return;
    if (const domain::SessionProfile *profile = findProfileById(id))
        openProfileTab(*profile);
}

domain::SessionProfile MainWindow::makeProfileFromEndpoint(const QString &endpoint,
                                                           QString *error) const
{
    // The leading colons pick the free function; without them the name would resolve to this
    // member. The error is passed through for the caller to read.
    return ::makeProfileFromEndpoint(endpoint, createProfileId(), localUserName(), error);
}

QString MainWindow::makeTabTitle(const domain::SessionProfile &profile) const
{
    return profile.kind == domain::SessionKind::Ssh ? QStringLiteral("SSH:%1").arg(profile.name)
                                                    : QStringLiteral("VNC:%1").arg(profile.name);
}

QList<SshTerminalWidget *> MainWindow::runningSshSessions() const
{
    QList<SshTerminalWidget *> sessions;
    // Goes by the type of each page. Without a tab widget the loop does not run and the list is
    // empty.
    for (int i = 1; workspaceTabs && i < workspaceTabs->count(); ++i) {
        if (auto *session = qobject_cast<SshTerminalWidget *>(workspaceTabs->widget(i)))
            sessions << session;
    }
    return sessions;
}

bool MainWindow::openProfileTab(const domain::SessionProfile &profile)
{
    // What ssh would read otherwise than the profile means it opens no tab, whichever way the
    // profile came.
    const QString problem = ssh::destinationProblem(profile);
    // Checked before any widget exists, so a refusal leaves nothing to undo. The message names the
    // host when the profile has no name.
    if (!problem.isEmpty()) {
        postStatusMessage(tr("Cannot connect to \"%1\": %2")
                              .arg(profile.name.isEmpty() ? profile.host : profile.name, problem));
        return false;
    }
    QWidget *page = nullptr;
    VncSessionWidget *vncTab = nullptr;
    SessionTab *tab = nullptr;
    if (profile.kind == domain::SessionKind::Ssh) {
        auto *sshTab = new SshTerminalWidget(ToolsMenus::forNewSession(profile), workspaceTabs);
        sshTab->setAppearance(terminalAppearance());
        page = sshTab;
        tab = SessionTab::forSsh(sshTab, profile.id);
    } else {
        vncTab = new VncSessionWidget(profile, workspaceTabs);
        page = vncTab;
        tab = SessionTab::forVnc(vncTab, profile.id);
        // A quick connect profile is not in the store, so its tab is told false here.
        vncTab->setProfileStored(findProfileById(profile.id) != nullptr);
        connect(vncTab, &VncSessionWidget::statusMessage, this, &MainWindow::postStatusMessage);
        // Whether the session log shows is the user's choice for every VNC tab, not a profile's.
        vncTab->setDetailsShown(QSettings(appSettingsPath(), QSettings::IniFormat)
                                    .value(QStringLiteral("vnc/showDetails"), false)
                                    .toBool());
        // Connected after the saved value was applied, so restoring it does not write it back. A
        // change in one tab is what the next VNC tab opens with.
        connect(vncTab, &VncSessionWidget::detailsShownChanged, this, [](bool shown) {
            QSettings(appSettingsPath(), QSettings::IniFormat)
                .setValue(QStringLiteral("vnc/showDetails"), shown);
        });
        // What the tab learnt at login goes into the stored profile as it is now.
        const auto storeChange = [this](const QString &id, const auto &change) {
            // Looked up by id at each signal, because the profile may have been edited or deleted
            // since the tab opened. A missing one is left alone, as upsert would otherwise put it
            // back. The change is made on a copy, since the store hands out its profile as const.
            const domain::SessionProfile *stored = findProfileById(id);
            if (!stored)
                return;
            domain::SessionProfile updated = *stored;
            change(updated);
            if (!repository.upsert(updated))
                postStatusMessage(tr("Unable to save session"));
        };
        connect(vncTab, &VncSessionWidget::credentialsRemembered, this,
                [storeChange](const QString &id, const QString &user, const QString &password) {
                    storeChange(id, [&](domain::SessionProfile &updated) {
                        updated.auth.password = password;
                        // The user name goes to the field in use: the VNC one if it is filled,
                        // otherwise the general one. With vnc.username empty and user "ann",
                        // auth.username becomes "ann"; an empty user changes neither.
                        QString &userField = updated.vnc.username.isEmpty() ? updated.auth.username
                                                                            : updated.vnc.username;
                        if (!user.isEmpty())
                            userField = user;
                    });
                });
        connect(vncTab, &VncSessionWidget::certificateTrusted, this,
                [storeChange](const QString &id, const QString &certificate) {
                    storeChange(id, [&](domain::SessionProfile &updated) {
                        updated.vnc.trustedCertificate = certificate;
                    });
                });
    }
    const int index = workspaceTabs->addTab(page, QString());
    setTabTitle(page, makeTabTitle(profile));
    workspaceTabs->setCurrentIndex(index);
    // The count follows the session, and an ended session is marked in its title until it is
    // reconnected.
    connect(tab, &SessionTab::stateChanged, this, [this, tab] {
        // The index is looked up at each change, because tabs opened or closed meanwhile can shift
        // it.
        workspaceTabs->setTabText(workspaceTabs->indexOf(tab->page()), tab->title());
        rebuildWorkspaceStripTabs();
        updateConnectedStatus();
    });
    rebuildWorkspaceStripTabs();
    updateConnectedStatus();
    recordRecentSession(profile);
    page->setFocus();
    // Opening a session means connecting it, as for a terminal.
    if (vncTab)
        vncTab->startConnection();
    return true;
}

QStringList MainWindow::selectedSessionIds() const
{
    // In the order the tree shows them, not the order they were picked in.
    const auto rowPath = [](QModelIndex index) {
        // Row numbers from the top level down to the item, prepended because the walk goes
        // upwards. The second child of the first top-level item gives 0, 1, which sorts after its
        // parent's 0 and before the next top-level item's 1.
        QList<int> rows;
        for (; index.isValid(); index = index.parent())
            rows.prepend(index.row());
        return rows;
    };
    QList<QPair<QList<int>, QString>> shown;
    // Folders have no session id and drop out here, so selecting a folder does not add the
    // sessions in it.
    for (const QModelIndex &index : sessionsTree->selectionModel()->selectedRows()) {
        const QString id = index.data(SessionIdRole).toString();
        if (!id.isEmpty())
            shown.append({rowPath(index), id});
    }
    // Pairs compare by their first part, the row path, and lists compare element by element, which
    // gives the order from top to bottom.
    std::sort(shown.begin(), shown.end());
    QStringList ids;
    for (const auto &entry : std::as_const(shown))
        ids << entry.second;
    return ids;
}

void MainWindow::openGridFor(const QModelIndex &index)
{
    QList<domain::SessionProfile> profiles;
    QString title;
    // On a session the whole selection counts; on a folder or an empty spot, the sessions come
    // from the folder that folderPathForItem names.
    if (index.isValid() && !isFolderItem(index)) {
        for (const QString &id : selectedSessionIds()) {
            const domain::SessionProfile *profile = findProfileById(id);
            // VNC sessions and ids without a stored profile are left out, and the title counts
            // only what remains.
            if (profile && profile->kind == domain::SessionKind::Ssh)
                profiles << *profile;
        }
        title = tr("Grid: %1 sessions").arg(profiles.size());
    } else {
        const QString folder = folderPathForItem(index);
        profiles = TerminalGridTab::sshProfilesIn(repository.loadAll(), folder,
                                                  sessionsProxy->sessionOrder());
        // Only the last part of the path is shown: "Work/Servers/Web" gives "Grid: Web".
        title = tr("Grid: %1").arg(folder.section(QLatin1Char('/'), -1));
    }
    if (profiles.isEmpty()) {
        postStatusMessage(tr("No SSH sessions to open in a grid"));
        return;
    }

    auto *grid = new TerminalGridTab(profiles, workspaceTabs);
    SessionTab *tab = SessionTab::of(grid);
    tab->setTerminalAppearance(terminalAppearance());
    connect(tab, &SessionTab::stateChanged, this, [this, tab] {
        workspaceTabs->setTabText(workspaceTabs->indexOf(tab->page()), tab->title());
        rebuildWorkspaceStripTabs();
        updateConnectedStatus();
    });
    const int tabIndex =
        workspaceTabs->addTab(grid, style()->standardIcon(QStyle::SP_DriveNetIcon), QString());
    setTabTitle(grid, title);
    workspaceTabs->setCurrentIndex(tabIndex);
    rebuildWorkspaceStripTabs();
    updateConnectedStatus();
    if (!grid->panes().isEmpty())
        grid->panes().first()->setFocus();
    // Both %1 take the limit and %2 the number asked for. Were the limit 4, six profiles would
    // read "Opened the first 4 of 6 SSH sessions: a grid holds at most 4".
    if (grid->leftOutCount() > 0)
        postStatusMessage(tr("Opened the first %1 of %2 SSH sessions: a grid holds at most %1")
                              .arg(TerminalGridTab::kMaxPanes)
                              .arg(profiles.size()));
}

void MainWindow::setTabTitle(QWidget *page, const QString &title)
{
    // The plain title is kept in the SessionTab and the shown text read back from it, so that the
    // stateChanged handlers, which set title() again, keep the name while adding any mark for the
    // state. The page must already be a tab, or indexOf finds no index to set.
    SessionTab *tab = SessionTab::of(page);
    if (!tab)
        return;
    tab->setBaseTitle(title);
    workspaceTabs->setTabText(workspaceTabs->indexOf(page), tab->title());
}

void MainWindow::retitleProfileTabs(const domain::SessionProfile &profile)
{
    // Several tabs may run the same profile, so the loop goes through them all and the strip is
    // rebuilt once at the end.
    bool changed = false;
    for (int i = 1; i < workspaceTabs->count(); ++i) {
        const SessionTab *tab = SessionTab::of(workspaceTabs->widget(i));
        if (tab && tab->profileId() == profile.id) {
            setTabTitle(workspaceTabs->widget(i), makeTabTitle(profile));
            changed = true;
        }
    }
    if (changed)
        rebuildWorkspaceStripTabs();
}

// Blocks the caller but not the window's event loop, and returns whether the passwords are known.
// False means the user cancelled first, and the caller should then give up.
bool MainWindow::waitForPasswords()
{
    if (repository.passwordsKnown())
        return true;
    // Bounded by the keyring's own bounds, after which it counts as out of reach.
    QProgressDialog waiting(tr("Waiting for the desktop keyring..."), tr("Cancel"), 0, 0, this);
    waiting.setWindowTitle(tr("Velmora"));
    waiting.setMinimumDuration(0);
    // Closes the dialog as soon as the passwords arrive. The answer is then read from the
    // repository, not from the dialog's result.
    connect(&repository, &domain::SessionRepository::passwordsArrived, &waiting,
            &QProgressDialog::accept);
    waiting.exec();
    return repository.passwordsKnown();
}

void MainWindow::openSessionEditor(domain::SessionKind kind, const QString &profileId,
                                   const QString &folderPath)
{
    // A new profile has no password to lose; a stored one is shown with the keyring's.
    if (!profileId.isEmpty() && !waitForPasswords())
        return;
    SessionEditorDialog dialog(this);
    dialog.setColorSchemes(QTermWidget::availableColorSchemes());
    if (!repository.passwordsPersistent())
        dialog.setPasswordStorageHint(tr("Not saved: no keyring available"));
    QString workingFolder = domain::kRootFolderName;
    // What the file held when the editor opened: a save over a file changed since then asks.
    QByteArray baseDigest;
    // The stored profile and what the editor makes of it untouched, to tell an OK without a
    // change: the editor fills some fields on its own (the VNC user name of an SSH profile).
    std::optional<domain::SessionProfile> storedCopy;
    domain::SessionProfile asShown;

    if (profileId.isEmpty()) {
        dialog.setProfile(makeNewProfile(kind, createProfileId()));
    } else if (const domain::SessionProfile *stored = findProfileById(profileId)) {
        workingFolder = stored->folderPath.isEmpty() ? domain::kRootFolderName : stored->folderPath;
        baseDigest = repository.fileDigest(profileId);
        // A copy, not the pointer: while the dialog runs, a VNC tab's login can still upsert this
        // profile.
        storedCopy = *stored;
        dialog.setProfile(*stored);
        asShown = dialog.profile();
    }

    if (dialog.exec() != QDialog::Accepted)
        return;

    domain::SessionProfile result = dialog.profile();
    // Nothing changed: the profile is stored as it was, so that its file keeps its bytes.
    const bool untouched = storedCopy &&
                           domain::profileToJson(result) == domain::profileToJson(asShown) &&
                           result.auth.password == asShown.auth.password;
    if (untouched)
        result = *storedCopy;
    if (result.id.isEmpty())
        result.id = createProfileId();
    // A nameless profile is named after its kind and host: SSH to "db1" becomes "ssh-db1".
    if (result.name.isEmpty()) {
        result.name = QStringLiteral("%1-%2").arg(
            result.kind == domain::SessionKind::Ssh ? QStringLiteral("ssh") : QStringLiteral("vnc"),
            result.host);
    }

    // The caller's folder wins, then the one the profile was stored in, then the root. This
    // replaces whatever folder the dialog returned.
    QString targetFolder = folderPath.isEmpty() ? workingFolder : folderPath;
    if (targetFolder.isEmpty())
        targetFolder = domain::kRootFolderName;
    result.folderPath = targetFolder;

    // The folder comes before the profile: if it cannot be prepared, nothing is saved.
    if (!repository.ensureFolder(result.folderPath)) {
        postStatusMessage(tr("Unable to prepare session folder"));
        return;
    }
    // The result can differ from what was edited: after a conflict it may be the version on disk
    // or a copy under a new id. What follows therefore uses the returned profile. An empty digest
    // goes with a new profile, which has no file yet.
    const std::optional<domain::SessionProfile> saved =
        saveEditedProfile(result, baseDigest, untouched);
    // Nothing was saved or taken over, and saveEditedProfile has dealt with any message, so open
    // tabs and the tree are left as they are.
    if (!saved)
        return;
    followStore();
    // An edit only saves: a tab already running the profile goes on, under its new name.
    if (profileId.isEmpty()) {
        openProfileTab(*saved);
    } else {
        retitleProfileTabs(*saved);
        refreshRecentSessions();
        postStatusMessage(tr("Saved %1").arg(saved->name));
    }
}

const domain::SessionProfile *MainWindow::findProfileById(const QString &id) const
{
    return repository.findById(id);
}

QString MainWindow::createProfileId() const
{
    // The current time is the starting value, and the callback answers true for an id the store
    // already holds, as can happen with two profiles made in the same millisecond.
    return makeUniqueProfileId(QDateTime::currentMSecsSinceEpoch(), [this](const QString &id) {
        return findProfileById(id) != nullptr;
    });
}
