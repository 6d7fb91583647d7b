#include "ssh/ControlConnection.h"

#include "ssh/ListeningSocket.h"
#include "ssh/RuntimeDirectory.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace ssh {

namespace {

const char kSocketPrefix[] = "cm-";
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
    return {
        QStringLiteral("-o"), QStringLiteral("ControlMaster=auto"),
        QStringLiteral("-o"), QStringLiteral("ControlPath=\"%1\"").arg(escapePercent(controlPath)),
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

QString sharedProxyCommand(const QString &controlPath, const QList<JumpHop> &hops)
{
    QStringList options = QStringList{QStringLiteral("ssh")} + controlOptions(controlPath);
    QStringList destination = hopArguments(hops);
    // The options before "--", the stdio forward, then "--" and the host.
    const int separator = destination.indexOf(QStringLiteral("--"));
    options << destination.mid(0, separator);
    destination = destination.mid(separator);
    // ssh itself refuses a target host or user with quotes or other shell characters; the
    // brackets keep an IPv6 address apart from the port, as ssh's own -J does.
    return escapePercent(shellWords(options)) + QStringLiteral(" -W '[%h]:%p' ") +
           escapePercent(shellWords(destination));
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
    return sockets.size();
}

} // namespace ssh
