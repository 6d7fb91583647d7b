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
    // False when the rows shown stay the same, so that the view has nothing to lay out anew.
    bool setFilterText(const QString &text);
    const SessionFilter &sessionFilter() const { return filter; }
    const SessionOrder &sessionOrder() const { return order; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // Which rows show under the filter, found in one pass that marks them in the source with
    // this pass's mark. A narrowing looks only at the rows shown before, a widening keeps them
    // without matching them again; the other passes compare with the last pass, unless the
    // rows changed since. True when the shown rows changed.
    enum class Pass { Anew, Compared, Narrowing, Widening };
    struct Walk {
        Pass pass;
        bool everythingBefore;
        quint32 before;
        int rows = 0;
        int shown = 0;
        bool changed = false;
    };
    bool findShown(Pass pass) const;
    bool findShownBelow(const QModelIndex &parent, Walk *walk) const;

    // The source when it is a SessionsModel, asked directly rather than through QVariant.
    const SessionsModel *sessions = nullptr;
    SessionOrder order;
    SessionFilter filter;
    mutable quint32 mark = 0;
    // The source changed since the last pass: its marks tell nothing about new rows.
    mutable bool shownStale = true;
    mutable bool showsEverything = true;
};
