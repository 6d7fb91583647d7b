/*
 * Runs port forwards by sending ssh -O forward and -O cancel to the control socket of a master
 * connection. Starting a forward marks its entry as wanted, then settles which master serves it:
 * the one named by setControlPath, one the ssh configuration leads to, or one started here. When
 * that master is usable, startWanted sends the commands, and their exit codes set the entries'
 * states. Everything runs asynchronously, so route, masterReady and the wanted marks carry the
 * work from one callback to the next. When a master started here ends, its running and starting
 * entries fail and the route is forgotten.
 */
#include "ssh/ForwardController.h"

#include "ssh/AskpassChannel.h"
#include "ssh/ControlConnection.h"
#include "ssh/GroupLeaderProcess.h"
#include "ssh/ListeningSocket.h"
#include "ssh/RuntimeDirectory.h"
#include "ssh/SshCommandLine.h"
#include "ssh/SshSessionOptions.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

namespace ssh {

namespace {

// The master announces nothing when it is up, so its socket file is looked for at this interval.
const int kMasterPollMs = 100;
// A person may be typing a password or answering a host key question meanwhile.
const int kMasterStartTimeoutMs = kControlLockWaitSeconds * 1000;
// ssh -O talks to a master on this machine only.
const int kControlCommandTimeoutMs = 15000;

// ssh expands "%" tokens in ControlPath, so a literal "%" is doubled: /run/a%b becomes
// ControlPath="/run/a%%b". The quotes keep a path with spaces in one piece.
QString controlPathArgument(const QString &path)
{
    return QStringLiteral("ControlPath=\"%1\"")
        .arg(QString(path).replace(QLatin1Char('%'), QStringLiteral("%%")));
}

// Condenses ssh's output into one line for an entry's message. Blank output gives an empty string,
// which callers replace with a text of their own.
QString lastLines(const QByteArray &output)
{
    QStringList lines = QString::fromLocal8Bit(output).trimmed().split(QLatin1Char('\n'));
    // Five lines a to e leave mid(2), so the result is "c d e"; the end is where ssh says why it
    // gave up.
    if (lines.size() > 3)
        lines = lines.mid(lines.size() - 3);
    return lines.join(QLatin1Char(' ')).trimmed();
}

// How ssh reaches the session's destination, without the terminal, the remote command, X11 or
// agent forwarding and the session's own forwards (its terminal holds those); from the options
// to "--" and the destination.
QStringList connectionArguments(const domain::SessionProfile &profile,
                                const QString &controlDirectory)
{
    // Changes are made to a copy; the controller's profile stays as the session has it.
    domain::SessionProfile connection = profile;
    connection.sshForwards.clear();
    connection.sshRemoteCommand.clear();
    connection.sshX11Forwarding = false;
    connection.sshAgentForwarding = false;
    QStringList args = terminalArguments(connection, controlDirectory);
    // Without a remote command or a shell there is nothing that needs a terminal.
    args.removeAll(QStringLiteral("-tt"));
    return args;
}

} // namespace

// No process starts here; the first startForward does that. The askpass channel is a child and is
// deleted with the controller.
ForwardController::ForwardController(const domain::SessionProfile &profile, QObject *parent)
    : QObject(parent), sessionProfile(profile), askpass(new AskpassChannel(this))
{}

// Blocks for up to about two seconds: one for the group to end after terminateGroup, one more
// after the kill.
ForwardController::~ForwardController()
{
    if (auto *process = qobject_cast<GroupLeaderProcess *>(master)) {
        // Disconnected first, so that the end of the process does not call onMasterEnded on an
        // object being destroyed.
        process->disconnect(this);
        process->terminateGroup();
        if (!process->waitForFinished(1000))
            process->killGroupAndWait(1000);
    }
}

// With a path given, ensureMaster starts no process and startForward skips the probe. An empty
// path returns to the controller's own choice.
void ForwardController::setControlPath(const QString &path)
{
    givenControlPath = path;
}

QString ForwardController::controlPath() const
{
    return givenControlPath.isEmpty() ? ownControlPath : givenControlPath;
}

// The command line of a master that carries no session of its own. ControlPersist=no keeps ssh
// from going to the background, so the end of the process is the end of the connection.
// ExitOnForwardFailure=no keeps one failing forward from ending it for the others. Empty when the
// profile yields no connection arguments.
QStringList ForwardController::masterArguments(const domain::SessionProfile &profile,
                                               const QString &controlPath,
                                               const QString &controlDirectory)
{
    const QStringList args = connectionArguments(profile, controlDirectory);
    if (args.isEmpty())
        return {};
    // Given first: ssh keeps the first value of an option, so the user's configuration cannot
    // turn this into a client of another master.
    return QStringList{QStringLiteral("-N"), QStringLiteral("-n"),
                       QStringLiteral("-o"), QStringLiteral("ControlMaster=yes"),
                       QStringLiteral("-o"), controlPathArgument(controlPath),
                       QStringLiteral("-o"), QStringLiteral("ControlPersist=no"),
                       QStringLiteral("-o"), QStringLiteral("ExitOnForwardFailure=no")} +
           args;
}

// Returns the new entry's index, or -1 with the reason in error, which may be null. The entry is
// added as Stopped; startForward has to be called for it.
int ForwardController::addForward(const domain::SshPortForward &forward, QString *error)
{
    const QString problem = forwardProblem(forward);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return -1;
    }
    // Entries must stay distinct: runControlCommand finds its entry again by comparing forwards,
    // not by index.
    for (const Entry &entry : std::as_const(entries)) {
        if (entry.forward == forward) {
            if (error)
                *error = tr("%1 is in the list already").arg(forwardDescription(forward));
            return -1;
        }
    }
    entries.append(Entry{forward, State::Stopped, QString(), false});
    emit forwardsChanged();
    return int(entries.size()) - 1;
}

// A running or starting entry is left alone and has to be stopped first. Removing one moves the
// later entries down by one, so indexes held elsewhere go stale.
void ForwardController::removeForward(int index)
{
    if (index < 0 || index >= entries.size())
        return;
    const State state = entries.at(index).state;
    if (state == State::Running || state == State::Starting)
        return;
    entries.removeAt(index);
    emit forwardsChanged();
}

// Returning does not mean the forward runs: the entry goes to Starting here, and to Running or
// Failed when a later callback reports the outcome.
void ForwardController::startForward(int index)
{
    if (index < 0 || index >= entries.size())
        return;
    Entry &entry = entries[index];
    if (entry.state == State::Running || entry.state == State::Starting)
        return;
    // Set before any of the paths below, because startWanted picks up marked entries whichever
    // callback calls it.
    entry.wanted = true;
    setState(index, State::Starting);
    if (route == Route::Unknown && givenControlPath.isEmpty()) {
        probeConfiguredMaster();
        return;
    }
    // The probe under way ends in a callback that serves this entry too.
    if (route == Route::Probing)
        return;
    if (route != Route::Configured) {
        QString error;
        if (!ensureMaster(&error)) {
            entries[index].wanted = false;
            setState(index, State::Failed, error);
            return;
        }
    }
    // If the own master is still logging in, nothing is sent yet; onMasterReady calls startWanted
    // later.
    if (masterReady || route == Route::Configured)
        startWanted();
}

// Asks with ssh -O check whether the session's own way of connecting already leads to a running
// master. Exit code 0 selects Route::Configured; another code, a timeout or a failure to start
// selects Route::Own.
void ForwardController::probeConfiguredMaster()
{
    route = Route::Probing;
    const QStringList connection = connectionArguments(sessionProfile, controlDirectory());
    auto *probe = new QProcess(this);
    probe->setProcessChannelMode(QProcess::MergedChannels);
    // The probe is the timer's context, so the kill is dropped if the probe is deleted earlier. A
    // killed probe finishes with CrashExit and counts as not found.
    QTimer::singleShot(kControlCommandTimeoutMs, probe, [probe] { probe->kill(); });
    auto done = [this, probe](bool found) {
        // Disconnected first, so that a further signal of the probe cannot run this a second time.
        probe->disconnect(this);
        probe->deleteLater();
        route = found ? Route::Configured : Route::Own;
        QString error;
        if (!found && !ensureMaster(&error)) {
            // Several forwards may have been started during the probe; they fail together with the
            // same reason.
            for (int i = 0; i < entries.size(); ++i) {
                if (entries.at(i).wanted) {
                    entries[i].wanted = false;
                    setState(i, State::Failed, error);
                }
            }
            return;
        }
        // With an own master the commands have to wait for its socket, and onMasterReady sends
        // them.
        if (found)
            startWanted();
    };
    connect(probe, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [done](int exitCode, QProcess::ExitStatus status) {
                done(status == QProcess::NormalExit && exitCode == 0);
            });
    // QProcess emits no finished signal when the program could not be started; other errors are
    // left to the finished handler.
    connect(probe, &QProcess::errorOccurred, this, [done](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart)
            done(false);
    });
    if (connection.isEmpty()) {
        // Deferred to the event loop, so that startForward has returned before the outcome is
        // reported.
        QTimer::singleShot(0, probe, [done] { done(false); });
        return;
    }
    probe->start(QStringLiteral("ssh"),
                 QStringList{QStringLiteral("-O"), QStringLiteral("check")} + connection);
    probe->closeWriteChannel();
}

// The mark is cleared before the command goes out, so a second call cannot send it twice. From
// then on, Starting without the mark means that a command is under way.
void ForwardController::startWanted()
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).wanted) {
            entries[i].wanted = false;
            runControlCommand(i, QStringLiteral("forward"));
        }
    }
}

// A running entry stays Running until the cancel command reports back. One whose forward command
// is already under way is left alone.
void ForwardController::stopForward(int index)
{
    if (index < 0 || index >= entries.size())
        return;
    Entry &entry = entries[index];
    if (entry.state == State::Starting && entry.wanted) {
        // Still waiting for the master: it is simply not asked for.
        entry.wanted = false;
        setState(index, State::Stopped);
        return;
    }
    if (entry.state != State::Running)
        return;
    runControlCommand(index, QStringLiteral("cancel"));
}

// True means that a master is usable or on its way, not that it is ready; masterReady tells the
// two apart. On false, error holds the reason, so it must not be null.
bool ForwardController::ensureMaster(QString *error)
{
    if (!givenControlPath.isEmpty()) {
        masterReady = true;
        return true;
    }
    // A master still logging in counts as well, so forwards started close together share one
    // connection.
    if (master)
        return true;
    const QString problem = destinationProblem(sessionProfile);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    QString reason;
    const QString directory = privateRuntimeDirectory(&reason);
    if (directory.isEmpty()) {
        *error = tr("No private runtime directory: %1").arg(reason);
        return false;
    }
    ownControlPath = uniqueSocketPath(directory, QStringLiteral("fw-"));
    const QStringList args = masterArguments(sessionProfile, ownControlPath, directory);
    if (ownControlPath.isEmpty() || args.isEmpty()) {
        *error = tr("The session's connection cannot be shared here");
        return false;
    }
    if (!askpass->open(&reason)) {
        *error = tr("ssh's questions cannot be asked here: %1").arg(reason);
        return false;
    }
    QList<StoredPassword> stored;
    // Bound to the login name and host, so that it answers that password prompt and no other.
    if (sessionProfile.auth.password)
        stored << StoredPassword{loginUser(sessionProfile.auth.username), sessionProfile.host,
                                 *sessionProfile.auth.password};
    if (const std::optional<StoredPassword> jump = jumpHostPassword(sessionProfile.tunnel))
        stored << *jump;
    askpass->setStoredPasswords(stored);
    // Must come before environment() below: it makes the new token that the environment carries to
    // the askpass helper.
    askpass->beginConnect();

    auto *process = new GroupLeaderProcess(this);
    master = process;
    masterReady = false;
    masterOutput.clear();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setProcessEnvironment(askpass->environment(QProcessEnvironment::systemEnvironment()));
    connect(process, &QProcess::readyRead, this, [this] {
        masterOutput += master->readAll();
        // Keeps a long-lived master's output bounded: 17000 bytes are cut to the last 8192, enough
        // for the closing lines that lastLines reads.
        if (masterOutput.size() > 16384)
            masterOutput = masterOutput.right(8192);
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &ForwardController::onMasterEnded);
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart)
            onMasterEnded();
    });
    // A child of the process, so it is deleted along with it.
    masterPoll = new QTimer(process);
    masterPoll->setInterval(kMasterPollMs);
    const QDeadlineTimer deadline(kMasterStartTimeoutMs);
    connect(masterPoll, &QTimer::timeout, this, [this, deadline] {
        // ssh creates the socket after logging in, so its presence shows that the connection is
        // up.
        if (isOwnSocketFile(ownControlPath)) {
            masterPoll->stop();
            onMasterReady();
        } else if (deadline.hasExpired()) {
            masterPoll->stop();
            // Added to the output so that onMasterEnded, which runs once the killed process has
            // finished, shows it as the reason.
            masterOutput += tr("No connection within %1 s").arg(kControlLockWaitSeconds).toUtf8();
            qobject_cast<GroupLeaderProcess *>(master)->killGroup();
        }
    });
    process->start(QStringLiteral("ssh"), args);
    process->closeWriteChannel();
    masterPoll->start();
    return true;
}

void ForwardController::onMasterReady()
{
    masterReady = true;
    startWanted();
}

// Reached both when ssh exits and when it could not be started.
void ForwardController::onMasterEnded()
{
    if (!master)
        return;
    masterOutput += master->readAll();
    const QString why = lastLines(masterOutput);
    // The handlers use master, which is null from here on, so none of them may run again.
    master->disconnect(this);
    master->deleteLater();
    master = nullptr;
    masterPoll = nullptr;
    masterReady = false;
    ownControlPath.clear();
    // The next start probes again, since a configured master may be running by then.
    route = Route::Unknown;
    for (int i = 0; i < entries.size(); ++i) {
        const State state = entries.at(i).state;
        if (state == State::Running || state == State::Starting) {
            entries[i].wanted = false;
            setState(i, State::Failed,
                     why.isEmpty() ? tr("The connection ended")
                                   : tr("The connection ended: %1").arg(why));
        }
    }
}

// Sends "forward" or "cancel" for one entry and sets its state when ssh exits. The forward is
// copied, because the index may no longer fit by then.
void ForwardController::runControlCommand(int index, const QString &command)
{
    const domain::SshPortForward forward = entries.at(index).forward;
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    if (route == Route::Configured && givenControlPath.isEmpty()) {
        // The configuration names the socket, from the destination as the session reaches it.
        process->start(QStringLiteral("ssh"),
                       QStringList{QStringLiteral("-O"), command} + forwardArguments(forward) +
                           connectionArguments(sessionProfile, controlDirectory()));
    } else {
        // No configuration: the socket is named exactly, and nothing but the master is reached.
        process->start(
            QStringLiteral("ssh"),
            QStringList{QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                        controlPathArgument(controlPath()), QStringLiteral("-O"), command} +
                forwardArguments(forward) + QStringList{QStringLiteral("--"), destination()});
    }
    process->closeWriteChannel();
    QTimer::singleShot(kControlCommandTimeoutMs, process, [process] { process->kill(); });
    const bool starting = command == QLatin1String("forward");
    auto done = [this, process, forward, starting](int exitCode, bool crashed) {
        const QString output = lastLines(process->readAll());
        process->disconnect(this);
        process->deleteLater();
        // The list may have changed meanwhile.
        int at = -1;
        // With A, B and C listed and a command sent for C at index 2, removing A meanwhile puts C
        // at index 1, where this finds it. If the entry is gone, the result is dropped.
        for (int i = 0; i < entries.size(); ++i)
            at = entries.at(i).forward == forward ? i : at;
        if (at < 0)
            return;
        // A failed start ends in Failed, but a failed cancel goes back to Running with ssh's
        // message.
        if (!crashed && exitCode == 0)
            setState(at, starting ? State::Running : State::Stopped);
        else if (starting)
            setState(at, State::Failed, output.isEmpty() ? tr("ssh refused the forward") : output);
        else
            setState(at, State::Running, output.isEmpty() ? tr("ssh could not stop it") : output);
    };
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [done](int exitCode, QProcess::ExitStatus status) {
                done(exitCode, status != QProcess::NormalExit);
            });
    connect(process, &QProcess::errorOccurred, this, [done](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart)
            done(-1, true);
    });
}

void ForwardController::setState(int index, State state, const QString &message)
{
    Entry &entry = entries[index];
    // Compares the message too: Running to Running with a new message, as after a failed cancel,
    // is still announced.
    if (entry.state == state && entry.message == message)
        return;
    entry.state = state;
    entry.message = message;
    emit forwardChanged(index);
}

// For a profile from the ssh configuration the host stands alone, without the profile's user name.
QString ForwardController::destination() const
{
    return sessionProfile.fromSshConfig
               ? sessionProfile.host
               : userAtHost(sessionProfile.auth.username, sessionProfile.host);
}

} // namespace ssh
