#include "app/SessionsProxyModel.h"

#include "app/SessionsModel.h"

#include <limits>

SessionsProxyModel::SessionsProxyModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

void SessionsProxyModel::setSourceModel(QAbstractItemModel *model)
{
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    sessions = qobject_cast<const SessionsModel *>(model);
    // Another model is asked row by row, a folder shown while anything below it matches.
    setRecursiveFilteringEnabled(!sessions);
    shownStale = true;
    if (sessions) {
        // Connected before the base class's own handlers, which already ask which rows show:
        // the rows that show are found again before that, once per change.
        const auto stale = [this] {
            shownStale = true;
        };
        connect(model, &QAbstractItemModel::rowsInserted, this, stale);
        connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
        connect(model, &QAbstractItemModel::rowsMoved, this, stale);
        connect(model, &QAbstractItemModel::dataChanged, this, stale);
        connect(model, &QAbstractItemModel::layoutChanged, this, stale);
        connect(model, &QAbstractItemModel::modelReset, this, stale);
    }
    QSortFilterProxyModel::setSourceModel(model);
    if (sessions) {
        // After the base class: a change below a hidden folder can show the folder, which the
        // base class, asking only about the changed rows, would not see.
        const auto refilter = [this] {
            if (!filter.isEmpty())
                invalidateFilter();
        };
        connect(model, &QAbstractItemModel::rowsInserted, this, refilter);
        connect(model, &QAbstractItemModel::rowsRemoved, this, refilter);
        connect(model, &QAbstractItemModel::rowsMoved, this, refilter);
        connect(model, &QAbstractItemModel::dataChanged, this, refilter);
    }
}

bool SessionsProxyModel::setFilterText(const QString &text)
{
    SessionFilter next(text);
    if (next.isEmpty() && filter.isEmpty())
        return false;
    if (!sessions) {
        filter = std::move(next);
        invalidateFilter();
        return true;
    }
    // Without a filter everything shows, whatever changed since.
    const bool known = !shownStale || filter.isEmpty();
    const bool everythingBefore = known && showsEverything;
    // Typing on at the end only drops rows: the rest of the tree need not be looked at. Deleting
    // at the end only brings rows: those shown stay without being matched again.
    Pass pass = known ? Pass::Compared : Pass::Anew;
    if (known && !filter.isEmpty() && !everythingBefore && !next.isEmpty()) {
        if (next.narrows(filter))
            pass = Pass::Narrowing;
        else if (filter.narrows(next))
            pass = Pass::Widening;
    }
    filter = std::move(next);
    const bool changed = findShown(pass);
    // A keystroke that leaves the same rows costs the view nothing.
    if (known && !changed)
        return false;
    // One layout change: rows removed or inserted one range at a time would each cost a walk
    // over the view's persistent indexes and the proxy's mappings.
    invalidate();
    return true;
}

bool SessionsProxyModel::findShown(Pass pass) const
{
    const bool everythingBefore = showsEverything;
    const quint32 before = mark;
    shownStale = false;
    showsEverything = filter.isEmpty();
    if (showsEverything)
        return !everythingBefore;
    // Never 0, the mark of a row no pass has seen.
    mark = mark == std::numeric_limits<quint32>::max() ? 1 : mark + 1;
    Walk walk{pass, everythingBefore, before};
    findShownBelow(QModelIndex(), &walk);
    showsEverything = pass != Pass::Narrowing && walk.shown == walk.rows;
    return walk.changed;
}

bool SessionsProxyModel::findShownBelow(const QModelIndex &parent, Walk *walk) const
{
    // Bottom up, each row looked at once: shown when it matches or anything below it does.
    bool any = false;
    const int count = sessions->rowCount(parent);
    walk->rows += count;
    // The rows that show are sorted again after the pass: as numbers, where ranked before.
    if (parent.isValid() && count > 0)
        sessions->rankChildren(parent, order);
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = sessions->index(row, 0, parent);
        const bool shownBefore =
            walk->everythingBefore || sessions->filterMark(index) == walk->before;
        // Hidden before a narrowing, hidden after it, and all below it too.
        if (walk->pass == Pass::Narrowing && !shownBefore)
            continue;
        const bool below = findShownBelow(index, walk);
        const bool show = below || (walk->pass == Pass::Widening && shownBefore) ||
                          filter.matches(sessions->searchText(index));
        if (show) {
            sessions->setFilterMark(index, mark);
            ++walk->shown;
            any = true;
        }
        if (show != shownBefore)
            walk->changed = true;
    }
    return any;
}

bool SessionsProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (filter.isEmpty())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (sessions) {
        if (shownStale)
            findShown(Pass::Anew);
        // The store's root, where a search that finds nothing still leaves the user.
        return sessions->filterMark(index) == mark ||
               (!sourceParent.isValid() && index == sessions->rootIndex());
    }
    if (!sourceParent.isValid() && index.data(SessionsModel::IsFolderRole).toBool() &&
        index.data(SessionsModel::FolderPathRole).toString() == domain::kRootFolderName)
        return true;
    return filter.matches(index.data(SessionsModel::SearchTextRole).toString());
}

bool SessionsProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    int leftRank = sessions ? sessions->sortRank(left) : -1;
    int rightRank = sessions ? sessions->sortRank(right) : -1;
    // Siblings both ranked, the comparison of nearly every sort: ranks are only given below a
    // folder, so these are no top-level rows.
    if (leftRank >= 0 && rightRank >= 0)
        return leftRank < rightRank;
    // The top level is the store's root, then the ssh configuration's folder.
    const QModelIndex parent = left.parent();
    if (!parent.isValid())
        return left.row() < right.row();
    if (sessions) {
        // Two rows without a place: a sort of many, for which the rows are ranked first, a
        // cheaper comparison. One changed or new row among ranked ones is compared by name.
        if (leftRank < 0 && rightRank < 0) {
            sessions->rankChildren(parent, order);
            leftRank = sessions->sortRank(left);
            rightRank = sessions->sortRank(right);
        }
        if (leftRank >= 0 && rightRank >= 0)
            return leftRank < rightRank;
        return order.lessThan(sessions->sortEntry(left), sessions->sortEntry(right));
    }
    const auto entryOf = [](const QModelIndex &index) {
        SessionOrder::Entry entry;
        entry.folder = index.data(SessionsModel::IsFolderRole).toBool();
        entry.name = index.data(SessionsModel::SortNameRole).toString();
        entry.key = index.data(SessionsModel::SortKeyRole).toString();
        return entry;
    };
    const SessionOrder::Entry a = entryOf(left);
    const SessionOrder::Entry b = entryOf(right);
    return order.lessThan(a, b);
}
