#pragma once

#include "domain/SessionProfile.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class QSettings;

// The profiles opened last, newest first, at most ten; kept in the program's settings, never in
// the profile files. An entry holds what the home page shows, so that a list can be drawn
// without the store; entries of profiles that no longer exist are dropped by prune().
class RecentSessions
{
public:
    struct Entry {
        QString id;
        QString name;
        domain::SessionKind kind = domain::SessionKind::Ssh;
        QDateTime openedAt;
    };

    static constexpr int kMaximum = 10;

    const QList<Entry> &entries() const { return list; }

    // Puts the profile first, replacing an older entry of its id.
    void record(const domain::SessionProfile &profile, const QDateTime &openedAt);
    // Keeps only entries whose id exists; true when any was dropped.
    bool prune(const std::function<bool(const QString &id)> &exists);
    // Brings names and kinds up to date with the store.
    void refresh(const domain::SessionProfile &profile);

    void load(QSettings &settings);
    void save(QSettings &settings) const;

private:
    QList<Entry> list;
};
