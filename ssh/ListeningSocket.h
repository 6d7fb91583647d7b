#pragma once

#include <QString>

namespace ssh {

// True when path is a Unix socket file (not a link to one) that belongs to this user.
bool isOwnSocketFile(const QString &path);

// True when the Unix socket file at path belongs to this user and a socket bound to that path
// is listening and held open by process pid. That is what "ssh has set its forward up" means
// here: the file alone appears at bind() before ssh listens, and a probe connection would make
// ssh open a channel to the server. Linux: reads /proc/net/unix and /proc/<pid>/fd.
bool isListeningSocketOf(const QString &path, qint64 pid);

// The same for any process: for a socket in a directory only this user can reach.
bool isListeningSocket(const QString &path);

} // namespace ssh
