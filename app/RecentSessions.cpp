/*
 * Keeps a list of opened profiles in memory and copies it to and from an array in QSettings. The
 * order lies in the position alone: record() puts an entry at the front, and openedAt is stored
 * but not compared. record(), prune() and refresh() change only the memory, so their effect
 * outlives the program only after save().
 */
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

} // namespace

void RecentSessions::record(const domain::SessionProfile &profile, const QDateTime &openedAt)
{
    // Erasing before prepending keeps ids unique and, when a full list gets a known id again, goes
    // from ten to nine to ten, so no other entry is lost.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Entry &e) { return e.id == profile.id; }),
               list.end());
    list.prepend({profile.id, profile.name, profile.kind, openedAt});
    while (list.size() > kMaximum)
        list.removeLast();
}

bool RecentSessions::prune(const std::function<bool(const QString &id)> &exists)
{
    const auto size = list.size();
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const Entry &e) { return !exists(e.id); }),
        list.end());
    return list.size() != size;
}

void RecentSessions::refresh(const domain::SessionProfile &profile)
{
    for (Entry &entry : list) {
        if (entry.id == profile.id) {
            entry.name = profile.name;
            entry.kind = profile.kind;
        }
    }
}

void RecentSessions::load(QSettings &settings)
{
    list.clear();
    const int count = settings.beginReadArray(kGroup);
    // The limit counts accepted entries: of twelve stored, two of them without an id, the other
    // ten are loaded.
    for (int i = 0; i < count && list.size() < kMaximum; ++i) {
        settings.setArrayIndex(i);
        Entry entry;
        entry.id = settings.value(QStringLiteral("id")).toString();
        entry.name = settings.value(QStringLiteral("name")).toString();
        entry.kind = settings.value(QStringLiteral("kind")).toString() == QLatin1String("vnc")
                         ? domain::SessionKind::Vnc
                         : domain::SessionKind::Ssh;
        entry.openedAt = settings.value(QStringLiteral("openedAt")).toDateTime();
        const bool duplicate = std::any_of(list.cbegin(), list.cend(),
                                           [&](const Entry &e) { return e.id == entry.id; });
        if (!entry.id.isEmpty() && !duplicate)
            list.append(entry);
    }
    settings.endArray();
}

void RecentSessions::save(QSettings &settings) const
{
    // Without this, saving three entries over ten would leave the keys of the other seven behind.
    settings.remove(kGroup);
    settings.beginWriteArray(kGroup, int(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        const Entry &entry = list.at(i);
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("id"), entry.id);
        settings.setValue(QStringLiteral("name"), entry.name);
        settings.setValue(QStringLiteral("kind"), kindName(entry.kind));
        settings.setValue(QStringLiteral("openedAt"), entry.openedAt);
    }
    settings.endArray();
}
