#pragma once

#include <QString>

// The program's private directory below the user's runtime directory, for the sockets that
// ssh and the askpass helper use. Nobody but the user may enter it, so nothing in it can be
// reached or replaced by another local user.
namespace ssh {

// "$XDG_RUNTIME_DIR/velmora" (Qt's runtime location when the variable is unset), created with
// mode 0700 when missing. Empty, with the reason in *error, when the runtime directory or the
// program's directory is not a real directory owned by this user and closed to everyone else
// (a link, another owner, group or other access): such a directory is never used or repaired.
QString privateRuntimeDirectory(QString *error = nullptr);

// The same rules for a given parent directory (the user's runtime directory).
QString privateRuntimeDirectory(const QString &runtimeDirectory, QString *error);

// A fresh name for a socket in that directory: prefix, random hex digits and ".sock". Empty
// when the path would not fit a Unix socket address or holds a colon, which ssh would read as a
// field separator of a forwarding.
QString uniqueSocketPath(const QString &directory, const QString &prefix);

} // namespace ssh
