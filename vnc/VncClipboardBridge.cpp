/*
 * Passes clipboard text both ways between the desktop and the worker set, with lastShared as the
 * common memory that stops a text from bouncing back.
 */
#include "vnc/VncClipboardBridge.h"

#include "vnc/VncClientWorker.h"

#include <QClipboard>
#include <QGuiApplication>

VncClipboardBridge::VncClipboardBridge(QObject *parent) : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &VncClipboardBridge::onLocalClipboardChanged);
}

void VncClipboardBridge::setWorker(VncClientWorker *newWorker)
{
    worker = newWorker;
    // Forgotten so that a new worker gets the current text even when it equals the last one
    // shared.
    hasShared = false;
    lastShared.clear();
    if (worker)
        onLocalClipboardChanged();
}

void VncClipboardBridge::takeServerText(const QString &text)
{
    if (!worker)
        return;
    // Stored before setText(), whose dataChanged signal leads to onLocalClipboardChanged(), which
    // drops text equal to lastShared.
    lastShared = text;
    hasShared = true;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void VncClipboardBridge::onLocalClipboardChanged()
{
    if (!worker)
        return;
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    // An image or an emptied clipboard has no text to share.
    if (text.isEmpty() || (hasShared && text == lastShared))
        return;
    lastShared = text;
    hasShared = true;
    worker->sendClipboardText(text);
}
