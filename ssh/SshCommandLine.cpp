#include "ssh/SshCommandLine.h"

namespace ssh {

namespace {

// ssh reads a forwarding as colon-separated fields; an IPv6 address needs brackets there.
QString forwardingHost(const QString &host)
{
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

} // namespace

QString userAtHost(const QString &user, const QString &host)
{
    return user.isEmpty() ? host : QStringLiteral("%1@%2").arg(user, host);
}

QStringList terminalArguments(const domain::SessionProfile &profile)
{
    QStringList args{QStringLiteral("-tt"), QStringLiteral("-p"), QString::number(profile.port)};
    const domain::SessionTunnelSettings &tunnel = profile.tunnel;
    if (tunnel.enabled && !tunnel.jumpHost.isEmpty()) {
        args << QStringLiteral("-J")
             << QStringLiteral("%1:%2").arg(userAtHost(tunnel.jumpUsername, tunnel.jumpHost),
                                            QString::number(tunnel.jumpPort));
    }
    args << identityArguments(profile);
    args << QStringLiteral("--") << userAtHost(profile.auth.username, profile.host);
    return args;
}

QStringList tunnelArguments(const domain::SessionProfile &profile, const QString &socketPath)
{
    const domain::SessionTunnelSettings &tunnel = profile.tunnel;
    QStringList args{
        QStringLiteral("-N"), QStringLiteral("-L"),
        // One pass, so that a "%" in the host is never substituted again.
        QStringLiteral("%1:%2:%3")
            .arg(socketPath, forwardingHost(profile.host), QString::number(profile.port)),
        QStringLiteral("-p"), QString::number(tunnel.jumpPort), QStringLiteral("-o"),
        QStringLiteral("ExitOnForwardFailure=yes"), QStringLiteral("-o"),
        QStringLiteral("StreamLocalBindUnlink=yes"), QStringLiteral("-o"),
        QStringLiteral("StreamLocalBindMask=0177")};
    args << identityArguments(profile);
    args << QStringLiteral("--") << userAtHost(tunnel.jumpUsername, tunnel.jumpHost);
    return args;
}

} // namespace ssh
