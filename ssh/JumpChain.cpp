/*
 * Turns a profile's jump host text into a checked list of hops, and such a list back into the
 * value for ssh's -J. The text is split at commas, each piece is parsed or refused, and the
 * profile's user and port then fill in what a piece leaves out. Port 0 stands for "none named"
 * throughout, and one bad piece fails the whole chain.
 */
#include "ssh/JumpChain.h"

namespace ssh {

namespace {

const int kDefaultSshPort = 22;

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// host, [v6], host:port or [v6]:port; a bare IPv6 address (several colons) is all host.
bool splitHostPort(const QString &text, QString *host, int *port)
{
    *port = 0;
    QString portText;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        *host = text.mid(1, close - 1);
        // Only a port may follow the bracket: "[::1]" leaves port 0 and "[::1]:2222" gives 2222,
        // while "[::1]22" and "[::1]:" are refused.
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            portText = rest.mid(1);
            if (portText.isEmpty())
                return false;
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        const int colon = text.indexOf(QLatin1Char(':'));
        *host = text.left(colon);
        portText = text.mid(colon + 1);
        if (portText.isEmpty())
            return false;
    } else {
        *host = text;
    }
    if (!portText.isEmpty()) {
        // toInt alone would let a sign or blanks through, as in "+22", so only ASCII digits pass;
        // its ok flag then catches numbers too large for an int.
        for (const QChar c : portText) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        bool ok = false;
        *port = portText.toInt(&ok);
        // A written 0 is refused too, which keeps 0 free to mean that no port was named.
        if (!ok || *port < 1 || *port > 65535)
            return false;
    }
    return true;
}

std::optional<JumpHop> parseHop(const QString &text, QString *error)
{
    const auto refuse = [&](const QString &why) -> std::optional<JumpHop> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (text.isEmpty())
        return refuse(QStringLiteral("the jump host list has an empty entry"));
    if (text.startsWith(QLatin1Char('-')))
        return refuse(QStringLiteral("jump host \"%1\" begins with \"-\"").arg(text));
    if (hasControlCharacter(text))
        return refuse(QStringLiteral("a jump host holds a control character"));
    JumpHop hop;
    // The last @ divides the entry, so a user name may hold one itself: "a@b@host" gives the user
    // a@b.
    const int at = text.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        hop.user = text.left(at);
        if (hop.user.isEmpty())
            return refuse(QStringLiteral("jump host \"%1\" has an empty user name").arg(text));
    }
    if (!splitHostPort(text.mid(at + 1), &hop.host, &hop.port))
        return refuse(QStringLiteral("jump host \"%1\" has a bad port").arg(text));
    if (hop.host.isEmpty())
        return refuse(QStringLiteral("jump host \"%1\" has no host name").arg(text));
    // The test on the whole entry sees only its start, so "bob@-x" gets past that one and is
    // caught here.
    if (hop.host.startsWith(QLatin1Char('-')))
        return refuse(QStringLiteral("jump host \"%1\" begins with \"-\"").arg(hop.host));
    // Also an ssh:// address, which ssh reads and this list does not.
    if (hop.host.contains(QLatin1Char('/')) || hop.user.contains(QLatin1Char('/')))
        return refuse(QStringLiteral("jump host \"%1\" is not [user@]host[:port]").arg(text));
    return hop;
}

} // namespace

QString JumpHop::text() const
{
    QString result = user.isEmpty() ? QString() : user + QLatin1Char('@');
    if (port == 0)
        return result + host;
    // Without brackets the port would read as one more group of the address: 2001:db8::1 with port
    // 2222 becomes [2001:db8::1]:2222.
    if (host.contains(QLatin1Char(':')))
        result += QLatin1Char('[') + host + QLatin1Char(']');
    else
        result += host;
    return result + QLatin1Char(':') + QString::number(port);
}

std::optional<QList<JumpHop>> jumpChain(const domain::SessionTunnelSettings &tunnel, QString *error)
{
    QList<JumpHop> hops;
    if (!tunnel.enabled || tunnel.jumpHost.isEmpty())
        return hops;
    if (tunnel.jumpUsername.startsWith(QLatin1Char('-')) ||
        hasControlCharacter(tunnel.jumpUsername)) {
        if (error)
            *error = QStringLiteral("the jump user name begins with \"-\" or holds a control "
                                    "character");
        return std::nullopt;
    }
    // ssh would be given no port, or one it refuses, where the profile names one.
    if (tunnel.jumpPort < 1 || tunnel.jumpPort > 65535) {
        if (error)
            *error = QStringLiteral("the jump port must be a number from 1 to 65535");
        return std::nullopt;
    }
    // split keeps empty pieces, so "a,,b" or a trailing comma is refused by parseHop rather than
    // passed over.
    const QStringList entries = tunnel.jumpHost.split(QLatin1Char(','));
    for (const QString &entry : entries) {
        std::optional<JumpHop> hop = parseHop(entry.trimmed(), error);
        if (!hop)
            return std::nullopt;
        if (hop->user.isEmpty())
            hop->user = tunnel.jumpUsername;
        // With user ann and port 2222 in the profile, "a,bob@b:22" becomes ann@a:2222 and
        // bob@b:22. A port 22 written in the entry stays, while a port 22 in the profile leaves
        // the hop at 0.
        if (hop->port == 0 && tunnel.jumpPort > 0 && tunnel.jumpPort != kDefaultSshPort)
            hop->port = tunnel.jumpPort;
        hops << *hop;
    }
    return hops;
}

QString jumpArgument(const QList<JumpHop> &hops)
{
    QStringList parts;
    for (const JumpHop &hop : hops)
        parts << hop.text();
    return parts.join(QLatin1Char(','));
}

} // namespace ssh
