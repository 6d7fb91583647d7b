/*
 * Installs a public key on a session's host by running ssh-copy-id in the background. Starting a
 * copy checks the profile and the key, readies the askpass channel with the stored passwords and
 * launches the process; the call returns before the copy is done, and the outcome arrives later
 * through the finished signal. The process pointer doubles as the busy flag, set while a copy runs
 * and cleared before its outcome is reported, so one object copies one key at a time.
 */
#include "ssh/KeyCopier.h"

#include "ssh/AskpassChannel.h"
#include "ssh/ControlConnection.h"
#include "ssh/JumpChain.h"
#include "ssh/SshCommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace ssh {

namespace {

// Long enough for a person to answer a password or host-key question.
const int kCopyTimeoutMs = 300000;

} // namespace

KeyCopier::KeyCopier(QObject *parent) : QObject(parent) {}

KeyCopier::~KeyCopier()
{
    // Disconnecting first keeps the kill from calling onFinished() on an object being destroyed;
    // the wait, at most one second, lets the killed process be reaped.
    if (process) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
    }
}

QString KeyCopier::problem(const domain::SessionProfile &profile)
{
    if (profile.kind != domain::SessionKind::Ssh)
        return tr("Keys are copied to SSH sessions only");
    if (profile.host.trimmed().isEmpty())
        return tr("The session has no host");
    const QString refusal = destinationProblem(profile);
    if (!refusal.isEmpty())
        return refusal;
    // ssh-copy-id gives ssh the destination without "--" before it.
    if (profile.host.startsWith(QLatin1Char('-')) ||
        profile.auth.username.startsWith(QLatin1Char('-')))
        return tr("A user or host name that begins with \"-\" is refused");
    return QString();
}

QStringList KeyCopier::arguments(const domain::SessionProfile &profile,
                                 const QString &publicKeyPath, const QString &controlDirectory)
{
    if (!problem(profile).isEmpty())
        return {};
    QStringList args{QStringLiteral("-i"), publicKeyPath};
    // Such a host goes by its name alone: the profile's port, user and jump hosts are not passed,
    // which leaves them to the ssh configuration.
    if (profile.fromSshConfig)
        return args << QStringLiteral("--") << profile.host;
    args << QStringLiteral("-p") << QString::number(profile.port);
    const std::optional<QList<JumpHop>> hops = jumpChain(profile.tunnel);
    if (hops && !hops->isEmpty()) {
        // With an empty path there is no socket to share and ssh makes the jumps itself through
        // ProxyJump; otherwise the command built for that socket carries the connection.
        const QString shared = controlPath(controlDirectory, *hops);
        args << QStringLiteral("-o")
             << (shared.isEmpty()
                     ? QStringLiteral("ProxyJump=") + jumpArgument(*hops)
                     : QStringLiteral("ProxyCommand=") + sharedProxyCommand(shared, *hops));
    }
    return args << QStringLiteral("--") << userAtHost(profile.auth.username, profile.host);
}

bool KeyCopier::start(const domain::SessionProfile &profile, const QString &publicKeyPath,
                      QString *error)
{
    auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (process)
        return refuse(tr("A key is being copied"));
    const QString why = problem(profile);
    if (!why.isEmpty())
        return refuse(why);
    const QFileInfo key(publicKeyPath);
    if (!key.isFile() || !key.fileName().endsWith(QLatin1String(".pub")))
        return refuse(tr("%1 is no public key file (.pub)").arg(publicKeyPath));

    // ssh-copy-id keeps its scratch files in ~/.ssh, which a new account may not have yet.
    const QString sshDirectory = QDir::homePath() + QStringLiteral("/.ssh");
    if (!QFileInfo(sshDirectory).isDir() &&
        (!QDir().mkpath(sshDirectory) ||
         !QFile::setPermissions(sshDirectory,
                                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)))
        return refuse(tr("%1 cannot be made").arg(sshDirectory));

    if (!askpass)
        askpass = new AskpassChannel(this);
    QString reason;
    if (!askpass->open(&reason))
        return refuse(tr("ssh's questions cannot be asked here: %1").arg(reason));
    QList<StoredPassword> stored;
    if (profile.auth.password)
        stored << StoredPassword{loginUser(profile.auth.username), profile.host,
                                 *profile.auth.password};
    if (const std::optional<StoredPassword> jump = jumpHostPassword(profile.tunnel))
        stored << *jump;
    askpass->setStoredPasswords(stored);
    askpass->beginConnect();

    process = new QProcess(this);
    // ssh writes its complaints to standard error; merged in, they become part of the message
    // onFinished() reports.
    process->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the chosen key: ssh-copy-id would otherwise copy every key of a running agent.
    environment.remove(QStringLiteral("SSH_AUTH_SOCK"));
    process->setProcessEnvironment(askpass->environment(environment));
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus status) {
                onFinished(exitCode, status != QProcess::NormalExit);
            });
    // QProcess sends no finished signal for a program that failed to start, so that case is
    // reported from here. Other errors are passed over, since a crash brings finished as well.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart)
            onFinished(-1, true);
    });
    // The time runs from the start of the copy, not from the last answer. With process as its
    // context the timer goes when that object is deleted, and the kill comes back through finished
    // as a crash.
    QTimer::singleShot(kCopyTimeoutMs, process, [this] {
        if (process)
            process->kill();
    });
    process->start(QStringLiteral("ssh-copy-id"),
                   arguments(profile, key.absoluteFilePath(), controlDirectory()));
    // Standard input ends at once, so the script cannot sit waiting for typed input there;
    // questions go through the askpass channel.
    process->closeWriteChannel();
    return true;
}

void KeyCopier::onFinished(int exitCode, bool crashed)
{
    if (!process)
        return;
    QProcess *done = process;
    // Because this comes before the signals below, a slot on finished may call start() again at
    // once; done still holds the old process, whose deletion is deferred as one of its own signals
    // is running.
    process = nullptr;
    const QString output = QString::fromLocal8Bit(done->readAll()).trimmed();
    const bool started = done->error() != QProcess::FailedToStart;
    done->deleteLater();
    askpass->beginConnect();
    // Tested ahead of crashed, because a failed start is passed in with crashed true as well.
    if (!started) {
        emit finished(false, tr("ssh-copy-id could not be started; is openssh-client installed?"));
        return;
    }
    if (crashed) {
        emit finished(false, tr("ssh-copy-id was stopped"));
        return;
    }
    emit finished(exitCode == 0, output.isEmpty()
                                     ? tr("ssh-copy-id ended with exit code %1").arg(exitCode)
                                     : output);
}

} // namespace ssh
