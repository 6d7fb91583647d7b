// The tab's SSH tunnel (ssh::SshTunnel): the worker is started on its socket once ssh listens.
#include "vnc/VncSessionWidget.h"

#include "ssh/SshTunnel.h"

#include <QLabel>

bool VncSessionWidget::tunnelRequested() const
{
    return profile.tunnel.enabled && !profile.tunnel.jumpHost.isEmpty();
}

void VncSessionWidget::setUpTunnel()
{
    tunnel = new ssh::SshTunnel(profile, this);
    connect(tunnel, &ssh::SshTunnel::message, this, &VncSessionWidget::log);
    connect(tunnel, &ssh::SshTunnel::ready, this, &VncSessionWidget::onTunnelReady);
    connect(tunnel, &ssh::SshTunnel::failed, this, &VncSessionWidget::onTunnelFailed);
}

void VncSessionWidget::startTunnel()
{
    tunnel->start();
    if (!tunnel->isStarting())
        return;
    targetLabel->setText(
        QStringLiteral("Target via SSH tunnel: %1:%2 through %3")
            .arg(profile.host, QString::number(profile.port), profile.tunnel.jumpHost));
    setStatusLine(QStringLiteral("Setting up the SSH tunnel..."));
    updateControls();
}

void VncSessionWidget::onTunnelReady(const QString &socketPath)
{
    log(QStringLiteral("SSH tunnel established for VNC session."));
    // libvncclient connects to a host that names an existing socket file as to that socket;
    // the port is then not used.
    startWorker(socketPath, profile.port);
}

void VncSessionWidget::onTunnelFailed(const QString &reason)
{
    log(reason);
    setStatusLine(reason);
    resetTargetLabel();
    updateControls();
}
