#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <variant>
#include <vector>

namespace vnc {

// x and y in remote frame-buffer coordinates; buttonMask 1 left, 2 middle, 4 right.
struct PointerEvent {
    int x = 0;
    int y = 0;
    int buttonMask = 0;
};

// keySym is an X keysym.
struct KeyEvent {
    quint32 keySym = 0;
    bool pressed = false;
};

// Text for the server's clipboard.
struct ClipboardEvent {
    QString text;
};

// The desktop size the server is asked to take (the window's size).
struct DesktopSizeEvent {
    int width = 0;
    int height = 0;
};

// One piece of local input, or a request, for the server.
using ClientEvent = std::variant<PointerEvent, KeyEvent, ClipboardEvent, DesktopSizeEvent>;

// Local input on its way to the server, in the order it was given: a Shift press, a click and
// the release reach the server as press, click, release. Any thread may add; the session loop
// takes everything at once and sends it in that order. Of clipboard texts and desktop sizes only
// the newest waits.
class ClientEventQueue
{
public:
    void push(ClientEvent event);
    // Everything queued so far, oldest first; the queue is empty afterwards.
    std::vector<ClientEvent> takeAll();
    void clear();

private:
    QMutex mutex;
    std::vector<ClientEvent> events;
};

} // namespace vnc
