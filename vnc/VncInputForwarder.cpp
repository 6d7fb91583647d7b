/*
 * Turns Qt key, input method and wheel events into key and pointer calls on the current worker. A
 * key press goes through heldKeys, so its release, or releaseHeldKeys() on a worker change, can be
 * sent by key id without working out the symbol again. Without a worker nothing is sent, but
 * events can still be reported as taken.
 */
#include "vnc/VncInputForwarder.h"

#include "vnc/KeySymMapping.h"
#include "vnc/VncClientWorker.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWheelEvent>

VncInputForwarder::VncInputForwarder(QObject *parent) : QObject(parent) {}

void VncInputForwarder::setWorker(VncClientWorker *newWorker)
{
    if (newWorker == worker)
        return;
    // Must come before the pointer changes: the releases belong to the old worker, which saw the
    // presses.
    releaseHeldKeys();
    worker = newWorker;
    hostKey.reset();
    wheel.reset();
}

bool VncInputForwarder::keyEvent(QKeyEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress;
    const bool isHostKey = HostKey::isHostKey(event->key(), event->nativeVirtualKey());
    bool hostKeyTap = false;
    if (press)
        hostKey.keyPressed(isHostKey);
    else if (!event->isAutoRepeat())
        hostKeyTap = hostKey.keyReleased(isHostKey);

    const quint32 keyId = KeyStateTracker::keyId(event->key(), event->nativeScanCode());
    bool taken = false;
    if (press) {
        if (const quint32 keySym = vnc::keySymFromQtKey(event->key(), event->text())) {
            sendKey(heldKeys.press(keyId, keySym), true);
            taken = true;
        }
    } else if (event->isAutoRepeat()) {
        // The platform repeats a held key as release and press; the key stays down.
        taken = true;
    } else if (const quint32 keySym = heldKeys.release(keyId)) {
        // The symbol comes from the press, not from this event: if Shift goes up before A, the
        // release text may be "a" although "A" was pressed.
        sendKey(keySym, false);
        taken = true;
    }

    // Emitted last, so the key's own release is sent before a receiver moves the focus.
    if (hostKeyTap)
        emit hostKeyTapped();
    return taken;
}

bool VncInputForwarder::shortcutOverride(QKeyEvent *event)
{
    // Accepting the override makes Qt deliver the key as an ordinary key press, which then reaches
    // keyEvent().
    event->accept();
    return true;
}

bool VncInputForwarder::inputMethodEvent(QInputMethodEvent *event)
{
    const QVector<uint> characters = event->commitString().toUcs4();
    for (uint character : characters) {
        if (const quint32 keySym = vnc::keySymFromCharacter(character)) {
            sendKey(keySym, true);
            sendKey(keySym, false);
        }
    }
    event->accept();
    return true;
}

bool VncInputForwarder::wheelEvent(QWheelEvent *event, QPoint remote, int buttonMask)
{
    QPoint delta = event->angleDelta();
    // Qt on X11 turns Alt+wheel sideways; the remote gets the wheel as it was turned, with Alt.
    if ((event->modifiers() & Qt::AltModifier) &&
        QGuiApplication::platformName() == QLatin1String("xcb"))
        delta = delta.transposed();
    if (worker) {
        for (int button : wheel.add(delta)) {
            // A click is the wheel bit set, then cleared, with held buttons kept: mask 1 and bit 8
            // send 9, then 1.
            worker->sendPointerEvent(remote.x(), remote.y(), buttonMask | button);
            worker->sendPointerEvent(remote.x(), remote.y(), buttonMask);
        }
    }
    event->accept();
    return true;
}

void VncInputForwarder::releaseHeldKeys()
{
    hostKey.reset();
    for (quint32 keySym : heldKeys.releaseAll())
        sendKey(keySym, false);
}

void VncInputForwarder::sendKey(quint32 keySym, bool pressed)
{
    if (worker)
        worker->sendKeyEvent(keySym, pressed);
}
