#include "app/WindowPlacement.h"

#include <algorithm>

QRect firstWindowGeometry(const QSize &usual, const QRect &available)
{
    if (!available.isValid())
        return QRect(QPoint(0, 0), usual);
    const QSize size =
        usual.boundedTo(available.size() - kWindowFrameAllowance).expandedTo(QSize(1, 1));
    QRect frame(QPoint(0, 0), size + kWindowFrameAllowance);
    frame.moveCenter(available.center());
    // The title bar stays on the screen, where it can be reached.
    frame.moveTopLeft(
        QPoint(std::max(frame.left(), available.left()), std::max(frame.top(), available.top())));
    return QRect(frame.topLeft(), size);
}
