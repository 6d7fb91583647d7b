#include "app/QuickConnect.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

const QString kVncPrefix = QStringLiteral("vnc://");

// Free functions have no tr of their own; this one looks texts up under the context
// "QuickConnect".
QString tr(const char *text)
{
    return QCoreApplication::translate("QuickConnect", text);
}

// A decimal port from 1 to 65535, else 0.
int parsePort(const QString &text)
{
    // Checked digit by digit because toInt would also accept a sign or blanks, as in "+22".
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    // Empty text passes the loop and fails here, as does a number too large for an int.
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    return ok && port >= 1 && port <= 65535 ? port : 0;
}

// host, host:port, [address] or [address]:port. ssh has no port in a destination, so text after
// the port would be dropped without a word: it is refused.
QString applyHostAndPort(domain::SessionProfile &profile, const QString &hostPart, int defaultPort)
{
    profile.port = defaultPort;
    QString portText;
    bool hasPort = false;
    bool moreAfterPort = false;
    if (hostPart.startsWith(QLatin1Char('['))) {
        const int close = hostPart.indexOf(QLatin1Char(']'));
        if (close < 0)
            return tr("Missing \"]\" after the address");
        profile.host = hostPart.mid(1, close - 1);
        const QString rest = hostPart.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return tr("Unexpected text after the address");
            hasPort = true;
            portText = rest.mid(1).section(QLatin1Char(':'), 0, 0);
            moreAfterPort = rest.mid(1).contains(QLatin1Char(':'));
        }
    } else if (hostPart.contains(QLatin1String("::")) || hostPart.count(QLatin1Char(':')) > 2) {
        // An IPv6 address without brackets, such as fe80::1: it names no port.
        profile.host = hostPart;
    } else {
        const QStringList parts = hostPart.split(QLatin1Char(':'));
        profile.host = parts.at(0);
        if (parts.size() >= 2) {
            hasPort = true;
            portText = parts.at(1);
            moreAfterPort = parts.size() > 2;
        }
    }
    if (hasPort) {
        profile.port = parsePort(portText);
        if (profile.port == 0)
            return tr("Port must be a number from 1 to 65535");
        if (moreAfterPort)
            return tr("Unexpected text after the port");
    }
    return QString();
}

} // namespace

domain::SessionProfile makeProfileFromEndpoint(const QString &endpoint, const QString &id,
                                               const QString &defaultUserName, QString *error)
{
    domain::SessionProfile profile;
    profile.id = id;
    profile.name = endpoint;
    profile.favorite = false;
    profile.auth.password.reset();
    profile.auth.privateKeyPath.reset();
    profile.tunnel.enabled = false;
    profile.tunnel.jumpPort = 22;
    // A quick connect is tried once: nobody asked for it to come back by itself.
    profile.vnc.reconnectAutomatically = false;

    QString problem;
    // The prefix is matched exactly: "VNC://..." is an SSH endpoint.
    if (endpoint.startsWith(kVncPrefix)) {
        profile.kind = domain::SessionKind::Vnc;
        problem = applyHostAndPort(profile, endpoint.mid(kVncPrefix.size()), 5900);
    } else {
        profile.kind = domain::SessionKind::Ssh;
        QString rest = endpoint;
        if (endpoint.count(QLatin1Char('@')) > 1) {
            // ssh splits at the last "@": "a@b@c" is user "a@b" on host "c", which is hardly
            // what was meant by the one or the other reading.
            problem = tr("More than one \"@\"; ssh would take all before the last one as the user "
                         "name");
        } else if (endpoint.contains(QLatin1Char('@'))) {
            const int at = endpoint.indexOf(QLatin1Char('@'));
            profile.auth.username = endpoint.left(at);
            rest = endpoint.mid(at + 1);
        } else {
            profile.auth.username = defaultUserName;
        }
        if (problem.isEmpty())
            problem = applyHostAndPort(profile, rest, 22);
    }
    if (error)
        *error = problem;
    return profile;
}
