#pragma once

#include <QObject>
#include <QString>

class VncClientWorker;

// Shares the desktop clipboard with a running session: local text goes to the server when it
// changes (and once when the session starts), text from the server goes to the local clipboard.
// Only the clipboard proper takes part; the X11 primary selection (whatever is marked) is never
// sent. Inactive unless a worker is set.
class VncClipboardBridge : public QObject
{
    Q_OBJECT

public:
    explicit VncClipboardBridge(QObject *parent = nullptr);

    // Starts sharing with the worker and sends the current clipboard text; null stops sharing.
    void setWorker(VncClientWorker *worker);
    // Text the server put on its clipboard.
    void takeServerText(const QString &text);

private:
    void onLocalClipboardChanged();

    VncClientWorker *worker = nullptr;
    // The text last passed either way: the echo of one's own change is not sent back.
    QString lastShared;
    bool hasShared = false;
};
