#include "domain/SessionRepository.h"

// Placeholder until the store is implemented.
namespace domain {

SessionRepository::SessionRepository() = default;
SessionRepository::~SessionRepository() = default;
const QList<SessionProfile> &SessionRepository::loadAll() const { return profiles; }
QStringList SessionRepository::loadFolderPaths() const { return {QStringLiteral("User sessions")}; }
QString SessionRepository::sessionsRootPath() const { return rootPath; }
const SessionProfile *SessionRepository::findById(const QString &) const { return nullptr; }
void SessionRepository::upsert(const SessionProfile &) {}
bool SessionRepository::ensureFolder(const QString &) { return false; }
bool SessionRepository::deleteSession(const QString &) { return false; }
bool SessionRepository::moveSessionToFolder(const QString &, const QString &) { return false; }
bool SessionRepository::deleteFolder(const QString &) { return false; }
bool SessionRepository::moveFolder(const QString &, const QString &) { return false; }
void SessionRepository::reloadFromDisk() {}

} // namespace domain
