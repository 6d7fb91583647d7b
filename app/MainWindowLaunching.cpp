#include "app/MainWindow.h"

#include "app/ProfileId.h"
#include "app/QuickConnect.h"
#include "editor/SessionEditorDialog.h"
#include "terminal/SshTerminalWidget.h"
#include "terminal/TerminalSetup.h"
#include "vnc/VncSessionWidget.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <qtermwidget.h>

#include <optional>

namespace {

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
    openProfileTab(makeProfileFromEndpoint(endpoint));
}

void MainWindow::onNewSshSession()
{
    openSessionEditor(domain::SessionKind::Ssh, QString(), domain::kRootFolderName);
}

void MainWindow::onNewVncSession()
{
    openSessionEditor(domain::SessionKind::Vnc, QString(), domain::kRootFolderName);
}

void MainWindow::onEditSelectedSession()
{
    const QTreeWidgetItem *item = sessionsTree->currentItem();
    if (!item) {
        postStatusMessage(tr("Select a session to edit"));
        return;
    }
    const QString id = item->data(0, SessionIdRole).toString();
    if (id.isEmpty()) {
        postStatusMessage(tr("Select a concrete session item"));
        return;
    }
    // The item may outlive its profile; then there is nothing to edit.
    const domain::SessionProfile *stored = findProfileById(id);
    if (!stored)
        return;
    openSessionEditor(stored->kind, id, QString());
}

void MainWindow::onStartLocalTerminal()
{
    if (!workspaceTabs)
        return;

    auto *terminal = new QTermWidget(0, workspaceTabs);
    TerminalSetup::applyCommonSettings(*terminal, chooseMonospaceUiFont());
    terminal->setShellProgram(qEnvironmentVariable("SHELL", QStringLiteral("/bin/bash")));
    terminal->setArgs({});
    // The title names the directory the shell starts in.
    terminal->setWorkingDirectory(QDir::homePath());
    terminal->startShellProgram();

    const QString title =
        QStringLiteral("%1. %2").arg(workspaceTabs->count() + 1).arg(QDir::homePath());
    const int index =
        workspaceTabs->addTab(terminal, style()->standardIcon(QStyle::SP_ComputerIcon), title);
    workspaceTabs->setCurrentIndex(index);
    rebuildWorkspaceStripTabs();
    terminal->setFocus();
}

void MainWindow::onSessionItemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (!item || openSshConfigItem(item))
        return;
    const QString id = item->data(0, SessionIdRole).toString();
    if (id.isEmpty())
        return;
    if (const domain::SessionProfile *profile = findProfileById(id))
        openProfileTab(*profile);
}

domain::SessionProfile MainWindow::makeProfileFromEndpoint(const QString &endpoint) const
{
    return ::makeProfileFromEndpoint(endpoint, createProfileId(), localUserName());
}

QString MainWindow::makeTabTitle(const domain::SessionProfile &profile) const
{
    return profile.kind == domain::SessionKind::Ssh ? QStringLiteral("SSH:%1").arg(profile.name)
                                                    : QStringLiteral("VNC:%1").arg(profile.name);
}

void MainWindow::openProfileTab(const domain::SessionProfile &profile)
{
    QWidget *page = nullptr;
    VncSessionWidget *vncTab = nullptr;
    if (profile.kind == domain::SessionKind::Ssh) {
        page = new SshTerminalWidget(profile, workspaceTabs);
    } else {
        vncTab = new VncSessionWidget(profile, workspaceTabs);
        connect(vncTab, &VncSessionWidget::statusMessage, this, &MainWindow::postStatusMessage);
        page = vncTab;
    }

    const QString title = makeTabTitle(profile);
    const int index = workspaceTabs->addTab(page, title);
    workspaceTabs->setCurrentIndex(index);
    if (auto *terminalPage = qobject_cast<SshTerminalWidget *>(page)) {
        // An ended session is marked in its title until it is reconnected.
        connect(terminalPage, &SshTerminalWidget::sessionStateChanged, this,
                [this, terminalPage, title](bool running) {
                    const int at = workspaceTabs->indexOf(terminalPage);
                    if (at < 0)
                        return;
                    workspaceTabs->setTabText(at, running ? title : tr("%1 (closed)").arg(title));
                    rebuildWorkspaceStripTabs();
                });
    }
    rebuildWorkspaceStripTabs();
    statusLabel->setText(tr("Active"));
    page->setFocus();
    // Opening a session means connecting it, as for a terminal.
    if (vncTab)
        vncTab->startConnection();
}

void MainWindow::openSessionEditor(domain::SessionKind kind, const QString &profileId,
                                   const QString &folderPath)
{
    SessionEditorDialog dialog(this);
    QString workingFolder = domain::kRootFolderName;

    if (profileId.isEmpty()) {
        dialog.setProfile(makeNewProfile(kind, createProfileId()));
    } else if (const domain::SessionProfile *stored = findProfileById(profileId)) {
        workingFolder = stored->folderPath.isEmpty() ? domain::kRootFolderName : stored->folderPath;
        dialog.setProfile(*stored);
    }

    if (dialog.exec() != QDialog::Accepted)
        return;

    domain::SessionProfile result = dialog.profile();
    if (result.id.isEmpty())
        result.id = createProfileId();
    if (result.name.isEmpty()) {
        result.name = QStringLiteral("%1-%2").arg(
            result.kind == domain::SessionKind::Ssh ? QStringLiteral("ssh") : QStringLiteral("vnc"),
            result.host);
    }

    QString targetFolder = folderPath.isEmpty() ? workingFolder : folderPath;
    if (targetFolder.isEmpty())
        targetFolder = domain::kRootFolderName;
    result.folderPath = targetFolder;

    if (!repository.ensureFolder(result.folderPath)) {
        postStatusMessage(tr("Unable to prepare session folder"));
        return;
    }
    if (!repository.upsert(result)) {
        postStatusMessage(tr("Unable to save session"));
        return;
    }
    knownFolderPaths.insert(result.folderPath);
    populateSessionsTree();
    openProfileTab(result);
}

const domain::SessionProfile *MainWindow::findProfileById(const QString &id) const
{
    return repository.findById(id);
}

QString MainWindow::createProfileId() const
{
    return makeUniqueProfileId(QDateTime::currentMSecsSinceEpoch(), [this](const QString &id) {
        return findProfileById(id) != nullptr;
    });
}
