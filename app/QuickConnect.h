#pragma once

#include "domain/SessionProfile.h"

#include <QString>

// A profile for a typed quick-connect endpoint: host, host:port, user@host or user@host:port for
// SSH, "vnc://" followed by host or host:port for VNC. An IPv6 address is written in brackets,
// "[::1]" or "[::1]:22"; without brackets, text with "::" or more than two colons is taken as
// an address without a port. A port, where given, must be a decimal number from 1 to 65535, with
// nothing after it; an SSH endpoint holds at most one "@" (ssh would read "a@b@c" as user "a@b"
// on host "c"). Anything else sets *error to a message for the user (the profile is then not to
// be opened). An
// empty host stays empty; the session tab reports what happens next. defaultUserName stands in for
// an SSH endpoint without "@" (the caller passes $USER).
domain::SessionProfile makeProfileFromEndpoint(const QString &endpoint, const QString &id,
                                               const QString &defaultUserName,
                                               QString *error = nullptr);
