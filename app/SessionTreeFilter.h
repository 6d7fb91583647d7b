#pragma once

class QTreeWidgetItem;
class SessionFilter;

// Shows the items below root that the filter matches, with the folders that lead to them, and
// hides the rest; folders on the way to a match are expanded. A folder matches by the text of its
// own path, a session by its own text (name, host, user name and folder). The text is read from
// column 0 under textRole, folded as SessionFilter::fold() does; folders are the items with
// children or with isFolderRole set. An empty filter shows everything. Returns the first matching
// session in the tree's order, or null.
QTreeWidgetItem *applySessionFilter(QTreeWidgetItem *root, const SessionFilter &filter,
                                    int textRole, int isFolderRole);
