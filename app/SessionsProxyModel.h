#pragma once

#include "app/SessionFilter.h"
#include "app/SessionOrder.h"

#include <QSortFilterProxyModel>

class SessionsModel;

// The sessions tree as it is shown: sorted as SessionOrder sorts (folders first, names as a
// reader compares them) and, while a filter text is set, only the items it matches with the
// folders that lead to them. The root "User sessions" always shows. Sorting and filtering follow
// the source's changes as they come.
class SessionsProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit SessionsProxyModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;
    void setFilterText(const QString &text);
    const SessionFilter &sessionFilter() const { return filter; }
    const SessionOrder &sessionOrder() const { return order; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // The source when it is a SessionsModel, asked directly rather than through QVariant.
    const SessionsModel *sessions = nullptr;
    SessionOrder order;
    SessionFilter filter;
};
