#include "ssh/ControlConnection.h"

#include "ssh/ListeningSocket.h"
#include "ssh/RuntimeDirectory.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace ssh {

namespace {

const char kSocketPrefix[] = "cm-";
const char kLockPrefix[] = "lk-";

// Run by /bin/sh: $1 the seconds to wait for a lock, $2 the number of hops, then six words per
// hop (lock file, ControlPath option, ProxyCommand option or "", port or 0, key file or "",
// [user@]host), then the options of the last ssh. Each master is checked for, or built, under
// its lock; the lock's descriptor is closed for ssh, so that no master holds it. A failed ssh
// ends the script with ssh's exit code. The user's
// shell reads it inside single quotes: no quote, backslash, "!" or newline in it.
const char kSharedConnectionScriptTemplate[] =
    "w=$1; n=$2; shift 2; "
    "hop() { [ -z \"$key\" ] || set -- -i \"$key\" \"$@\"; "
    "[ \"$port\" = 0 ] || set -- -p \"$port\" \"$@\"; "
    "[ -z \"$pc\" ] || set -- -o \"$pc\" \"$@\"; ssh \"$@\"; }; "
    "while [ \"$n\" -gt 0 ]; do "
    "lock=$1 co=$2 pc=$3 port=$4 key=$5 dest=$6; shift 6; n=$((n - 1)); "
    "{ flock -n 9 || { echo \"Waiting for the shared connection to $dest...\" >&2; "
    "flock -w \"$w\" 9; } || { echo \"The shared connection to $dest was not set up within "
    "$w s.\" >&2; exit 255; }; "
    "hop -o \"$co\" -O check -- \"$dest\" >/dev/null 2>&1 9>&- || "
    "hop -n -N -o ControlMaster=auto -o \"$co\" -o ControlPersist=%1 -- \"$dest\" >/dev/null 9>&- "
    "|| exit; "
    "} 9>\"$lock\" || exit; "
    "done; "
    "hop -o \"$co\" -o ControlMaster=no \"$@\" -- \"$dest\"";
const int kHashDigits = 20;
// While it sets a master up, ssh binds to the control path with "." and 16 characters added.
const int kTemporarySuffixLength = 17;

// ssh expands "%" tokens in ControlPath and ProxyCommand.
QString escapePercent(QString text)
{
    return text.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// Quoting that sh, bash, zsh, fish and csh all read the same way, given no control characters.
QString shellQuote(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=:@,+-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString shellWords(const QStringList &words)
{
    QStringList quoted;
    for (const QString &word : words)
        quoted << shellQuote(word);
    return quoted.join(QLatin1Char(' '));
}

QString sharedConnectionScriptText()
{
    return QString::fromLatin1(kSharedConnectionScriptTemplate).arg(kControlPersistSeconds);
}

QString controlPathOption(const QString &controlPath)
{
    return QStringLiteral("ControlPath=\"%1\"").arg(escapePercent(controlPath));
}

} // namespace

QString controlDirectory(QString *error)
{
    return privateRuntimeDirectory(error);
}

QString controlPath(const QString &directory, const QList<JumpHop> &route)
{
    if (directory.isEmpty() || route.isEmpty())
        return QString();
    const QByteArray hash =
        QCryptographicHash::hash(jumpArgument(route).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(kHashDigits);
    const QString path = QStringLiteral("%1/%2%3").arg(directory, QLatin1String(kSocketPrefix),
                                                       QString::fromLatin1(hash));
    if (QFile::encodeName(path).size() + kTemporarySuffixLength >=
            int(sizeof(sockaddr_un::sun_path)) ||
        path.contains(QLatin1Char('"')))
        return QString();
    return path;
}

QStringList controlOptions(const QString &controlPath)
{
    return {QStringLiteral("-o"), QStringLiteral("ControlMaster=auto"),
            QStringLiteral("-o"), controlPathOption(controlPath),
            QStringLiteral("-o"), QStringLiteral("ControlPersist=%1").arg(kControlPersistSeconds)};
}

QStringList hopArguments(const QList<JumpHop> &hops)
{
    if (hops.isEmpty())
        return {};
    QStringList args;
    if (hops.size() > 1)
        args << QStringLiteral("-J") << jumpArgument(hops.mid(0, hops.size() - 1));
    const JumpHop &last = hops.last();
    if (last.port > 0)
        args << QStringLiteral("-p") << QString::number(last.port);
    args << QStringLiteral("--")
         << (last.user.isEmpty() ? last.host : QStringLiteral("%1@%2").arg(last.user, last.host));
    return args;
}

QString controlLockPath(const QString &controlPath)
{
    const QFileInfo socket(controlPath);
    QString name = socket.fileName();
    if (name.startsWith(QLatin1String(kSocketPrefix)))
        name = name.mid(int(strlen(kSocketPrefix)));
    return socket.path() + QLatin1Char('/') + QLatin1String(kLockPrefix) + name;
}

QStringList sharedConnectionScript(const QString &controlPath, const QList<JumpHop> &hops,
                                   const QStringList &finalOptions, const QString &identityFile)
{
    const QString directory = QFileInfo(controlPath).path();
    QStringList args{QStringLiteral("-c"), sharedConnectionScriptText(), QStringLiteral("sh"),
                     QString::number(kControlLockWaitSeconds), QString::number(hops.size())};
    QString previousPath;
    for (int i = 0; i < hops.size(); ++i) {
        const JumpHop &hop = hops.at(i);
        const QString path =
            i + 1 == hops.size() ? controlPath : ssh::controlPath(directory, hops.mid(0, i + 1));
        const QString destination =
            hop.user.isEmpty() ? hop.host : QStringLiteral("%1@%2").arg(hop.user, hop.host);
        // The hop before is reached through its master, by a client in a session of its own:
        // the master of this hop talks through it and must not lose it with a tab.
        QString proxy;
        if (!previousPath.isEmpty()) {
            const JumpHop &before = hops.at(i - 1);
            proxy = QStringLiteral("ProxyCommand=") +
                    escapePercent(
                        shellWords({QStringLiteral("setsid"), QStringLiteral("ssh"),
                                    QStringLiteral("-o"), controlPathOption(previousPath),
                                    QStringLiteral("-o"), QStringLiteral("ControlMaster=no")})) +
                    QStringLiteral(" -W '[%h]:%p' ") +
                    escapePercent(
                        shellWords({QStringLiteral("--"),
                                    before.user.isEmpty()
                                        ? before.host
                                        : QStringLiteral("%1@%2").arg(before.user, before.host)}));
        }
        args << controlLockPath(path) << controlPathOption(path) << proxy
             << QString::number(qMax(0, hop.port))
             << (i + 1 == hops.size() ? identityFile : QString()) << destination;
        previousPath = path;
    }
    return args + finalOptions;
}

QString sharedProxyCommand(const QString &controlPath, const QList<JumpHop> &hops)
{
    // ssh itself refuses a target host or user with quotes or other shell characters; the
    // brackets keep an IPv6 address apart from the port, as ssh's own -J does.
    return escapePercent(shellWords(QStringList{QStringLiteral("sh")} +
                                    sharedConnectionScript(controlPath, hops, {}))) +
           QStringLiteral(" -W '[%h]:%p'");
}

int stopSharedConnections(const QString &directory, int timeoutMs)
{
    if (directory.isEmpty())
        return 0;
    const QDir dir(directory);
    const QStringList names = dir.entryList({QLatin1String(kSocketPrefix) + QLatin1Char('*')},
                                            QDir::System | QDir::Files | QDir::Hidden);
    QStringList sockets;
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (isOwnSocketFile(path))
            sockets << path;
    }
    std::vector<std::unique_ptr<QProcess>> stops;
    for (const QString &path : sockets) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        // No configuration: the socket is named exactly, and the destination is never reached.
        process->start(QStringLiteral("ssh"),
                       {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                        QStringLiteral("ControlPath=\"%1\"").arg(escapePercent(path)),
                        QStringLiteral("-O"), QStringLiteral("stop"), QStringLiteral("--"),
                        QStringLiteral("velmora-shared-connection")});
        stops.push_back(std::move(process));
    }
    const QDeadlineTimer deadline(timeoutMs);
    for (const auto &process : stops) {
        if (!process->waitForFinished(int(qMax<qint64>(0, deadline.remainingTime())))) {
            process->kill();
            process->waitForFinished(100);
        }
    }
    // A master that has died, or hangs, leaves its socket behind.
    for (const QString &path : sockets) {
        if (isOwnSocketFile(path))
            ::unlink(QFile::encodeName(path).constData());
    }
    // Nobody builds a master any more.
    const QStringList locks =
        dir.entryList({QLatin1String(kLockPrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QString &name : locks)
        QFile::remove(dir.filePath(name));
    return sockets.size();
}

} // namespace ssh
