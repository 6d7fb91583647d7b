#pragma once

#include "vnc/HostKey.h"
#include "vnc/KeyStateTracker.h"
#include "vnc/WheelAccumulator.h"

#include <QObject>
#include <QPoint>

class QInputMethodEvent;
class QKeyEvent;
class QWheelEvent;
class VncClientWorker;

// Keyboard and wheel input of the remote display, on its way to the worker: every key goes to
// the remote (the program's shortcuts included), text composed by dead keys or an input method
// goes as its characters, keys still held are released when the display lets the keyboard go,
// and wheel deltas become whole wheel-button clicks. The display's owner decides whether input
// is forwarded at all (connected, not view only) and calls in only then.
class VncInputForwarder : public QObject
{
    Q_OBJECT

public:
    explicit VncInputForwarder(QObject *parent = nullptr);

    // The worker that gets the input, null when there is none; a new worker starts with no key
    // held.
    void setWorker(VncClientWorker *worker);

    // Each answers true when the event was taken for the remote and must go nowhere else.
    bool keyEvent(QKeyEvent *event);
    // Claims every key for the remote, so no shortcut of the program fires.
    bool shortcutOverride(QKeyEvent *event);
    bool inputMethodEvent(QInputMethodEvent *event);
    // remote is the pointer's position on the remote screen, buttonMask the buttons held.
    bool wheelEvent(QWheelEvent *event, QPoint remote, int buttonMask);

    // Releases on the server every key still held (the display lost the focus, the session
    // ends, input stops being forwarded).
    void releaseHeldKeys();

signals:
    // The host key was tapped alone: the user takes the keyboard back.
    void hostKeyTapped();

private:
    void sendKey(quint32 keySym, bool pressed);

    VncClientWorker *worker = nullptr;
    KeyStateTracker heldKeys;
    HostKey hostKey;
    WheelAccumulator wheel;
};
