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
    const bool tapped = hostKey && armed;
    armed = false;
    return tapped;
}
