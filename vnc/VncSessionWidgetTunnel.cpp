// The tab's SSH tunnel: ssh forwards a Unix socket in the user's private runtime directory to
// the VNC server through the jump host. Only this user can reach or replace that socket, and the
// worker is started only once ssh itself listens on it.
#include "vnc/VncSessionWidget.h"

#include "ssh/AskpassChannel.h"
#include "ssh/AskpassDialogs.h"
#include "ssh/ControlConnection.h"
#include "ssh/ForwardSocketWatcher.h"
#include "ssh/GroupLeaderProcess.h"
#include "ssh/JumpChain.h"
#include "ssh/ListeningSocket.h"
#include "ssh/RuntimeDirectory.h"
#include "ssh/SshCommandLine.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>

#include <algorithm>
#include <unistd.h>

namespace {

const int kTunnelStartTimeoutMs = 3000;
const int kTunnelStopTimeoutMs = 2000;
const int kTunnelKillTimeoutMs = 500;
// ssh sets the forward up only after logging in to the jump host.
const int kMinTunnelWaitSeconds = 5;

int tunnelWaitSeconds(const domain::SessionProfile &profile)
{
    return std::max(profile.vnc.connectTimeoutSeconds, kMinTunnelWaitSeconds);
}

} // namespace

bool VncSessionWidget::tunnelRequested() const
{
    return profile.tunnel.enabled && !profile.tunnel.jumpHost.isEmpty();
}

void VncSessionWidget::connectTunnelWatcher()
{
    connect(tunnelWatcher, &ssh::ForwardSocketWatcher::ready, this,
            &VncSessionWidget::onTunnelReady);
    connect(tunnelWatcher, &ssh::ForwardSocketWatcher::timedOut, this, [this] {
        onTunnelWaitFailed(QStringLiteral("SSH tunnel did not set up its forward within %1 s.")
                               .arg(tunnelWaitSeconds(this->profile)));
    });
}

bool VncSessionWidget::setUpTunnelAskpass()
{
    if (tunnelAskpass)
        return true;
    auto *channel = new ssh::AskpassChannel(this);
    QString reason;
    if (!channel->open(&reason)) {
        delete channel;
        log(QStringLiteral("The SSH tunnel cannot ask for passwords or host keys (%1).")
                .arg(reason));
        return false;
    }
    tunnelAskpass = channel;
    if (const std::optional<ssh::StoredPassword> jump = ssh::jumpHostPassword(profile.tunnel))
        channel->setStoredPasswords({*jump});
    // The user may take a while to answer: that time does not count against the tunnel.
    connect(channel, &ssh::AskpassChannel::questionAsked, this, [this] {
        if (++openTunnelQuestions == 1)
            tunnelWatcher->setDeadlineHeld(true);
    });
    const auto questionClosed = [this] {
        if (openTunnelQuestions > 0 && --openTunnelQuestions == 0)
            tunnelWatcher->setDeadlineHeld(false);
    };
    connect(channel, &ssh::AskpassChannel::questionAnswered, this, questionClosed);
    connect(channel, &ssh::AskpassChannel::questionWithdrawn, this, questionClosed);
    connect(channel, &ssh::AskpassChannel::storedPasswordGiven, this, [this] {
        log(QStringLiteral("SSH tunnel: the stored jump host password was given."));
    });
    // After the counting above, which must see a question before its dialog answers it.
    auto *dialogs = new ssh::AskpassDialogs(channel, this);
    dialogs->setTitle(
        QStringLiteral("SSH tunnel: %1")
            .arg(ssh::userAtHost(profile.tunnel.jumpUsername, profile.tunnel.jumpHost)));
    return true;
}

void VncSessionWidget::startTunnel()
{
    // A tunnel left over from a session that the server ended.
    stopTunnel();

    QString reason;
    const std::optional<QList<ssh::JumpHop>> hops = ssh::jumpChain(profile.tunnel, &reason);
    if (!hops) {
        log(QStringLiteral("SSH tunnel refused: %1.").arg(reason));
        return;
    }
    const QString directory = ssh::privateRuntimeDirectory(&reason);
    if (directory.isEmpty()) {
        log(QStringLiteral("No private directory for the SSH tunnel's socket (%1).").arg(reason));
        return;
    }
    const QString socketPath = ssh::uniqueSocketPath(directory, QStringLiteral("vnc-tunnel-"));
    if (socketPath.isEmpty()) {
        log(QStringLiteral("The SSH tunnel's socket cannot be made in %1: the path is too long "
                           "or holds a colon.")
                .arg(directory));
        return;
    }

    const ssh::Command command =
        ssh::tunnelCommand(profile, socketPath, ssh::controlPath(directory, *hops));
    // The shell would start, only to find no ssh.
    if (command.program != QLatin1String("ssh") &&
        QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty()) {
        log(QStringLiteral("Failed to start SSH tunnel for VNC."));
        return;
    }
    // What it runs (the shared connection's set-up, or waiting for it) ends with it.
    auto *process = new ssh::GroupLeaderProcess(this);
    tunnelProcess = process;
    tunnelSocketPath = socketPath;
    // Through the connection to the jump host that terminals and other tunnels share.
    tunnelControlPath = ssh::controlPath(directory, *hops);
    tunnelForward =
        command.arguments.value(command.arguments.lastIndexOf(QStringLiteral("-L")) + 1);
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    // Without a terminal, ssh can ask only through the askpass helper.
    if (setUpTunnelAskpass()) {
        tunnelAskpass->beginConnect();
        openTunnelQuestions = 0;
        process->setProcessEnvironment(
            tunnelAskpass->environment(QProcessEnvironment::systemEnvironment()));
    }
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { logTunnelOutput(process->readAllStandardError()); });
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { logTunnelOutput(process->readAllStandardOutput()); });
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(kTunnelStartTimeoutMs)) {
        log(QStringLiteral("Failed to start SSH tunnel for VNC."));
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        tunnelProcess = nullptr;
        tunnelSocketPath.clear();
        tunnelControlPath.clear();
        return;
    }
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &VncSessionWidget::onTunnelFinished);

    targetLabel->setText(
        QStringLiteral("Target via SSH tunnel: %1:%2 through %3")
            .arg(profile.host, QString::number(profile.port), profile.tunnel.jumpHost));
    log(QStringLiteral("Waiting for the SSH tunnel to set up its forward at %1...")
            .arg(socketPath));
    // A shared connection, not this ssh, listens on the socket.
    tunnelWatcher->start(socketPath, tunnelControlPath.isEmpty() ? process->processId() : 0,
                         tunnelWaitSeconds(profile) * 1000);
    setConnectedUi(false);
}

void VncSessionWidget::logTunnelOutput(const QByteArray &output)
{
    const QString text = QString::fromLocal8Bit(output).trimmed();
    if (!text.isEmpty())
        log(text);
}

void VncSessionWidget::onTunnelReady()
{
    log(QStringLiteral("SSH tunnel established for VNC session."));
    // libvncclient connects to a host that names an existing socket file as to that socket;
    // the port is then not used.
    startWorker(tunnelSocketPath, profile.port);
}

void VncSessionWidget::onTunnelWaitFailed(const QString &reason)
{
    log(reason);
    stopTunnel();
    resetTargetLabel();
    setConnectedUi(false);
}

void VncSessionWidget::onTunnelFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    const bool crashed = exitStatus != QProcess::NormalExit;
    // Handed to the shared connection: the watcher sees its socket.
    if (!tunnelControlPath.isEmpty() && !crashed && exitCode == 0)
        return;
    if (tunnelWatcher->isWaiting()) {
        tunnelWatcher->cancel();
        onTunnelWaitFailed(
            crashed ? QStringLiteral("SSH tunnel ended before its forward was set up.")
                    : QStringLiteral("SSH tunnel exited before its forward was set up (exit code "
                                     "%1).")
                          .arg(exitCode));
        return;
    }
    // The session through it ends on its own; the worker reports that.
    removeTunnelSocket();
    log(crashed ? QStringLiteral("SSH tunnel ended.")
                : QStringLiteral("SSH tunnel exited (exit code %1).").arg(exitCode));
}

void VncSessionWidget::stopTunnel()
{
    tunnelWatcher->cancel();
    // Questions of the ending ssh go nowhere; their dialogs close.
    if (tunnelAskpass)
        tunnelAskpass->beginConnect();
    openTunnelQuestions = 0;
    if (tunnelProcess) {
        // Ended on purpose: no "exited" line. Its last output still reaches the log.
        disconnect(tunnelProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                   nullptr);
        if (tunnelProcess->state() != QProcess::NotRunning) {
            tunnelProcess->terminateGroup();
            if (!tunnelProcess->waitForFinished(kTunnelStopTimeoutMs))
                tunnelProcess->killGroupAndWait(kTunnelKillTimeoutMs);
        }
        disconnect(tunnelProcess, nullptr, this, nullptr);
        tunnelProcess->deleteLater();
        tunnelProcess = nullptr;
    }
    removeTunnelSocket();
    cancelSharedForward();
    tunnelSocketPath.clear();
}

void VncSessionWidget::cancelSharedForward()
{
    if (tunnelControlPath.isEmpty())
        return;
    // The connection keeps serving others; only this tab's forward goes. Nothing waits for it,
    // and a connection that has ended meanwhile is no news.
    if (QFileInfo::exists(tunnelControlPath)) {
        QProcess cancel;
        cancel.setProgram(QStringLiteral("ssh"));
        cancel.setArguments(
            {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
             QStringLiteral("ControlPath=\"%1\"")
                 .arg(QString(tunnelControlPath).replace(QLatin1Char('%'), QStringLiteral("%%"))),
             QStringLiteral("-O"), QStringLiteral("cancel"), QStringLiteral("-L"), tunnelForward,
             QStringLiteral("--"), QStringLiteral("velmora-shared-connection")});
        cancel.setStandardInputFile(QProcess::nullDevice());
        cancel.setStandardOutputFile(QProcess::nullDevice());
        cancel.setStandardErrorFile(QProcess::nullDevice());
        cancel.startDetached();
    }
    tunnelControlPath.clear();
    tunnelForward.clear();
}

void VncSessionWidget::removeTunnelSocket()
{
    if (tunnelSocketPath.isEmpty())
        return;
    // ssh leaves its listening socket's file behind. The name is this tab's own, in a directory
    // only this user can write.
    if (ssh::isOwnSocketFile(tunnelSocketPath))
        ::unlink(QFile::encodeName(tunnelSocketPath).constData());
}
