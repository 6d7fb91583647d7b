/*
 * Reads the store into a new snapshot on each refresh, compares it with the one kept from last
 * time and emits the difference.
 */
#include "app/SessionsChangeNotifier.h"

#include "domain/SessionRepository.h"

SessionsChangeNotifier::SessionsChangeNotifier(const domain::SessionRepository &repository,
                                               QObject *parent)
    : QObject(parent)
    , repository(repository)
    , lastFolderPaths(repository.loadFolderPaths())
    , last(SessionsSnapshot::of(repository, lastFolderPaths))
{}

void SessionsChangeNotifier::refresh()
{
    lastFolderPaths = repository.loadFolderPaths();
    SessionsSnapshot now = SessionsSnapshot::of(repository, lastFolderPaths);
    const SessionsChanges changes = SessionsChanges::between(last, now);
    // Kept before the signal, so that a slot asking told() gets the new state.
    last = std::move(now);
    if (!changes.isEmpty())
        emit changed(changes);
}
