#pragma once

#include "domain/SessionProfile.h"

#include <QList>
#include <QObject>
#include <QString>

class QProcess;
class QTimer;

namespace ssh {

class AskpassChannel;

// Port forwards added to a running SSH session. A forward goes through a master of a control
// socket for the session's destination (ssh -O forward, and -O cancel to stop it): the one given
// with setControlPath, else the one the user's ssh configuration names for the destination where
// it runs (ssh -O check says so), else a master of this controller's own (ssh -N through the
// session's jump hosts, sharing the connection to the last one), started with the first forward
// and answering every later one without asking anything again. The stored
// passwords of the profile answer their prompts; other questions come through
// askpassChannel()'s questionAsked. The own master ends with this controller.
class ForwardController : public QObject
{
    Q_OBJECT

public:
    enum class State { Stopped, Starting, Running, Failed };
    Q_ENUM(State)

    explicit ForwardController(const domain::SessionProfile &profile, QObject *parent = nullptr);
    ~ForwardController() override;

    // The control socket of a master that already serves the session; empty: look for one.
    void setControlPath(const QString &path);
    // The socket forwards go through: the given one or the own master's; empty before the
    // first start and where the configuration's master serves.
    QString controlPath() const;
    // The configuration's master for the destination serves the forwards.
    bool usesConfiguredMaster() const { return route == Route::Configured; }
    // There from the start, so that dialogs can be attached before ssh asks anything.
    AskpassChannel *askpassChannel() const { return askpass; }
    const domain::SessionProfile &profile() const { return sessionProfile; }

    // A forward to control; -1 (with the reason) for one ssh cannot be given (forwardProblem)
    // or one that is there already.
    int addForward(const domain::SshPortForward &forward, QString *error = nullptr);
    int forwardCount() const { return int(entries.size()); }
    domain::SshPortForward forward(int index) const { return entries.at(index).forward; }
    State state(int index) const { return entries.at(index).state; }
    // ssh's words for a failure; empty otherwise.
    QString message(int index) const { return entries.at(index).message; }

    void startForward(int index);
    void stopForward(int index);
    // Forgets a stopped or failed forward.
    void removeForward(int index);

    // The arguments of the own master: the session's connection without its terminal, remote
    // command, X11 or agent forwarding and its own forwards (the terminal holds those).
    static QStringList masterArguments(const domain::SessionProfile &profile,
                                       const QString &controlPath, const QString &controlDirectory);

signals:
    void forwardChanged(int index);
    void forwardsChanged();

private:
    struct Entry {
        domain::SshPortForward forward;
        State state = State::Stopped;
        QString message;
        bool wanted = false; // to start once the master is there
    };

    enum class Route { Unknown, Probing, Configured, Own };

    void probeConfiguredMaster();
    bool ensureMaster(QString *error);
    void startWanted();
    void onMasterReady();
    void onMasterEnded();
    void runControlCommand(int index, const QString &command);
    void setState(int index, State state, const QString &message = QString());
    QString destination() const;

    domain::SessionProfile sessionProfile;
    QList<Entry> entries;
    QString givenControlPath;
    QString ownControlPath;
    QProcess *master = nullptr;
    QTimer *masterPoll = nullptr;
    bool masterReady = false;
    Route route = Route::Unknown;
    QByteArray masterOutput;
    AskpassChannel *askpass = nullptr;
};

} // namespace ssh
