#include "app/SessionsChangeNotifier.h"

#include "domain/SessionRepository.h"

SessionsChangeNotifier::SessionsChangeNotifier(const domain::SessionRepository &repository,
                                               QObject *parent)
    : QObject(parent), repository(repository), last(SessionsSnapshot::of(repository))
{}

void SessionsChangeNotifier::refresh()
{
    SessionsSnapshot now = SessionsSnapshot::of(repository);
    const SessionsChanges changes = SessionsChanges::between(last, now);
    last = std::move(now);
    if (!changes.isEmpty())
        emit changed(changes);
}
