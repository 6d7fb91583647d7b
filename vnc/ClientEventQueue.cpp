#include "vnc/ClientEventQueue.h"

#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace vnc {

void ClientEventQueue::push(ClientEvent event)
{
    QMutexLocker locker(&mutex);
    // Only the newest clipboard text waits: an older one still queued would be overwritten on
    // the server at once anyway.
    if (std::holds_alternative<ClipboardEvent>(event)) {
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const ClientEvent &queued) {
                                        return std::holds_alternative<ClipboardEvent>(queued);
                                    }),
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
