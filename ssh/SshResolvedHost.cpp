/*
 * Turns the text printed by ssh -G into a host record, and that record into tool tip text or a
 * session profile. fromConfigDump() goes through the lines, keeps six keywords and skips the rest.
 * toolTip() and toProfile() work from the stored fields alone and run nothing.
 */
#include "ssh/SshResolvedHost.h"

#include <QStringList>

namespace ssh {

std::optional<SshResolvedHost> SshResolvedHost::fromConfigDump(const QByteArray &output)
{
    SshResolvedHost host;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        const int blank = line.indexOf(' ');
        // A keyword without a value has no blank (-1) and is skipped. In "port 2222" the blank is
        // at 4, which gives the key "port" and the value "2222".
        if (blank <= 0)
            continue;
        const QByteArray key = line.left(blank).toLower();
        const QString value = QString::fromUtf8(line.mid(blank + 1).trimmed());
        if (key == "hostname") {
            host.hostName = value;
        } else if (key == "user") {
            host.user = value;
        } else if (key == "port") {
            bool ok = false;
            const int port = value.toInt(&ok);
            // A value such as "70000" or "abc" leaves the port as it was, 22 by default.
            if (ok && port > 0 && port <= 65535)
                host.port = port;
        } else if (key == "proxyjump") {
            // The word "none" becomes an empty string, which toolTip() and toProfile() test for.
            host.proxyJump = value == QLatin1String("none") ? QString() : value;
        } else if (key == "proxycommand") {
            host.proxyCommand = value == QLatin1String("none") ? QString() : value;
        } else if (key == "controlmaster") {
            host.controlMaster = value;
        }
    }
    // Only the host name is required; a missing user stays empty.
    if (host.hostName.isEmpty())
        return std::nullopt;
    return host;
}

QString SshResolvedHost::toolTip() const
{
    QStringList lines{QStringLiteral("Host name: %1").arg(hostName),
                      QStringLiteral("User: %1").arg(user),
                      QStringLiteral("Port: %1").arg(port)};
    // A jump host takes precedence if both are set.
    if (!proxyJump.isEmpty())
        lines << QStringLiteral("Proxy jump: %1").arg(proxyJump);
    else if (!proxyCommand.isEmpty())
        lines << QStringLiteral("Proxy command: %1").arg(proxyCommand);
    else
        lines << QStringLiteral("Proxy jump: none");
    return lines.join(QLatin1Char('\n'));
}

domain::SessionProfile SshResolvedHost::toProfile(const QString &alias) const
{
    domain::SessionProfile profile;
    profile.kind = domain::SessionKind::Ssh;
    profile.name = alias;
    profile.host = hostName;
    profile.port = port;
    profile.auth.username = user;
    if (!proxyJump.isEmpty()) {
        profile.tunnel.enabled = true;
        // Each hop as ssh wrote it; hops without a user or port get ssh's own.
        profile.tunnel.jumpHost = proxyJump;
    }
    return profile;
}

} // namespace ssh
