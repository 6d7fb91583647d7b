#pragma once

#include "ssh/JumpChain.h"

#include <QList>
#include <QString>
#include <QStringList>

// One OpenSSH connection per jump host, shared by the terminals and tunnels that go through it:
// a master of a control socket in the private runtime directory, which stays a short while after
// its last user, so that a jump host with a password or a second factor asks once while the
// connection lives. Through a chain, each hop has a master of its own, reached through the
// master of the hop before it. A master and the process it talks to the next hop through belong
// to no tab (sessions of their own): closing a tab ends that tab's processes only.
//
// The first tab to need a master builds it, holding a lock per control socket while it does;
// the others wait for the lock (a bounded time), then use the master. Building happens where
// the tab runs ssh, so that its questions are asked where the tab's other ones are.
namespace ssh {

// Seconds a master without users stays.
inline constexpr int kControlPersistSeconds = 60;
// Seconds a tab waits for another one to build a master (a person may be typing a password).
inline constexpr int kControlLockWaitSeconds = 120;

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

// The lock file of a control socket: beside it, "lk-" instead of "cm-".
QString controlLockPath(const QString &controlPath);

// Arguments for /bin/sh that make sure a master runs for every hop of hops, in order (building
// one under its lock where none runs), then run ssh as a client of the last one with
// finalOptions before "--" and the last hop. controlPath is the socket of the whole route; the
// hops' sockets are those of its leading parts, in the same directory. identityFile, when not
// empty, is given to the last hop's login. Without a tty, ssh asks through askpass as usual.
QStringList sharedConnectionScript(const QString &controlPath, const QList<JumpHop> &hops,
                                   const QStringList &finalOptions,
                                   const QString &identityFile = QString());

// A ProxyCommand for a terminal: sharedConnectionScript with a stdio forward to ssh's target.
// ssh runs it with the user's shell, so every word is quoted for it and "%" is doubled except in
// the target's own tokens.
QString sharedProxyCommand(const QString &controlPath, const QList<JumpHop> &hops);

// Asks every master in directory to stop taking new sessions and remove its socket (ssh -O
// stop; a master without sessions then ends), waiting at most timeoutMs in all, and removes the
// socket files of masters that did not answer, and the lock files. Returns how many sockets
// there were.
int stopSharedConnections(const QString &directory, int timeoutMs);

} // namespace ssh
