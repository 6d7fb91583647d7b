#include "app/SessionOrder.h"

#include <QLocale>

namespace {

// The "C" locale compares code points (Qt 6 then skips the collator, numbers included): a user
// without a locale sorts as in English.
QLocale collationLocale()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

} // namespace

SessionOrder::SessionOrder() : collator(collationLocale())
{
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(false);
}

const QCollatorSortKey &SessionOrder::sortKey(const QString &name) const
{
    // Bounded: names that are gone are forgotten now and then.
    constexpr int kMostKeys = 100000;
    if (int(keys.size()) >= kMostKeys) {
        keys.clear();
        keyIndex.clear();
    }
    auto found = keyIndex.constFind(name);
    if (found == keyIndex.cend()) {
        found = keyIndex.insert(name, int(keys.size()));
        keys.push_back(collator.sortKey(name));
    }
    return keys[size_t(*found)];
}

const QCollatorSortKey &SessionOrder::sortKey(const Entry &entry) const
{
    // The same string, not only an equal one: comparing the text would cost about what the
    // look-up costs.
    if (!entry.collated || entry.collatedBy != this ||
        !entry.collatedName.isSharedWith(entry.name)) {
        entry.collated = collator.sortKey(entry.name);
        entry.collatedName = entry.name;
        entry.collatedBy = this;
    }
    return *entry.collated;
}

int SessionOrder::compareNames(const QString &a, const QString &b) const
{
    const int order = a == b ? 0 : sortKey(a).compare(sortKey(b));
    if (order != 0)
        return order;
    // The collator sees "Alpha" and "alpha" as one name; the tree still needs one order.
    return QString::compare(a, b, Qt::CaseSensitive);
}

bool SessionOrder::lessThan(const Entry &a, const Entry &b) const
{
    if (a.folder != b.folder)
        return a.folder;
    int order = a.name == b.name ? 0 : sortKey(a).compare(sortKey(b));
    // The collator sees "Alpha" and "alpha" as one name; the tree still needs one order.
    if (order == 0)
        order = QString::compare(a.name, b.name, Qt::CaseSensitive);
    if (order != 0)
        return order < 0;
    return a.key < b.key;
}
