#include "app/RecentSessions.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("RecentSessions");

// load() compares with the same "vnc", so both places must change together.
QString kindName(domain::SessionKind kind)
{
    return kind == domain::SessionKind::Vnc ? QStringLiteral("vnc") : QStringLiteral("ssh");
}

QString originName(RecentSessions::Origin origin)
{
    switch (origin) {
    case RecentSessions::Origin::QuickConnect:
        return QStringLiteral("quick-connect");
    case RecentSessions::Origin::SshConfig:
        return QStringLiteral("ssh-config");
    case RecentSessions::Origin::Store:
        break;
    }
    return QStringLiteral("store");
}

// Files written before unstored entries existed have no origin: their entries are stored ones.
RecentSessions::Origin originFromName(const QString &name)
{
    if (name == QLatin1String("quick-connect"))
        return RecentSessions::Origin::QuickConnect;
    if (name == QLatin1String("ssh-config"))
        return RecentSessions::Origin::SshConfig;
    return RecentSessions::Origin::Store;
}

// The key an entry is known by: the id of a stored profile, the target of any other.
QString keyOf(RecentSessions::Origin origin, const QString &idOrTarget)
{
    return origin == RecentSessions::Origin::Store
               ? idOrTarget
               : originName(origin) + QLatin1Char(':') + idOrTarget;
}

QString keyOf(const RecentSessions::Entry &entry)
{
    return keyOf(entry.origin,
                 entry.origin == RecentSessions::Origin::Store ? entry.id : entry.target);
}

void putFirst(QList<RecentSessions::Entry> &list, const RecentSessions::Entry &entry)
{
    const QString key = keyOf(entry);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const RecentSessions::Entry &e) { return keyOf(e) == key; }),
               list.end());
    list.prepend(entry);
    while (list.size() > RecentSessions::kMaximum)
        list.removeLast();
}

} // namespace

void RecentSessions::record(const domain::SessionProfile &profile, const QDateTime &openedAt)
{
    putFirst(list, {profile.id, profile.name, profile.kind, openedAt, Origin::Store, QString()});
}

void RecentSessions::recordUnstored(Origin origin, const QString &target, const QString &name,
                                    domain::SessionKind kind, const QDateTime &openedAt)
{
    if (origin == Origin::Store || target.isEmpty())
        return;
    putFirst(list, {QString(), name, kind, openedAt, origin, target});
}

bool RecentSessions::prune(const std::function<bool(const QString &id)> &exists)
{
    const auto size = list.size();
    list.erase(
        std::remove_if(list.begin(), list.end(),
                       [&](const Entry &e) { return e.origin == Origin::Store && !exists(e.id); }),
        list.end());
    return list.size() != size;
}

void RecentSessions::refresh(const domain::SessionProfile &profile)
{
    for (Entry &entry : list) {
        if (entry.origin == Origin::Store && entry.id == profile.id) {
            entry.name = profile.name;
            entry.kind = profile.kind;
        }
    }
}

void RecentSessions::load(QSettings &settings)
{
    list.clear();
    const int count = settings.beginReadArray(kGroup);
    for (int i = 0; i < count && list.size() < kMaximum; ++i) {
        settings.setArrayIndex(i);
        Entry entry;
        entry.id = settings.value(QStringLiteral("id")).toString();
        entry.name = settings.value(QStringLiteral("name")).toString();
        entry.kind = settings.value(QStringLiteral("kind")).toString() == QLatin1String("vnc")
                         ? domain::SessionKind::Vnc
                         : domain::SessionKind::Ssh;
        entry.openedAt = settings.value(QStringLiteral("openedAt")).toDateTime();
        entry.origin = originFromName(settings.value(QStringLiteral("origin")).toString());
        entry.target = settings.value(QStringLiteral("target")).toString();
        if (entry.origin != Origin::Store)
            entry.id.clear();
        const QString key = keyOf(entry);
        const bool duplicate = std::any_of(list.cbegin(), list.cend(),
                                           [&](const Entry &e) { return keyOf(e) == key; });
        const bool complete =
            entry.origin == Origin::Store ? !entry.id.isEmpty() : !entry.target.isEmpty();
        if (complete && !duplicate)
            list.append(entry);
    }
    settings.endArray();
}

void RecentSessions::save(QSettings &settings) const
{
    settings.remove(kGroup);
    settings.beginWriteArray(kGroup, int(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        const Entry &entry = list.at(i);
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("id"), entry.id);
        settings.setValue(QStringLiteral("name"), entry.name);
        settings.setValue(QStringLiteral("kind"), kindName(entry.kind));
        settings.setValue(QStringLiteral("openedAt"), entry.openedAt);
        if (entry.origin != Origin::Store) {
            settings.setValue(QStringLiteral("origin"), originName(entry.origin));
            settings.setValue(QStringLiteral("target"), entry.target);
        }
    }
    settings.endArray();
}
