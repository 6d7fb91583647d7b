#include "app/SessionsProxyModel.h"

#include "app/SessionsModel.h"

SessionsProxyModel::SessionsProxyModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // A folder shows while anything below it matches.
    setRecursiveFilteringEnabled(true);
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

void SessionsProxyModel::setSourceModel(QAbstractItemModel *model)
{
    sessions = qobject_cast<const SessionsModel *>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

void SessionsProxyModel::setFilterText(const QString &text)
{
    SessionFilter next(text);
    if (next.isEmpty() && filter.isEmpty())
        return;
    // Narrowing, the proxy would remove the rows that go one range at a time, each costing a walk
    // over every persistent index (the view's expanded folders): one layout change costs less.
    // The first letter typed and a widening mostly keep or bring rows: those go one by one.
    const bool relayout = !filter.isEmpty() && next.narrows(filter);
    filter = std::move(next);
    if (relayout)
        invalidate();
    else
        invalidateFilter();
}

bool SessionsProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (filter.isEmpty())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (sessions) {
        // The store's root, where a search that finds nothing still leaves the user.
        return index == sessions->rootIndex() || filter.matches(sessions->searchText(index));
    }
    if (!sourceParent.isValid() && index.data(SessionsModel::IsFolderRole).toBool() &&
        index.data(SessionsModel::FolderPathRole).toString() == domain::kRootFolderName)
        return true;
    return filter.matches(index.data(SessionsModel::SearchTextRole).toString());
}

bool SessionsProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // The top level is the store's root, then the ssh configuration's folder.
    if (!left.parent().isValid())
        return left.row() < right.row();
    if (sessions)
        return order.lessThan(sessions->sortEntry(left), sessions->sortEntry(right));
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
