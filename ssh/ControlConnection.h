#pragma once

#include "ssh/JumpChain.h"

#include <QList>
#include <QString>
#include <QStringList>

// One OpenSSH connection per jump host, shared by the terminals and tunnels that go through it:
// the first ssh to reach the host becomes the master of a control socket in the private runtime
// directory and stays a short while after its last user, so that a jump host with a password or
// a second factor asks once while the connection lives.
namespace ssh {

// Seconds a master without users stays.
inline constexpr int kControlPersistSeconds = 60;

// The directory of the control sockets (the private runtime directory); empty when there is
// none, and then nothing is shared.
QString controlDirectory(QString *error = nullptr);

// The control socket of the connection to the last hop of route, reached through the hops
// before it: "cm-" and a hash of the route, so that the same host behind two different jump
// hosts gets two connections. Empty when the path, with the suffix ssh adds while it sets the
// socket up, would not fit a Unix socket address, or holds a double quote.
QString controlPath(const QString &directory, const QList<JumpHop> &route);

// -o options that make ssh use, or become, the master of controlPath.
QStringList controlOptions(const QString &controlPath);

// The options and destination that reach the last hop of hops through the ones before it (one
// -J argument), as [-J a,b] [-p port], then "--" and [user@]host.
QStringList hopArguments(const QList<JumpHop> &hops);

// A ProxyCommand for a terminal: a stdio forward to ssh's target through the shared connection
// to the last hop. ssh runs it with the user's shell, so every word is quoted for it and "%" is
// doubled except in the target's own tokens.
QString sharedProxyCommand(const QString &controlPath, const QList<JumpHop> &hops);

// Asks every master in directory to stop taking new sessions and remove its socket (ssh -O
// stop; a master without sessions then ends), waiting at most timeoutMs in all, and removes the
// socket files of masters that did not answer. Returns how many sockets there were.
int stopSharedConnections(const QString &directory, int timeoutMs);

} // namespace ssh
