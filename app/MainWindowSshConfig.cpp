// The "SSH config" folder of the sessions tree: hosts of the user's ssh configuration, opened
// by their alias alone so that ssh applies that configuration, and copied into the store on
// request. The folder cannot be edited; the tree-editing code leaves its items alone.
#include "app/MainWindow.h"

#include "app/SshConfigFolder.h"
#include "ssh/SshConfigHosts.h"

#include <QAction>
#include <QMenu>
#include <QTreeView>

namespace {

// The tab's profile: the alias alone, and the configuration's jump hosts when the connection to
// them can be shared (the configuration neither manages connections itself nor runs a proxy
// command of its own); without ssh -G's answer, the alias alone.
domain::SessionProfile aliasProfile(const QString &alias,
                                    const std::optional<ssh::SshResolvedHost> &resolved)
{
    domain::SessionProfile profile;
    profile.kind = domain::SessionKind::Ssh;
    profile.name = alias;
    profile.host = alias;
    profile.fromSshConfig = true;
    if (resolved && !resolved->proxyJump.isEmpty() && resolved->proxyCommand.isEmpty() &&
        resolved->controlMaster == QLatin1String("false")) {
        profile.tunnel.enabled = true;
        profile.tunnel.jumpHost = resolved->proxyJump;
    }
    return profile;
}

} // namespace

void MainWindow::addSshConfigFolder()
{
    if (sshConfigFolder)
        return;
    sshConfigFolder = new SshConfigFolder(ssh::userConfigPath(), ssh::sshHomeDirectory(), this);
    sshConfigFolder->showIn(sessionsModel, sessionsTree);
}

bool MainWindow::openSshConfigItem(const QModelIndex &index)
{
    if (!SshConfigFolder::isItem(index))
        return false;
    const QString alias = SshConfigFolder::aliasOf(index);
    if (!alias.isEmpty())
        openSshConfigAlias(alias);
    return true;
}

void MainWindow::openSshConfigAlias(const QString &alias)
{
    // The jump hosts of ssh -G's answer decide how the tab connects: it is waited for.
    sshConfigFolder->whenResolved(
        alias, this, [this, alias](const std::optional<ssh::SshResolvedHost> &resolved) {
            const domain::SessionProfile profile = aliasProfile(alias, resolved);
            if (openProfileTab(profile))
                recordRecentUnstored(RecentSessions::Origin::SshConfig, alias, profile);
        });
}

void MainWindow::showSshConfigContextMenu(const QModelIndex &index, const QPoint &pos)
{
    const QString alias = SshConfigFolder::aliasOf(index);
    QMenu menu(this);
    QAction *open = menu.addAction(tr("Open"));
    QAction *copy = menu.addAction(tr("Copy to my sessions"));
    open->setEnabled(!alias.isEmpty());
    // A copy is made from ssh -G's answer.
    copy->setEnabled(!alias.isEmpty() && sshConfigFolder->resolver()->result(alias));
    const QAction *chosen = menu.exec(sessionsTree->viewport()->mapToGlobal(pos));
    if (chosen == open)
        openSshConfigAlias(alias);
    else if (chosen == copy)
        copySshConfigHostToSessions(alias);
}

void MainWindow::copySshConfigHostToSessions(const QString &alias)
{
    const std::optional<ssh::SshResolvedHost> resolved = sshConfigFolder->resolver()->result(alias);
    if (!resolved)
        return;
    domain::SessionProfile profile = resolved->toProfile(alias);
    profile.id = createProfileId();
    profile.folderPath = domain::kRootFolderName;
    if (!repository.upsert(profile)) {
        postStatusMessage(tr("Unable to copy session"));
        return;
    }
    followStore();
    postStatusMessage(tr("Copied %1 to %2").arg(alias, domain::kRootFolderName));
}
