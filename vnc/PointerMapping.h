#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

// Turning mouse input on the shown picture into RFB pointer events. Pure functions.
namespace vnc {

// RFB button mask bits; the wheel is not forwarded, so no others are ever set.
inline constexpr int kButtonMaskLeft = 1;
inline constexpr int kButtonMaskMiddle = 2;
inline constexpr int kButtonMaskRight = 4;

int buttonMaskFromMouseButtons(Qt::MouseButtons buttons);

// The remote frame-buffer position of a position on the display. picture is where the scaled
// frame is shown (its size the rendered size), frameSize the remote screen's size. Positions
// outside the picture clamp to its edge; (0, 0) while nothing is shown.
QPoint mapToRemote(const QPoint &position, const QRect &picture, const QSize &frameSize);

} // namespace vnc
