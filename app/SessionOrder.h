#pragma once

#include <QCollator>
#include <QHash>
#include <QString>

#include <deque>
#include <optional>

// The order of the sessions tree, as a file manager sorts: folders before sessions, then by name
// as a reader compares them (case and accents only break ties, "srv-10" after "srv-9"). Names
// equal to the reader are ordered exactly, then by a key of the caller's (the profile id), so
// the order never depends on the order things were read in. Keeps the collation key of every
// name it compared, so that sorting the same names again costs no collation.
class SessionOrder
{
public:
    SessionOrder();

    struct Entry {
        Entry() = default;
        Entry(bool folder, const QString &name, const QString &key)
            : folder(folder), name(name), key(key)
        {}

        bool folder = false;
        QString name; // as the user named it, without the favourite mark
        QString key;  // last tie-break, unique among siblings (profile id, folder path)

        // The collation key of name, made at its first comparison: a sort compares each entry
        // many times, and looking the key up by name would hash the name every time. Made
        // anew once name is another string.
        mutable std::optional<QCollatorSortKey> collated;
        mutable QString collatedName;
        mutable const SessionOrder *collatedBy = nullptr;
    };

    bool lessThan(const Entry &a, const Entry &b) const;
    // Names alone: <0, 0 or >0.
    int compareNames(const QString &a, const QString &b) const;

private:
    const QCollatorSortKey &sortKey(const QString &name) const;
    const QCollatorSortKey &sortKey(const Entry &entry) const;

    QCollator collator;
    mutable QHash<QString, int> keyIndex;
    // A deque: a key stays where it is while others are added.
    mutable std::deque<QCollatorSortKey> keys;
};
