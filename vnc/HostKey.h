#pragma once

#include <QString>
#include <QtGlobal>

// The host key gives the keyboard back to Velmora while every other key goes to the remote:
// the right Ctrl key, pressed and released on its own, as in other virtual-machine and remote
// desktop programs. Right Ctrl with another key is an ordinary Ctrl combination for the remote.
class HostKey
{
public:
    // X keysym of the right Ctrl key, as the platform reports it in a key event's native
    // virtual key.
    static constexpr quint32 kKeySymControlR = 0xFFE4;

    static bool isHostKey(int qtKey, quint32 nativeVirtualKey);
    // The key's name for the user, as in "Press Right Ctrl to ...".
    static QString name();

    // Key presses and releases as they come; keyReleased answers true when this release ends a
    // tap of the host key alone.
    void keyPressed(bool hostKey);
    bool keyReleased(bool hostKey);
    void reset() { armed = false; }

private:
    bool armed = false;
};
