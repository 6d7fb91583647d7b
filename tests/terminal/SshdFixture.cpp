/*
 * Runs a private sshd and prepares a client for it, with keys, configuration and logs of calls in
 * one temporary directory. start() makes the keys, then startOnFreePort() picks the port and waits
 * for the server's log to report it, writeClientConfig() puts that port into known_hosts and
 * writes the ssh wrapper, and canLogIn() proves the whole chain with one real login. A step that
 * fails returns false, and the later ones are then not run. Server output is drained from the
 * process into sshdLog, which the start-up checks and log() share.
 */
#include "SshdFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const int kPortAttempts = 5;
const int kStartTimeoutMs = 5000;
const int kToolTimeoutMs = 10000;

// sshd must not outlive the test process, even when that is killed by a time-out.
void stopWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// Runs stopWithParent() in the child between fork and exec; the setting survives the exec. Linux
// ties the signal to the thread that started the child, so start() belongs on a thread that lives
// as long as the server is needed.
class ServerProcess : public QProcess
{
public:
    ServerProcess()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        setChildProcessModifier(stopWithParent);
#endif
    }

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override
    {
        stopWithParent();
    }
#endif
};

// A port that was free a moment ago; sshd may still lose it to another test, so the caller retries.
quint16 freeLoopbackPort()
{
    // Port 0 lets the system choose. The probe's destructor closes the socket on return, which
    // frees the port for sshd; 0 as a result means that no port could be had.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

SshdFixture::SshdFixture() = default;

SshdFixture::~SshdFixture()
{
    if (!sshd)
        return;
    if (sshd->state() != QProcess::NotRunning) {
        // A polite request first, so that sshd can end in order; kill() is for one that has not
        // gone after 3 seconds.
        sshd->terminate();
        if (!sshd->waitForFinished(3000)) {
            sshd->kill();
            sshd->waitForFinished(1000);
        }
    }
    delete sshd;
}

QString SshdFixture::userName() const
{
    // Asks the account database by effective user id, which works without USER in the environment.
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString SshdFixture::clientBinDir() const
{
    return dir.filePath(QStringLiteral("bin"));
}

QStringList SshdFixture::firstClientArguments() const
{
    QFile file(dir.filePath(QStringLiteral("client-arguments")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The text "a\nb\n" splits into "a", "b" and an empty string; the last is not an argument and
    // is dropped.
    QStringList arguments = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    arguments.removeLast(); // after the final newline
    return arguments;
}

QString SshdFixture::log()
{
    // readAll() takes the output out of the process, so it is appended to what was read before.
    if (sshd)
        sshdLog += sshd->readAll();
    return QString::fromLocal8Bit(sshdLog);
}

bool SshdFixture::start()
{
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary directory");
        return false;
    }
    // Looked for in the sbin directories, as these are often not on a user's search path. sshd
    // wants to be started by an absolute path, which findExecutable() returns.
    const QString sshdProgram = QStandardPaths::findExecutable(
        QStringLiteral("sshd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    // Has to run before a fixture's clientBinDir() is put on the search path, or the wrapper is
    // found instead of the real client.
    const QString realSsh = QStandardPaths::findExecutable(QStringLiteral("ssh"));
    const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    if (sshdProgram.isEmpty() || realSsh.isEmpty() || keygen.isEmpty()) {
        error = QStringLiteral("sshd, ssh or ssh-keygen is not installed");
        return false;
    }
    for (const QString &key : {QStringLiteral("hostkey"), QStringLiteral("key")}) {
        if (!run(keygen,
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                  QStringLiteral("-N"), QString(), QStringLiteral("-f"), dir.filePath(key)}))
            return false;
    }
    QFile publicKey(dir.filePath(QStringLiteral("key.pub")));
    if (!publicKey.open(QIODevice::ReadOnly) ||
        !writeFile(QStringLiteral("authorized_keys"), QString::fromLocal8Bit(publicKey.readAll())))
        return false;
    if (!QDir().mkpath(dir.filePath(QStringLiteral("remote-home"))))
        return false;
    // sshd refuses to start without its privilege separation directory. Without the right to
    // make it, trying is all that can be done; sshd then says what is missing.
    if (!QFileInfo::exists(QStringLiteral("/run/sshd")) &&
        QDir().mkpath(QStringLiteral("/run/sshd")))
        QFile::setPermissions(QStringLiteral("/run/sshd"), QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ExeOwner | QFile::ReadGroup |
                                                               QFile::ExeGroup | QFile::ReadOther |
                                                               QFile::ExeOther);
    // The order matters: the client files contain the port that startOnFreePort() chose, and the
    // login needs both the server and those files.
    return startOnFreePort(sshdProgram) && writeClientConfig(realSsh) && canLogIn(realSsh);
}

// sshd may run and still refuse this account (a locked one, say): that is the machine, not a
// fault of the program under test.
bool SshdFixture::canLogIn(const QString &realSsh)
{
    // Calls the real client and not the wrapper, so this login does not count as the first call in
    // client-arguments. run() closes the input, at which the remote shell ends with status 0; a
    // refused login makes ssh exit with 255.
    if (run(realSsh,
            {QStringLiteral("-F"), dir.filePath(QStringLiteral("ssh_config")), QStringLiteral("-p"),
             QString::number(serverPort), QStringLiteral("--"), QStringLiteral("127.0.0.1")}))
        return true;
    // error still holds the message from run() here and becomes part of the new one.
    error = QStringLiteral("sshd refused the test login: %1\n%2").arg(error, log());
    return false;
}

bool SshdFixture::startOnFreePort(const QString &sshdProgram)
{
    const QString configPath = dir.filePath(QStringLiteral("sshd_config"));
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        serverPort = freeLoopbackPort();
        if (serverPort == 0) {
            error = QStringLiteral("no free loopback port");
            return false;
        }
        // The forced command keeps the login away from the account's real home directory and
        // its start-up files, and gives a prompt that the test can wait for.
        const QString config =
            QStringLiteral(R"(Port %1
ListenAddress 127.0.0.1
HostKey "%2"
PidFile "%3"
AuthorizedKeysFile "%4"
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
AllowTcpForwarding yes
PermitUserRC no
PrintMotd no
PrintLastLog no
ForceCommand exec env -i PATH=/usr/bin:/bin HOME='%5' TERM="$TERM" PS1='remote$ ' /bin/sh -i
)")
                .arg(QString::number(serverPort), dir.filePath(QStringLiteral("hostkey")),
                     dir.filePath(QStringLiteral("sshd.pid")),
                     dir.filePath(QStringLiteral("authorized_keys")),
                     dir.filePath(QStringLiteral("remote-home")));
        if (!writeFile(QStringLiteral("sshd_config"), config))
            return false;

        // An earlier attempt's process and log go first; otherwise its "Address already in use"
        // would be read as this attempt's. Deleting null in the first round does nothing.
        delete sshd;
        sshdLog.clear();
        sshd = new ServerProcess;
        sshd->setProcessChannelMode(QProcess::MergedChannels);
        // -D keeps sshd in the foreground, so QProcess watches the server itself, and -e sends its
        // log to standard error, which the merged channels bring into readAll().
        sshd->start(sshdProgram,
                    {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), configPath});
        QElapsedTimer elapsed;
        elapsed.start();
        // The log is collected before it is searched, because the message may arrive in parts. The
        // loop also ends when sshd exits, so a taken port does not cost the whole time-out.
        while (elapsed.elapsed() < kStartTimeoutMs && sshd->state() != QProcess::NotRunning) {
            sshd->waitForReadyRead(50);
            sshdLog += sshd->readAll();
            if (sshdLog.contains("Server listening on"))
                return true;
        }
        sshdLog += sshd->readAll();
        // Another port helps only when this one was taken; other failures end the attempts.
        if (!sshdLog.contains("Address already in use"))
            break;
    }
    error = QStringLiteral("sshd did not start: %1").arg(QString::fromLocal8Bit(sshdLog).trimmed());
    return false;
}

bool SshdFixture::writeClientConfig(const QString &realSsh)
{
    QFile hostKey(dir.filePath(QStringLiteral("hostkey.pub")));
    if (!hostKey.open(QIODevice::ReadOnly))
        return false;
    // Known under both loopback names, so that one can be the jump host of the other.
    const QString key = QString::fromLocal8Bit(hostKey.readAll());
    // The key text ends in a line break, which separates the two entries. ssh looks up a server on
    // a port other than 22 as [host]:port.
    const QString knownHost =
        QStringLiteral("[127.0.0.1]:%1 %2[localhost]:%1 %2").arg(QString::number(serverPort), key);
    const QString clientConfig = dir.filePath(QStringLiteral("ssh_config"));
    const QString config =
        QStringLiteral(R"(Host *
    IdentityFile "%1"
    IdentitiesOnly yes
    UserKnownHostsFile "%2"
    GlobalKnownHostsFile /dev/null
    StrictHostKeyChecking yes
    UpdateHostKeys no
    BatchMode yes
    ConnectTimeout 10
    LogLevel ERROR
)")
            .arg(dir.filePath(QStringLiteral("key")), dir.filePath(QStringLiteral("known_hosts")));
    // The first call is the program under test; later ones are ssh's own, for a jump host.
    const QString wrapper =
        QStringLiteral(R"(#!/bin/sh
[ -e '%1' ] || printf '%s\n' "$@" > '%1'
exec '%2' -F '%3' "$@"
)")
            .arg(dir.filePath(QStringLiteral("client-arguments")), realSsh, clientConfig);
    // mkpath() has to come before bin/ssh, since writeFile() makes no directories.
    return writeFile(QStringLiteral("known_hosts"), knownHost) &&
           writeFile(QStringLiteral("ssh_config"), config) && QDir().mkpath(clientBinDir()) &&
           writeFile(QStringLiteral("bin/ssh"), wrapper,
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool SshdFixture::writeFile(const QString &name, const QString &text,
                            QFile::Permissions permissions)
{
    const QByteArray contents = text.toLocal8Bit();
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(contents) != contents.size() || !file.setPermissions(permissions)) {
        error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

bool SshdFixture::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.closeWriteChannel(); // an interactive remote shell ends at once
    // Covers a program that could not start, ran longer than 10 seconds, crashed or returned
    // non-zero. One that is still running is killed when process is destroyed.
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = QStringLiteral("%1 failed: %2")
                    .arg(program, QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}
