#pragma once

#include <QRect>
#include <QSize>

// Room left around the window for the frame a window manager adds: title bar and borders.
inline constexpr QSize kWindowFrameAllowance{16, 48};

// Where the main window opens when no earlier placement is known: at its usual size, or smaller
// where the screen's available area cannot hold it with its frame, centred on that area. The
// size is the window's own (for resize()), the top left corner its frame's (for move()).
QRect firstWindowGeometry(const QSize &usual, const QRect &available);
