#pragma once

#include "domain/SessionProfile.h"

#include <QList>
#include <QString>

#include <optional>

namespace ssh {

// One jump host of a chain: [user@]host[:port].
struct JumpHop {
    QString user; // empty: ssh's configured or the local one
    QString host;
    int port = 0; // 0: ssh's configured port or 22

    // The hop as ssh's -J reads it; an IPv6 address with a port in brackets.
    QString text() const;
    bool operator==(const JumpHop &other) const
    {
        return user == other.user && host == other.host && port == other.port;
    }
};

// The jump hosts of a profile, in the order ssh connects to them. The jump host field may hold
// one host or a comma list ("a,b" or "user@a:22,b"); the profile's jump user name and jump port
// apply to every hop that names none of its own (port 22 counts as none, so that a host of the
// user's ssh configuration keeps its configured port). Empty when the tunnel is off or has no
// jump host. A hop that is empty, begins with "-", has an empty host or user name, a bad port or
// a control character is refused, and so is a jump port outside 1 to 65535: nullopt, with the
// reason in *error.
std::optional<QList<JumpHop>> jumpChain(const domain::SessionTunnelSettings &tunnel,
                                        QString *error = nullptr);

// "a,b": the value of one -J argument.
QString jumpArgument(const QList<JumpHop> &hops);

} // namespace ssh
