#pragma once

#include "app/SessionOrder.h"
#include "app/SessionsChanges.h"
#include "app/SessionsSnapshot.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>

#include <memory>
#include <vector>

// The sessions tree as a model: the root "User sessions", its folders, the sessions and the files
// the store could not read, each in its folder. Rows stand in the order they came; a
// SessionsProxyModel sorts and filters them. Built whole once (reset()), then changed in place
// (apply()), so that the views keep their selection, expansion and scroll position.
class SessionsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        SessionIdRole = Qt::UserRole,          // profile id; sessions only
        IsFolderRole = Qt::UserRole + 1,       // true for the root and folders
        FolderPathRole = Qt::UserRole + 2,     // full folder path; the root and folders only
        SearchTextRole = Qt::UserRole + 3,     // folded text the filter looks in
        UnreadableFileRole = Qt::UserRole + 4, // path of a file the store could not read
        FavoriteRole = Qt::UserRole + 5,
        KindRole = Qt::UserRole + 6,     // domain::SessionKind as int; sessions only
        SortNameRole = Qt::UserRole + 7, // the name as sorted: without the favourite mark
        SortKeyRole = Qt::UserRole + 8,  // unique among siblings: profile id, folder or file path
        // The read-only folder of the user's ssh configuration: an empty string on the folder,
        // the alias on its hosts, nothing elsewhere. The value SshConfigFolder::AliasRole has.
        AliasRole = Qt::UserRole + 16,
    };

    struct Icons {
        QIcon root;
        QIcon folder;
        QIcon ssh;
        QIcon vnc;
        QIcon unreadable;
    };

    explicit SessionsModel(QObject *parent = nullptr);
    ~SessionsModel() override;

    void setIcons(const Icons &icons);

    // Everything anew: for the start, when nothing is shown yet.
    void reset(const SessionsSnapshot &snapshot);
    // Each change as rows inserted, moved, removed or changed.
    void apply(const SessionsChanges &changes);
    // The hosts of the ssh configuration, in the configuration's order, as a second top-level
    // folder named folderName after the root; none while there are no hosts. Hosts that stay
    // keep their rows.
    void setSshConfigHosts(const QString &folderName, const QString &folderToolTip,
                           const QStringList &aliases);
    void setSshHostToolTip(const QString &alias, const QString &toolTip);
    QModelIndex sshConfigIndex(const QString &alias = QString()) const;

    QModelIndex rootIndex() const;
    QModelIndex sessionIndex(const QString &id) const;
    QModelIndex folderIndex(const QString &path) const;
    QModelIndex unreadableIndex(const QString &filePath) const;
    // What SessionOrder sorts an item by (index of this model), without a trip through QVariant:
    // the proxy asks for it at every comparison.
    const SessionOrder::Entry &sortEntry(const QModelIndex &index) const;
    // What the filter matches an item against (SearchTextRole), likewise: asked for every row
    // at every keystroke.
    const QString &searchText(const QModelIndex &index) const;
    // The place of a row among its siblings in order, so that sorting the same rows again
    // compares numbers: -1 until rankChildren() ranks it, and again once the row changes or
    // moves. Rows ranked at different times still compare right, as their names did not change.
    int sortRank(const QModelIndex &index) const;
    // Ranks the rows below parent (no top-level index) where any of them has no rank.
    void rankChildren(const QModelIndex &parent, const SessionOrder &order) const;
    // A mark a filtering proxy keeps on each row (0 until set): which of its passes last found
    // the row shown. Kept beside the row, so that a pass over every row costs no lookups.
    quint32 filterMark(const QModelIndex &index) const;
    void setFilterMark(const QModelIndex &index, quint32 mark) const;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Dragging: sessions and folders, each named once (what lies in a dragged folder travels
    // with it). A drop changes nothing here: it asks for the move (moveRequested()), and the
    // store's change comes back through apply(). Rows are never removed by a view.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

signals:
    // The user dropped these sessions and folders (full paths) on the folder targetFolder.
    void moveRequested(const QStringList &sessionIds, const QStringList &folderPaths,
                       const QString &targetFolder);

private:
    struct Node;
    struct Dragged {
        QStringList sessionIds;
        QStringList folderPaths;
    };

    // What a drag holds, if it is one of this model's and may land in target.
    bool readDrag(const QMimeData *data, const QModelIndex &target, Dragged *dragged) const;

    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(const Node *node) const;
    // The folder of a normalised path, made with the levels missing on the way down.
    Node *ensureFolder(const QString &path);
    Node *folderOrRoot(const QString &path);
    void insertChild(Node *parent, std::unique_ptr<Node> child);
    // A node for the file, in its folder.
    void insertUnreadable(const domain::UnreadableFile &file);
    void removeNode(Node *node);
    void moveNode(Node *node, Node *newParent);
    void renameFolder(const QString &from, const QString &to);
    void setSession(Node *node, const SessionRow &row);
    static void setName(Node *node, const QString &name);
    // After a folder's path changed: the paths and texts below it, and one dataChanged per
    // folder's children.
    void refreshBelow(Node *folder);
    void forget(const Node *node);
    static void renumber(Node *parent, size_t from);

    std::unique_ptr<Node> top; // invisible: its one child is the root
    Node *root = nullptr;
    QHash<QString, Node *> sessions;
    QHash<QString, Node *> folders;
    QHash<QString, Node *> unreadable;
    Node *sshFolder = nullptr;
    QHash<QString, Node *> sshHosts;
    Icons icons;
    bool resetting = false;
};
