#pragma once

#include <QtGlobal>

#include <map>
#include <vector>

// Which keys the remote believes are held. A key is known by a local identity (the platform's
// scan code, or the Qt key where there is none) and released with the keysym it was pressed
// with: Shift pressed in between must not turn the release of "a" into a release of "A", which
// would leave "a" held on the server. Pure bookkeeping; the caller sends the events.
class KeyStateTracker
{
public:
    // Records the press; the keysym to send.
    quint32 press(quint32 keyId, quint32 keySym);
    // The keysym to release for this key, 0 when the remote never saw it pressed (then nothing
    // is sent: a key held while the focus came in is not the remote's).
    quint32 release(quint32 keyId);
    // Every keysym still held, in the order they were pressed; the tracker is empty afterwards.
    std::vector<quint32> releaseAll();
    bool isEmpty() const { return held.empty(); }

    // The identity of a key event's key.
    static quint32 keyId(int qtKey, quint32 nativeScanCode);

private:
    struct Held {
        quint32 keySym;
        quint64 order;
    };
    std::map<quint32, Held> held;
    quint64 nextOrder = 0;
};
