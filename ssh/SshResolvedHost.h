#pragma once

#include "domain/SessionProfile.h"

#include <QByteArray>
#include <QString>

namespace ssh {

// What ssh -G says about a host of the user's configuration: the values a tool tip shows and a
// copy in the user's sessions takes.
struct SshResolvedHost {
    QString hostName;
    QString user;
    int port = 22;
    QString proxyJump;    // empty: none
    QString proxyCommand; // empty: none
    QString controlMaster;

    // From ssh -G's output ("keyword value" lines); nullopt when it names no host.
    static std::optional<SshResolvedHost> fromConfigDump(const QByteArray &output);

    // Host name, user, port and jump hosts (or proxy command), one a line.
    QString toolTip() const;
    // A stored SSH profile that reaches the same host the same way where a profile can say so
    // (no proxy command, no other option of the configuration).
    domain::SessionProfile toProfile(const QString &alias) const;
};

} // namespace ssh
