/*
 * Translates Qt mouse buttons and display positions into the button mask and frame coordinates of
 * a remote screen.
 */
#include "vnc/PointerMapping.h"

#include <QtGlobal>

namespace vnc {

int buttonMaskFromMouseButtons(Qt::MouseButtons buttons)
{
    int mask = 0;
    if (buttons & Qt::LeftButton)
        mask |= kButtonMaskLeft;
    if (buttons & Qt::MiddleButton)
        mask |= kButtonMaskMiddle;
    if (buttons & Qt::RightButton)
        mask |= kButtonMaskRight;
    return mask;
}

QPoint mapToRemote(const QPoint &position, const QRect &picture, const QSize &frameSize)
{
    if (frameSize.isEmpty() || picture.isEmpty())
        return QPoint(0, 0);
    const qint64 x = qBound(0, position.x() - picture.x(), picture.width() - 1);
    const qint64 y = qBound(0, position.y() - picture.y(), picture.height() - 1);
    // Multiplies before dividing, in 64 bits, to keep precision without overflow: offset 959 in a
    // picture 960 wide maps to 1918 in a frame of 1920.
    return QPoint(int(frameSize.width() * x / picture.width()),
                  int(frameSize.height() * y / picture.height()));
}

} // namespace vnc
