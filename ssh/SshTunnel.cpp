#include "ssh/SshTunnel.h"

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
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <unistd.h>

namespace ssh {

namespace {

const int kStartTimeoutMs = 3000;
const int kStopTimeoutMs = 2000;
const int kKillTimeoutMs = 500;
// ssh sets the forward up only after logging in to the jump host.
const int kMinWaitSeconds = 5;

int waitSeconds(const domain::SessionProfile &profile)
{
    return std::max(profile.vnc.connectTimeoutSeconds, kMinWaitSeconds);
}

} // namespace

SshTunnel::SshTunnel(const domain::SessionProfile &profile, QWidget *dialogParent)
    : QObject(dialogParent)
    , profile(profile)
    , dialogParent(dialogParent)
    , watcher(new ForwardSocketWatcher(this))
{
    connect(watcher, &ForwardSocketWatcher::ready, this, [this] { emit ready(forwardSocket); });
    connect(watcher, &ForwardSocketWatcher::timedOut, this, [this] {
        fail(QStringLiteral("SSH tunnel did not set up its forward within %1 s.")
                 .arg(waitSeconds(this->profile)));
    });
}

SshTunnel::~SshTunnel()
{
    stop();
}

bool SshTunnel::isStarting() const
{
    return watcher->isWaiting();
}

bool SshTunnel::setUpAskpass()
{
    if (askpass)
        return true;
    auto *channel = new AskpassChannel(this);
    QString reason;
    if (!channel->open(&reason)) {
        delete channel;
        emit message(QStringLiteral("The SSH tunnel cannot ask for passwords or host keys (%1).")
                         .arg(reason));
        return false;
    }
    askpass = channel;
    if (const std::optional<StoredPassword> jump = jumpHostPassword(profile.tunnel))
        channel->setStoredPasswords({*jump});
    // The user may take a while to answer: that time does not count against the tunnel.
    connect(channel, &AskpassChannel::questionAsked, this, [this] {
        if (++openQuestions == 1)
            watcher->setDeadlineHeld(true);
    });
    const auto questionClosed = [this] {
        if (openQuestions > 0 && --openQuestions == 0)
            watcher->setDeadlineHeld(false);
    };
    connect(channel, &AskpassChannel::questionAnswered, this, questionClosed);
    connect(channel, &AskpassChannel::questionWithdrawn, this, questionClosed);
    connect(channel, &AskpassChannel::storedPasswordGiven, this, [this] {
        emit message(QStringLiteral("SSH tunnel: the stored jump host password was given."));
    });
    // After the counting above, which must see a question before its dialog answers it.
    auto *dialogs = new AskpassDialogs(channel, dialogParent);
    dialogs->setTitle(QStringLiteral("SSH tunnel: %1")
                          .arg(userAtHost(profile.tunnel.jumpUsername, profile.tunnel.jumpHost)));
    return true;
}

void SshTunnel::start()
{
    // A tunnel left over from a session that the server ended.
    stop();

    QString reason;
    const std::optional<QList<JumpHop>> hops = jumpChain(profile.tunnel, &reason);
    if (!hops) {
        fail(QStringLiteral("SSH tunnel refused: %1.").arg(reason));
        return;
    }
    const QString directory = privateRuntimeDirectory(&reason);
    if (directory.isEmpty()) {
        fail(QStringLiteral("No private directory for the SSH tunnel's socket (%1).").arg(reason));
        return;
    }
    const QString socketPath = uniqueSocketPath(directory, QStringLiteral("vnc-tunnel-"));
    if (socketPath.isEmpty()) {
        fail(QStringLiteral("The SSH tunnel's socket cannot be made in %1: the path is too long "
                            "or holds a colon.")
                 .arg(directory));
        return;
    }

    // Through the connection to the jump host that terminals and other tunnels share.
    const QString sharedConnection = ssh::controlPath(directory, *hops);
    const Command command = tunnelCommand(profile, socketPath, sharedConnection);
    // The shell would start, only to find no ssh.
    if (command.program != QLatin1String("ssh") &&
        QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty()) {
        fail(QStringLiteral("Failed to start SSH tunnel for VNC."));
        return;
    }
    // What it runs (the shared connection's set-up, or waiting for it) ends with it.
    process = new GroupLeaderProcess(this);
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    // Without a terminal, ssh can ask only through the askpass helper.
    if (setUpAskpass()) {
        askpass->beginConnect();
        openQuestions = 0;
        process->setProcessEnvironment(
            askpass->environment(QProcessEnvironment::systemEnvironment()));
    }
    GroupLeaderProcess *started = process;
    connect(started, &QProcess::readyReadStandardError, this,
            [this, started] { logOutput(started->readAllStandardError()); });
    connect(started, &QProcess::readyReadStandardOutput, this,
            [this, started] { logOutput(started->readAllStandardOutput()); });
    started->start(QIODevice::ReadWrite);
    if (!started->waitForStarted(kStartTimeoutMs)) {
        disconnect(started, nullptr, this, nullptr);
        started->deleteLater();
        process = nullptr;
        fail(QStringLiteral("Failed to start SSH tunnel for VNC."));
        return;
    }
    forwardSocket = socketPath;
    controlPath = sharedConnection;
    forward = command.forward;
    connect(started, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &SshTunnel::onProcessFinished);

    emit message(QStringLiteral("Waiting for the SSH tunnel to set up its forward at %1...")
                     .arg(socketPath));
    // A shared connection, not this ssh, listens on the socket.
    watcher->start(socketPath, controlPath.isEmpty() ? started->processId() : 0,
                   waitSeconds(profile) * 1000);
}

void SshTunnel::fail(const QString &reason)
{
    stop();
    emit failed(reason);
}

void SshTunnel::logOutput(const QByteArray &output)
{
    const QString text = QString::fromLocal8Bit(output).trimmed();
    if (!text.isEmpty())
        emit message(text);
}

void SshTunnel::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    const bool crashed = exitStatus != QProcess::NormalExit;
    // Handed to the shared connection: the watcher sees its socket.
    if (!controlPath.isEmpty() && !crashed && exitCode == 0)
        return;
    if (watcher->isWaiting()) {
        watcher->cancel();
        fail(crashed ? QStringLiteral("SSH tunnel ended before its forward was set up.")
                     : QStringLiteral("SSH tunnel exited before its forward was set up (exit "
                                      "code %1).")
                           .arg(exitCode));
        return;
    }
    // The session through it ends on its own; the worker reports that.
    removeSocket();
    emit message(crashed ? QStringLiteral("SSH tunnel ended.")
                         : QStringLiteral("SSH tunnel exited (exit code %1).").arg(exitCode));
    emit finished();
}

void SshTunnel::stop()
{
    watcher->cancel();
    // Questions of the ending ssh go nowhere; their dialogs close.
    if (askpass)
        askpass->beginConnect();
    openQuestions = 0;
    if (process) {
        // Ended on purpose: no "exited" line. Its last output still reaches the log.
        disconnect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                   nullptr);
        if (process->state() != QProcess::NotRunning) {
            process->terminateGroup();
            if (!process->waitForFinished(kStopTimeoutMs))
                process->killGroupAndWait(kKillTimeoutMs);
        }
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        process = nullptr;
    }
    removeSocket();
    cancelSharedForward();
    forwardSocket.clear();
}

void SshTunnel::cancelSharedForward()
{
    if (controlPath.isEmpty())
        return;
    // The connection keeps serving others; only this tunnel's forward goes. Nothing waits for
    // it, and a connection that has ended meanwhile is no news.
    if (QFileInfo::exists(controlPath)) {
        QProcess cancel;
        cancel.setProgram(QStringLiteral("ssh"));
        cancel.setArguments(
            {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
             QStringLiteral("ControlPath=\"%1\"")
                 .arg(QString(controlPath).replace(QLatin1Char('%'), QStringLiteral("%%"))),
             QStringLiteral("-O"), QStringLiteral("cancel"), QStringLiteral("-L"), forward,
             QStringLiteral("--"), QStringLiteral("velmora-shared-connection")});
        cancel.setStandardInputFile(QProcess::nullDevice());
        cancel.setStandardOutputFile(QProcess::nullDevice());
        cancel.setStandardErrorFile(QProcess::nullDevice());
        cancel.startDetached();
    }
    controlPath.clear();
    forward.clear();
}

void SshTunnel::removeSocket()
{
    if (forwardSocket.isEmpty())
        return;
    // ssh leaves its listening socket's file behind. The name is this tunnel's own, in a
    // directory only this user can write.
    if (isOwnSocketFile(forwardSocket))
        ::unlink(QFile::encodeName(forwardSocket).constData());
}

} // namespace ssh
