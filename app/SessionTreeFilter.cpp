#include "app/SessionTreeFilter.h"

#include "app/SessionFilter.h"

#include <QTreeWidgetItem>

namespace {

// Depth first, so that the first session found is the first one the tree shows. Returns whether
// anything below or at item stays visible.
bool filterItem(QTreeWidgetItem *item, const SessionFilter &filter, int textRole, int isFolderRole,
                QTreeWidgetItem **first)
{
    const bool isFolder = item->data(0, isFolderRole).toBool() || item->childCount() > 0;
    const bool ownMatch = filter.matches(item->data(0, textRole).toString());
    bool visible = ownMatch;
    if (isFolder) {
        bool childVisible = false;
        for (int i = 0; i < item->childCount(); ++i)
            childVisible =
                filterItem(item->child(i), filter, textRole, isFolderRole, first) || childVisible;
        visible = visible || childVisible;
        // Only while searching: an empty filter leaves the folders as the user set them.
        if (childVisible && !filter.isEmpty() && !item->isExpanded())
            item->setExpanded(true);
    } else if (ownMatch && !*first) {
        *first = item;
    }
    if (item->isHidden() == visible)
        item->setHidden(!visible);
    return visible;
}

} // namespace

QTreeWidgetItem *applySessionFilter(QTreeWidgetItem *root, const SessionFilter &filter,
                                    int textRole, int isFolderRole)
{
    QTreeWidgetItem *first = nullptr;
    if (!root)
        return nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        filterItem(root->child(i), filter, textRole, isFolderRole, &first);
    if (root->isHidden())
        root->setHidden(false);
    if (!filter.isEmpty() && !root->isExpanded())
        root->setExpanded(true);
    return first;
}
