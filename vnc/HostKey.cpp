#include "vnc/HostKey.h"

bool HostKey::isHostKey(int qtKey, quint32 nativeVirtualKey)
{
    return qtKey == Qt::Key_Control && nativeVirtualKey == kKeySymControlR;
}

QString HostKey::name()
{
    return QStringLiteral("Right Ctrl");
}

void HostKey::keyPressed(bool hostKey)
{
    // Auto-repeat of the host key keeps the tap alive; any other key makes it a combination.
    armed = hostKey;
}

bool HostKey::keyReleased(bool hostKey)
{
    // Letting go of a key pressed before is no combination (xdotool, for one, presses Control_L
    // around Control_R).
    if (!hostKey)
        return false;
    const bool tapped = armed;
    armed = false;
    return tapped;
}
