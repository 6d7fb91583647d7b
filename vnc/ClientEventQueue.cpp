#include "vnc/ClientEventQueue.h"

#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace vnc {

void ClientEventQueue::push(ClientEvent event)
{
    QMutexLocker locker(&mutex);
    // Only the newest clipboard text and desktop size wait: an older one still queued would be
    // overwritten on the server at once anyway (a window edge being dragged gives many sizes).
    if (std::holds_alternative<ClipboardEvent>(event) ||
        std::holds_alternative<DesktopSizeEvent>(event)) {
        const std::size_t kind = event.index();
        events.erase(
            std::remove_if(events.begin(), events.end(),
                           [kind](const ClientEvent &queued) { return queued.index() == kind; }),
            events.end());
    }
    events.push_back(std::move(event));
}

std::vector<ClientEvent> ClientEventQueue::takeAll()
{
    std::vector<ClientEvent> taken;
    QMutexLocker locker(&mutex);
    taken.swap(events);
    return taken;
}

void ClientEventQueue::clear()
{
    QMutexLocker locker(&mutex);
    events.clear();
}

} // namespace vnc
