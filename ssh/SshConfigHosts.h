#pragma once

#include <QString>
#include <QStringList>

// The host aliases of the user's ssh configuration. Only the names are read here; what a host
// means is left to ssh itself (ssh -G, and ssh -- alias for a session).
namespace ssh {

// The home directory ssh uses: the one of the account's passwd entry (ssh does not look at
// $HOME), or $HOME when the account has no entry.
QString sshHomeDirectory();
// "~/.ssh/config" of that home directory.
QString userConfigPath();

struct SshConfigHosts {
    // Host names without patterns ("*", "?") or negations ("!"), in the order ssh reads them,
    // each once.
    QStringList aliases;
    // Every file read, and the directories whose new files could change the list.
    QStringList files;
    QStringList directories;
};

// Reads configPath and what it includes as ssh does for a user's file: relative Include paths
// below home/.ssh, "~" for home, glob patterns in sorted order, at most 16 levels deep. Include
// lines inside Host and Match blocks are followed too (a conditional include still defines its
// hosts). A missing or unreadable file adds nothing. A file is not read again inside the chain
// of includes that led to it (ssh would stop there with "Too many recursive configuration
// includes"), so that no configuration keeps the reading going; a bounded time on any thread.
SshConfigHosts readSshConfigHosts(const QString &configPath, const QString &home);

} // namespace ssh
