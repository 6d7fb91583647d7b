#pragma once

#include "domain/SessionProfile.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class QSettings;

// The sessions opened last, newest first, at most ten; kept in the program's settings, never in
// the profile files. An entry holds what the home page shows, so that a list can be drawn
// without the store; entries of profiles that no longer exist are dropped by prune(). Sessions
// that are not stored (a quick connect, a host of the ssh configuration) are kept by what opens
// them again: the typed endpoint or the alias.
class RecentSessions
{
public:
    enum class Origin {
        Store,        // id names a stored profile
        QuickConnect, // target is the endpoint as typed
        SshConfig,    // target is the host alias
    };

    struct Entry {
        QString id;
        QString name;
        domain::SessionKind kind = domain::SessionKind::Ssh;
        QDateTime openedAt;
        Origin origin = Origin::Store;
        QString target;
    };

    static constexpr int kMaximum = 10;

    const QList<Entry> &entries() const { return list; }

    // Puts the profile first, replacing an older entry of its id.
    void record(const domain::SessionProfile &profile, const QDateTime &openedAt);
    // Puts a session that is not stored first, replacing an older entry of the same target.
    void recordUnstored(Origin origin, const QString &target, const QString &name,
                        domain::SessionKind kind, const QDateTime &openedAt);
    // Keeps only entries of stored profiles whose id exists, and all others; true when any was
    // dropped.
    bool prune(const std::function<bool(const QString &id)> &exists);
    // Brings names and kinds up to date with the store.
    void refresh(const domain::SessionProfile &profile);

    void load(QSettings &settings);
    void save(QSettings &settings) const;

private:
    QList<Entry> list;
};
