#pragma once

#include "domain/SessionProfile.h"

#include <QObject>
#include <QProcess>
#include <QString>

class QWidget;

namespace ssh {

class AskpassChannel;
class ForwardSocketWatcher;
class GroupLeaderProcess;

// A VNC profile's SSH tunnel: ssh forwards a Unix socket in the user's private runtime
// directory to the VNC server through the profile's jump hosts. Only this user can reach or
// replace that socket, and ready() comes only once ssh itself listens on it. Through a jump host
// that terminals and other tunnels share a connection with, the forward is set up in that
// connection, and stop() cancels only this tunnel's forward there.
//
// ssh asks its questions (passwords, host keys) through dialogs over dialogParent; the stored
// jump host password is given without asking. The time the user takes to answer does not count
// against the wait for the forward.
class SshTunnel : public QObject
{
    Q_OBJECT

public:
    SshTunnel(const domain::SessionProfile &profile, QWidget *dialogParent);
    // Ends ssh like stop().
    ~SshTunnel() override;

    // Starts ssh for the profile (a tunnel still running is stopped first). Then either ready()
    // or failed() follows; failed() may come before start() returns.
    void start();
    // Ends ssh and removes what the forward left behind: its socket file, its forward in a
    // shared connection. Emits nothing.
    void stop();

    // Waiting for ssh to set the forward up.
    bool isStarting() const;
    // The socket forwarded from, from a successful start until stop(); empty otherwise.
    QString socketPath() const { return forwardSocket; }

signals:
    // Progress and ssh's own output, for the session log.
    void message(const QString &text);
    // ssh listens on socketPath and forwards it.
    void ready(const QString &socketPath);
    // The tunnel could not be set up, for the reason given; it has been stopped.
    void failed(const QString &reason);
    // After ready(): ssh has ended; the session through the socket ends on its own.
    void finished();

private:
    bool setUpAskpass();
    void fail(const QString &reason);
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void logOutput(const QByteArray &output);
    void removeSocket();
    void cancelSharedForward();

    const domain::SessionProfile profile;
    QWidget *const dialogParent;
    GroupLeaderProcess *process = nullptr;
    // Waits until ssh listens on the socket.
    ForwardSocketWatcher *watcher = nullptr;
    // Where ssh asks its questions; made at the first start.
    AskpassChannel *askpass = nullptr;
    // Questions of ssh that the user has not answered yet.
    int openQuestions = 0;
    QString forwardSocket;
    // The shared connection to the jump host that holds the forward (its ssh exits once the
    // forward is set up), with the forward's -L value; empty when the tunnel's ssh is its own.
    QString controlPath;
    QString forward;
};

} // namespace ssh
