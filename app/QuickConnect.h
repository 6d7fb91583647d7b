#pragma once

#include "domain/SessionProfile.h"

#include <QString>

// A profile for a typed quick-connect endpoint: host, host:port, user@host or user@host:port for
// SSH, "vnc://" followed by host or host:port for VNC. Nothing is validated: a port that is not a
// decimal number gives 0 and an empty host stays empty; the session tab reports what happens next.
// defaultUserName stands in for an SSH endpoint without "@" (the caller passes $USER).
domain::SessionProfile makeProfileFromEndpoint(const QString &endpoint, const QString &id,
                                               const QString &defaultUserName);
