#pragma once

#include "domain/SessionProfile.h"

#include <QStringList>

// The ssh command lines of the program: the terminal's and the VNC tunnel's. Both put every
// option before "--" and only the destination after it, so that a host or user name that begins
// with "-" can never become an option; both pass a profile's key file the same way.
namespace ssh {

// "user@host", or only the host when there is no user name: ssh refuses a destination or jump
// host that begins with "@", whereas without a user it takes its configured or the local one.
QString userAtHost(const QString &user, const QString &host);

// Why a profile cannot be given to ssh as it stands: a port outside 1 to 65535 (the profile's or
// the jump port), a host name with "@" (ssh would read the text before it as part of the user
// name), or refused jump hosts (see jumpChain). Empty when it can. For VNC profiles only the
// port and, with a tunnel, the jump hosts count; for SSH profiles also the session's own
// options (see sessionOptionsProblem). A profile of the user's ssh configuration is
// the configuration's business.
QString destinationProblem(const domain::SessionProfile &profile);

// Arguments of the terminal's ssh: "-tt", the port, the jump host if one is enabled, the key
// file if one is set, the session's own options (sessionOptionArguments) and, after "--", the
// destination. Through jump hosts, the connection to the
// last one is shared (see ControlConnection.h) when controlDirectory is given, else the chain is
// one -J argument. A profile of the user's ssh configuration gives "-tt", "--" and the alias,
// and its jump hosts (those of the configuration) only as a shared connection.
// Empty when destinationProblem() names one.
QStringList terminalArguments(const domain::SessionProfile &profile,
                              const QString &controlDirectory);
// The same with the program's control directory.
QStringList terminalArguments(const domain::SessionProfile &profile);

// Arguments of the tunnel's ssh: forwards the Unix socket socketPath through the profile's jump
// host to the profile's VNC server (host and port as seen from the jump host). ssh exits when it
// cannot set the forward up, replaces a stale socket file of that name, and makes the socket
// accessible to the user only. Jump hosts before the last one are one -J argument. Empty when
// destinationProblem() names one.
QStringList tunnelArguments(const domain::SessionProfile &profile, const QString &socketPath);

// A program and its arguments.
struct Command {
    QString program;
    QStringList arguments;
    // A tunnel's forward as its -L takes it, to cancel it in a shared connection; empty for
    // other commands.
    QString forward;
};

// The tunnel's command: ssh with tunnelArguments(), or, with a controlPath, /bin/sh running
// sharedConnectionScript (see ControlConnection.h), which sets the same forward up in the shared
// connection to the last jump host and exits once it is in place. No arguments when
// destinationProblem() names one; the forward either way.
Command tunnelCommand(const domain::SessionProfile &profile, const QString &socketPath,
                      const QString &controlPath);

} // namespace ssh
