#include "ssh/SshCommandLine.h"

#include "ssh/ControlConnection.h"
#include "ssh/JumpChain.h"
#include "ssh/SshSessionOptions.h"

#include <QCoreApplication>

namespace ssh {

namespace {

// ssh reads a forwarding as colon-separated fields; an IPv6 address needs brackets there.
QString forwardingHost(const QString &host)
{
    // "::1" becomes "[::1]", while a host already in brackets is left alone.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return QStringLiteral("[%1]").arg(host);
    return host;
}

QStringList identityArguments(const domain::SessionProfile &profile)
{
    const std::optional<QString> &key = profile.auth.privateKeyPath;
    if (!key || key->isEmpty())
        return {};
    return {QStringLiteral("-i"), *key};
}

bool isPort(int port)
{
    return port >= 1 && port <= 65535;
}

// A tunnel's -L value: the socket forwarded to the VNC server as the jump host sees it.
QString forwardSpec(const domain::SessionProfile &profile, const QString &socketPath)
{
    // One pass, so that a "%" in the host is never substituted again.
    return QStringLiteral("%1:%2:%3")
        .arg(socketPath, forwardingHost(profile.host), QString::number(profile.port));
}

// The forward of a tunnel and how ssh treats its socket.
QStringList forwardArguments(const domain::SessionProfile &profile, const QString &socketPath)
{
    return {QStringLiteral("-L"), forwardSpec(profile, socketPath),
            QStringLiteral("-o"), QStringLiteral("ExitOnForwardFailure=yes"),
            QStringLiteral("-o"), QStringLiteral("StreamLocalBindUnlink=yes"),
            QStringLiteral("-o"), QStringLiteral("StreamLocalBindMask=0177")};
}

} // namespace

QString destinationProblem(const domain::SessionProfile &profile)
{
    if (profile.fromSshConfig)
        return QString();
    if (!isPort(profile.port))
        return QCoreApplication::translate("ssh", "Port must be a number from 1 to 65535");
    if (profile.kind != domain::SessionKind::Vnc && profile.host.contains(QLatin1Char('@')))
        return QCoreApplication::translate(
            "ssh", "The host name holds \"@\"; ssh would read the text before it as part of the "
                   "user name");
    QString refusal;
    if (!jumpChain(profile.tunnel, &refusal))
        return refusal;
    if (profile.kind != domain::SessionKind::Vnc)
        return sessionOptionsProblem(profile);
    return QString();
}

QString userAtHost(const QString &user, const QString &host)
{
    return user.isEmpty() ? host : QStringLiteral("%1@%2").arg(user, host);
}

QStringList terminalArguments(const domain::SessionProfile &profile,
                              const QString &controlDirectory)
{
    const std::optional<QList<JumpHop>> hops = jumpChain(profile.tunnel);
    if (profile.fromSshConfig) {
        // The configuration's own jump hosts, given here only where the connection to them can
        // be shared; anything else is left to ssh.
        QStringList args{QStringLiteral("-tt")};
        const QString shared =
            hops && !hops->isEmpty() ? controlPath(controlDirectory, *hops) : QString();
        if (!shared.isEmpty())
            args << QStringLiteral("-o")
                 << QStringLiteral("ProxyCommand=") + sharedProxyCommand(shared, *hops);
        args << QStringLiteral("--") << profile.host;
        return args;
    }
    if (!hops || !destinationProblem(profile).isEmpty())
        return {};
    QStringList args{QStringLiteral("-tt"), QStringLiteral("-p"), QString::number(profile.port)};
    if (!hops->isEmpty()) {
        const QString shared = controlPath(controlDirectory, *hops);
        if (shared.isEmpty())
            args << QStringLiteral("-J") << jumpArgument(*hops);
        else
            args << QStringLiteral("-o")
                 << QStringLiteral("ProxyCommand=") + sharedProxyCommand(shared, *hops);
    }
    args << identityArguments(profile);
    args << sessionOptionArguments(profile);
    args << QStringLiteral("--") << userAtHost(profile.auth.username, profile.host);
    return args;
}

QStringList terminalArguments(const domain::SessionProfile &profile)
{
    // An empty control directory means that nothing is shared, and the chain then goes into -J.
    return terminalArguments(profile, controlDirectory());
}

QStringList tunnelArguments(const domain::SessionProfile &profile, const QString &socketPath)
{
    const std::optional<QList<JumpHop>> hops = jumpChain(profile.tunnel);
    if (!hops || hops->isEmpty() || !destinationProblem(profile).isEmpty())
        return {};
    QStringList args{QStringLiteral("-N")};
    args << forwardArguments(profile, socketPath);
    const QStringList destination = hopArguments(*hops);
    // [-J earlier hops] [-p port]; the port comes first, as it always has.
    QStringList hopOptions = destination.mid(0, destination.size() - 2);
    const int portAt = hopOptions.indexOf(QStringLiteral("-p"));
    if (portAt >= 0) {
        args.insert(3, hopOptions.at(portAt + 1));
        args.insert(3, hopOptions.at(portAt));
        hopOptions = hopOptions.mid(0, portAt);
    }
    args << identityArguments(profile);
    args << hopOptions;
    args << QStringLiteral("--") << destination.last();
    return args;
}

Command tunnelCommand(const domain::SessionProfile &profile, const QString &socketPath,
                      const QString &controlPath)
{
    const QString forward = forwardSpec(profile, socketPath);
    if (controlPath.isEmpty())
        return {QStringLiteral("ssh"), tunnelArguments(profile, socketPath), forward};
    const std::optional<QList<JumpHop>> hops = jumpChain(profile.tunnel);
    if (!hops || hops->isEmpty() || !destinationProblem(profile).isEmpty())
        return {QStringLiteral("/bin/sh"), {}, forward};
    const std::optional<QString> &key = profile.auth.privateKeyPath;
    return {QStringLiteral("/bin/sh"),
            sharedConnectionScript(controlPath, *hops,
                                   QStringList{QStringLiteral("-N")} +
                                       forwardArguments(profile, socketPath),
                                   key ? *key : QString()),
            forward};
}

} // namespace ssh
