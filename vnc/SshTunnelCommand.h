#pragma once

#include "domain/SessionProfile.h"

#include <QStringList>

// The ssh command line of a VNC tunnel and the choice of its local port.
namespace vnc {

// Local tunnel ports come from this range, both ends included.
inline constexpr int kTunnelPortFirst = 59050;
inline constexpr int kTunnelPortLast = 59998;

// A port of the tunnel range on which nothing listens at 127.0.0.1, searched from a random
// start; 0 when every port of the range is taken. Another program may still take it before ssh
// does: the tunnel then fails visibly, since ssh exits when it cannot forward.
int chooseTunnelPort();

// Arguments of ssh for forwarding 127.0.0.1:localPort through the profile's jump host to the
// profile's VNC server (host and port as seen from the jump host). Authentication is left to ssh.
// The forwarding is bound to IPv4 loopback explicitly, so that ssh exits instead of quietly
// forwarding from another address when the port is taken; "--" keeps a jump host or user name
// that begins with "-" from being read as an option.
QStringList sshTunnelArguments(const domain::SessionProfile &profile, int localPort);

} // namespace vnc
