#include "app/QuickConnect.h"

#include <QStringList>

namespace {

const QString kVncPrefix = QStringLiteral("vnc://");

// host[:port[:ignored...]]
void applyHostAndPort(domain::SessionProfile &profile, const QString &hostPart, int defaultPort)
{
    const QStringList parts = hostPart.split(QLatin1Char(':'));
    profile.host = parts.at(0);
    profile.port = parts.size() >= 2 ? parts.at(1).toInt(nullptr, 10) : defaultPort;
}

} // namespace

domain::SessionProfile makeProfileFromEndpoint(const QString &endpoint, const QString &id,
                                               const QString &defaultUserName)
{
    domain::SessionProfile profile;
    profile.id = id;
    profile.name = endpoint;
    profile.favorite = false;
    profile.auth.password.reset();
    profile.auth.privateKeyPath.reset();
    profile.tunnel.enabled = false;
    profile.tunnel.jumpPort = 22;

    // The prefix is matched exactly: "VNC://..." is an SSH endpoint.
    if (endpoint.startsWith(kVncPrefix)) {
        profile.kind = domain::SessionKind::Vnc;
        applyHostAndPort(profile, endpoint.mid(kVncPrefix.size()), 5900);
        return profile;
    }

    profile.kind = domain::SessionKind::Ssh;
    QString rest = endpoint;
    if (endpoint.contains(QLatin1Char('@'))) {
        const QStringList parts = endpoint.split(QLatin1Char('@'));
        profile.auth.username = parts.at(0);
        rest = parts.at(1);
    } else {
        profile.auth.username = defaultUserName;
    }
    applyHostAndPort(profile, rest, 22);
    return profile;
}
