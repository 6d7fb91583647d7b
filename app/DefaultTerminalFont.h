#pragma once

#include <QFont>

// The application-wide default font for terminal widgets: the first of a few well-known
// monospace families that is installed and really matched as fixed pitch, 11 points.
QFont chooseDefaultTerminalFont();
