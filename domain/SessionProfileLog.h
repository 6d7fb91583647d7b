#pragma once

#include "domain/SessionProfile.h"

#include <QDateTime>
#include <QString>

// Where the plain-text log of an SSH session goes.
namespace domain {

// The name a log gets when the profile names none.
inline const QString kDefaultSessionLogTemplate = QStringLiteral("%n-%d-%t.log");

// $XDG_STATE_HOME/velmora/logs, or ~/.local/state/velmora/logs without XDG_STATE_HOME.
QString sessionLogDirectory();

// The log file of a session started at start: the profile's template (or the default) with its
// tokens replaced, below sessionLogDirectory() unless it is absolute or begins with "~/". A "/"
// in a replaced value becomes "_", so that a session name never names another directory; the
// name always ends in ".log".
QString sessionLogPath(const SessionProfile &profile, const QDateTime &start);

} // namespace domain
