#include "vnc/SshTunnelCommand.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

namespace vnc {

namespace {

// ssh reads the forwarding as colon-separated fields; an IPv6 address needs brackets there.
QString forwardingHost(const QString &host)
{
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return QStringLiteral("[%1]").arg(host);
    return host;
}

bool isFreeOnLoopback(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress(QHostAddress::LocalHost), quint16(port));
}

} // namespace

int chooseTunnelPort()
{
    const int count = kTunnelPortLast - kTunnelPortFirst + 1;
    const int start = int(QRandomGenerator::global()->bounded(count));
    for (int i = 0; i < count; ++i) {
        const int port = kTunnelPortFirst + (start + i) % count;
        if (isFreeOnLoopback(port))
            return port;
    }
    return 0;
}

QStringList sshTunnelArguments(const domain::SessionProfile &profile, int localPort)
{
    const domain::SessionTunnelSettings &tunnel = profile.tunnel;
    // Without a user name ssh logs in with its configured or the local one; "@host" it refuses.
    const QString destination =
        tunnel.jumpUsername.isEmpty()
            ? tunnel.jumpHost
            : QStringLiteral("%1@%2").arg(tunnel.jumpUsername, tunnel.jumpHost);
    return {QStringLiteral("-N"), QStringLiteral("-L"),
            // One pass, so that a "%" in the host is never substituted again.
            QStringLiteral("127.0.0.1:%1:%2:%3")
                .arg(QString::number(localPort), forwardingHost(profile.host),
                     QString::number(profile.port)),
            QStringLiteral("-p"), QString::number(tunnel.jumpPort), QStringLiteral("-o"),
            QStringLiteral("ExitOnForwardFailure=yes"), QStringLiteral("--"), destination};
}

} // namespace vnc
