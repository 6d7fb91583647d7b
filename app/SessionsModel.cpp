/*
 * Holds the session tree as nodes owned by their parents and serves it through the Qt item model
 * interface. An invisible top node carries the root folder and, while there are aliases, the ssh
 * configuration's folder beside it. Whole snapshots come in through reset(), differences through
 * apply(), and both end in the same few helpers that insert, move and remove nodes. Those helpers
 * keep three things in step: the child lists, the row cached in each node, and the hashes that
 * find a node by its key. Sort ranks and filter marks are stored in the nodes as a cache for
 * whoever sorts and filters the rows.
 */
#include "app/SessionsModel.h"

#include "app/SessionFilter.h"
#include "app/UnreadableFiles.h"

#include <QDataStream>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIODevice>
#include <QMimeData>
#include <QPalette>

#include <QSet>

#include <algorithm>

// One row of the tree. Model indexes and the lookup hashes hold its bare address, which stays the
// same when the child list grows or the node changes parents, because the list stores pointers and
// not the nodes themselves.
struct SessionsModel::Node {
    enum class Type { Folder, Session, Unreadable, SshFolder, SshHost };

    Type type = Type::Folder;
    // Not owning; null only for the invisible top node.
    Node *parent = nullptr;
    // Position in the parent's children, kept here so that indexOf() need not search for it.
    // Whatever shifts the children must update it before an index is made again.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
    QString key;               // folder path, profile id or file path
    QString name;              // folder name, profile name or file name
    SessionOrder::Entry order; // name and key again, as sorted
    QString searchText;
    // Mutable, as is the rank below, because both are written through const methods: they are
    // caches and no part of what the model shows.
    mutable quint32 filterMark = 0;
    // -1 means not ranked. A single -1 among siblings makes rankChildren() rank the whole group
    // again.
    mutable int sortRank = -1; // among the siblings, once ranked
    QString toolTip;           // the ssh configuration's items
    SessionRow session;
    domain::UnreadableFile file;
};

namespace {

const QString kDragMimeType = QStringLiteral("application/x-velmora-sessions");

QString lastSegment(const QString &path)
{
    // Without a slash lastIndexOf() gives -1, so the whole path is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The path without the root: what a session's text names as its folder.
QString belowRoot(const QString &folderPath)
{
    // The extra 1 skips the slash. For the root itself the start lies past the end and the result
    // is empty.
    return folderPath.mid(domain::kRootFolderName.size() + 1);
}

QString sessionSearchText(const SessionRow &row)
{
    // One field a line, so that a query never matches across two of them.
    const QStringView folder = QStringView(row.folderPath).mid(domain::kRootFolderName.size() + 1);
    QString text;
    // The 3 is for the line breaks between the four fields.
    text.reserve(row.name.size() + row.host.size() + row.username.size() + folder.size() + 3);
    text.append(row.name).append(QLatin1Char('\n')).append(row.host).append(QLatin1Char('\n'));
    text.append(row.username).append(QLatin1Char('\n')).append(folder);
    return SessionFilter::fold(text);
}

} // namespace

SessionsModel::SessionsModel(QObject *parent) : QAbstractItemModel(parent)
{
    // Before any view or proxy hears of the change: a changed row may sort elsewhere now.
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // Rows directly under the invisible top have an invalid parent index, so their
                // nodes are looked up in top.
                const Node *parentNode =
                    topLeft.parent().isValid() ? nodeOf(topLeft.parent()) : top.get();
                for (int row = topLeft.row(); parentNode && row <= bottomRight.row(); ++row)
                    parentNode->children[size_t(row)]->sortRank = -1;
            });
    // Builds the root folder at once, so that ensureFolder() has a place to start from even before
    // the first snapshot.
    reset(SessionsSnapshot());
}

SessionsModel::~SessionsModel() = default;

void SessionsModel::setIcons(const Icons &newIcons)
{
    icons = newIcons;
    if (root)
        emit dataChanged(rootIndex(), rootIndex(), {Qt::DecorationRole});
}

// Replaces the whole tree. The ssh configuration's rows go with it and come back only with the
// next setSshConfigHosts().
void SessionsModel::reset(const SessionsSnapshot &snapshot)
{
    beginResetModel();
    // Keeps insertChild() from announcing single rows, which must not happen between
    // beginResetModel() and endResetModel().
    resetting = true;
    sessions.clear();
    folders.clear();
    unreadable.clear();
    sshHosts.clear();
    sshFolder = nullptr;
    // This destroys the old nodes; the hashes that pointed to them have been emptied above.
    top = std::make_unique<Node>();
    auto rootNode = std::make_unique<Node>();
    rootNode->key = domain::kRootFolderName;
    setName(rootNode.get(), domain::kRootFolderName);
    root = rootNode.get();
    // Also enters the root in folders, which is where the recursion of ensureFolder() stops. It
    // must therefore come before the folders of the snapshot.
    insertChild(top.get(), std::move(rootNode));
    sessions.reserve(int(snapshot.sessions.size()));
    for (const QString &path : snapshot.folders)
        ensureFolder(path);
    for (const SessionRow &row : snapshot.sessions) {
        auto node = std::make_unique<Node>();
        node->type = Node::Type::Session;
        node->key = row.id;
        setSession(node.get(), row);
        insertChild(ensureFolder(row.folderPath), std::move(node));
    }
    for (const domain::UnreadableFile &file : snapshot.unreadable) {
        insertUnreadable(file);
    }
    resetting = false;
    endResetModel();
}

// Works through the lists in a fixed order. Renames come before the sessions because the session
// rows already name the new folder paths, and folders are removed last, when the sessions that
// moved out of them are in their new place.
void SessionsModel::apply(const SessionsChanges &changes)
{
    for (const QString &path : changes.foldersAdded)
        ensureFolder(path);
    for (const auto &rename : changes.foldersRenamed)
        renameFolder(rename.first, rename.second);
    for (const SessionRow &row : changes.sessionsAdded) {
        if (sessions.contains(row.id)) {
            // Already listed: then it is a change like the others.
            SessionsChanges moved;
            moved.sessionsMoved << row;
            // Goes through apply() again with a single moved row, so a known id never gets a
            // second node.
            apply(moved);
            continue;
        }
        auto node = std::make_unique<Node>();
        node->type = Node::Type::Session;
        node->key = row.id;
        setSession(node.get(), row);
        insertChild(ensureFolder(row.folderPath), std::move(node));
    }
    const auto changeSession = [this](const SessionRow &row) {
        Node *node = sessions.value(row.id);
        if (!node)
            return;
        Node *folder = ensureFolder(row.folderPath);
        // The move comes first and the index is taken after it, since both parent and row may be
        // different by then. The data is announced even after a move, because the texts may have
        // changed too.
        if (node->parent != folder)
            moveNode(node, folder);
        setSession(node, row);
        const QModelIndex index = indexOf(node);
        emit dataChanged(index, index);
    };
    for (const SessionRow &row : changes.sessionsMoved)
        changeSession(row);
    for (const SessionRow &row : changes.sessionsChanged)
        changeSession(row);
    for (const QString &id : changes.sessionsRemoved) {
        if (Node *node = sessions.value(id))
            removeNode(node);
    }
    for (const QString &path : changes.unreadableRemoved) {
        if (Node *node = unreadable.value(path))
            removeNode(node);
    }
    for (const domain::UnreadableFile &file : changes.unreadableAdded) {
        // The hash holds one node per path, so an older row for the same file has to go before the
        // new one is entered.
        if (Node *old = unreadable.value(file.path))
            removeNode(old);
        insertUnreadable(file);
    }
    for (const QString &path : changes.foldersRemoved) {
        Node *node = folders.value(path);
        // The root stays whatever the list says: the other folders hang below it. Removing a
        // folder takes everything still below it along.
        if (node && node != root)
            removeNode(node);
    }
}

// Brings the ssh folder in line with aliases by changing only what differs. Hosts that stay keep
// their nodes, so persistent indexes to them, such as a view's selection, remain valid.
void SessionsModel::setSshConfigHosts(const QString &folderName, const QString &folderToolTip,
                                      const QStringList &aliases)
{
    // Without aliases there is no folder either. Removing it also takes its hosts out of sshHosts,
    // through forget().
    if (aliases.isEmpty()) {
        if (sshFolder)
            removeNode(sshFolder);
        return;
    }
    if (!sshFolder) {
        auto node = std::make_unique<Node>();
        node->type = Node::Type::SshFolder;
        node->key = folderName;
        setName(node.get(), folderName);
        node->searchText = SessionFilter::fold(folderName);
        // insertChild() sets sshFolder, which the steps below rely on. The tooltip of a new folder
        // is filled in by the comparison that follows.
        insertChild(top.get(), std::move(node));
    }
    if (sshFolder->name != folderName || sshFolder->toolTip != folderToolTip) {
        sshFolder->key = folderName;
        setName(sshFolder, folderName);
        sshFolder->searchText = SessionFilter::fold(folderName);
        sshFolder->toolTip = folderToolTip;
        const QModelIndex index = indexOf(sshFolder);
        emit dataChanged(index, index);
    }
    const QSet<QString> wanted(aliases.cbegin(), aliases.cend());
    // From the last row to the first, because a removal shifts only the rows behind it and those
    // have been looked at already.
    for (int row = int(sshFolder->children.size()) - 1; row >= 0; --row) {
        Node *host = sshFolder->children[size_t(row)].get();
        if (!wanted.contains(host->key))
            removeNode(host);
    }
    // Those that stay keep their rows; the new ones come in the configuration's order.
    for (const QString &alias : aliases) {
        // Also true for an alias that comes a second time in the list, which thus gets no second
        // row.
        if (sshHosts.contains(alias))
            continue;
        auto node = std::make_unique<Node>();
        node->type = Node::Type::SshHost;
        node->key = alias;
        setName(node.get(), alias);
        node->searchText = SessionFilter::fold(alias);
        insertChild(sshFolder, std::move(node));
    }
    // The configuration's order, for the proxy to keep: no name, the position as the key.
    for (int i = 0; i < aliases.size(); ++i) {
        Node *host = sshHosts.value(aliases.at(i));
        // Padded with zeros so that comparing the keys as text gives the numeric order: 00000002
        // comes before 00000010, whereas 10 would come before 2.
        const QString position = QString::number(i).rightJustified(8, QLatin1Char('0'));
        if (host->order.key == position && host->order.name.isEmpty())
            continue;
        host->order.name.clear();
        host->order.key = position;
        const QModelIndex index = indexOf(host);
        // Besides telling the views, this resets the host's sort rank through the slot connected
        // in the constructor.
        emit dataChanged(index, index, {SortKeyRole});
    }
}

void SessionsModel::setSshHostToolTip(const QString &alias, const QString &toolTip)
{
    Node *host = sshHosts.value(alias);
    if (!host || host->toolTip == toolTip)
        return;
    host->toolTip = toolTip;
    const QModelIndex index = indexOf(host);
    emit dataChanged(index, index, {Qt::ToolTipRole});
}

QModelIndex SessionsModel::sshConfigIndex(const QString &alias) const
{
    // An empty alias stands for the folder, just as data() answers AliasRole with an empty string
    // there. An unknown alias gives a null node and so an invalid index.
    return indexOf(alias.isEmpty() ? sshFolder : sshHosts.value(alias));
}

QModelIndex SessionsModel::rootIndex() const
{
    return indexOf(root);
}

QModelIndex SessionsModel::sessionIndex(const QString &id) const
{
    return indexOf(sessions.value(id));
}

QModelIndex SessionsModel::folderIndex(const QString &path) const
{
    // Normalised first, as the folders are kept under their normalised paths. The lookup creates
    // nothing: an unknown folder gives an invalid index.
    return indexOf(folders.value(normalizedFolderPath(path)));
}

QModelIndex SessionsModel::unreadableIndex(const QString &filePath) const
{
    return indexOf(unreadable.value(filePath));
}

QModelIndex SessionsModel::index(int row, int column, const QModelIndex &parent) const
{
    // Asked for twice at every comparison of a sort: bounds checked here, not through the
    // virtual rowCount() and columnCount() that hasIndex() would call.
    if (row < 0 || column != 0 || parent.column() > 0)
        return QModelIndex();
    const Node *parentNode = parent.isValid() ? nodeOf(parent) : top.get();
    if (size_t(row) >= parentNode->children.size())
        return QModelIndex();
    // The index carries the node's address, from which nodeOf() gets the node back. It is valid
    // only as long as the node exists.
    return createIndex(row, column, parentNode->children[size_t(row)].get());
}

QModelIndex SessionsModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    // The root folder and the ssh folder sit directly under top, which has no index of its own, so
    // their parent is the invalid index.
    if (!node || node->parent == top.get())
        return QModelIndex();
    return indexOf(node->parent);
}

int SessionsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const Node *node = parent.isValid() ? nodeOf(parent) : top.get();
    return int(node->children.size());
}

int SessionsModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SessionsModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return QVariant();
    const bool isSession = node->type == Node::Type::Session;
    const bool isUnreadable = node->type == Node::Type::Unreadable;
    const bool isSsh = node->type == Node::Type::SshFolder || node->type == Node::Type::SshHost;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The star is added for display only. The sort name and the search text come from the
        // plain name.
        if (isSession && node->session.favorite)
            return QStringLiteral("* %1").arg(node->name);
        if (isUnreadable)
            return tr("%1 (%2)").arg(node->name, unreadableReasonText(node->file.reason));
        return node->name;
    case Qt::DecorationRole:
        // Asked before the type, since the root is an ordinary Folder node and is told apart only
        // by its address.
        if (node == root)
            return icons.root;
        if (isSession)
            return node->session.kind == domain::SessionKind::Vnc ? icons.vnc : icons.ssh;
        if (node->type == Node::Type::SshHost)
            return icons.ssh;
        return isUnreadable ? icons.unreadable : icons.folder;
    case Qt::ToolTipRole:
        if (isSsh)
            return node->toolTip;
        if (isUnreadable)
            return tr("%1 %2. Velmora leaves it as it is; once it is mended it shows as a "
                      "session again.")
                .arg(node->file.path, unreadableReasonText(node->file.reason));
        return QVariant();
    case Qt::ForegroundRole:
        if (isUnreadable)
            return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return QVariant();
    case SessionIdRole:
        // An invalid variant on the other rows lets a caller tell that the row is no session. The
        // folder path, file and alias roles answer in the same way.
        return isSession ? QVariant(node->key) : QVariant();
    case IsFolderRole:
        return node->type == Node::Type::Folder || node->type == Node::Type::SshFolder;
    case FolderPathRole:
        return node->type == Node::Type::Folder ? QVariant(node->key) : QVariant();
    case SearchTextRole:
        return node->searchText;
    case UnreadableFileRole:
        return isUnreadable ? QVariant(node->key) : QVariant();
    case FavoriteRole:
        return isSession && node->session.favorite;
    case KindRole:
        return isSession ? QVariant(int(node->session.kind)) : QVariant();
    case SortNameRole:
        return node->order.name;
    case SortKeyRole:
        return node->order.key;
    case AliasRole:
        // An empty but valid string, unlike the invalid variant that rows outside the ssh
        // configuration give.
        if (node->type == Node::Type::SshFolder)
            return QString();
        return node->type == Node::Type::SshHost ? QVariant(node->key) : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags SessionsModel::flags(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    switch (node->type) {
    case Node::Type::Folder:
        // Things can be dropped on the root, but it cannot be dragged itself.
        if (node == root)
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
               Qt::ItemIsDropEnabled;
    // Rows that never hold others say so: a view opening every folder need not remember them
    // as opened (one persistent index each, which every change of the proxy walks).
    case Node::Type::Session:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
               Qt::ItemNeverHasChildren;
    case Node::Type::Unreadable:
        // It stands for no session: nothing to open, drag or select.
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    case Node::Type::SshFolder:
        // Read only: nothing dragged out of it or dropped into it.
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case Node::Type::SshHost:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }
    return Qt::NoItemFlags;
}

QStringList SessionsModel::mimeTypes() const
{
    return {kDragMimeType};
}

// Packs the dragged sessions and folders into one byte array. The root, unreadable files and ssh
// rows are skipped. The caller owns the result.
QMimeData *SessionsModel::mimeData(const QModelIndexList &indexes) const
{
    QList<const Node *> nodes;
    for (const QModelIndex &index : indexes) {
        const Node *node = nodeOf(index);
        const bool draggable = node && ((node->type == Node::Type::Folder && node != root) ||
                                        node->type == Node::Type::Session);
        if (draggable && !nodes.contains(node))
            nodes << node;
    }
    QStringList sessionIds;
    QStringList folderPaths;
    for (const Node *node : std::as_const(nodes)) {
        // What lies in a folder that is dragged as well travels with that folder. Dragging the
        // folder a/b together with a session inside it therefore yields only a/b. The walk goes up
        // through all ancestors, so deeper levels are covered too.
        const bool inDraggedFolder =
            std::any_of(nodes.cbegin(), nodes.cend(), [node](const Node *other) {
                for (const Node *level = node->parent; level; level = level->parent) {
                    if (level == other)
                        return true;
                }
                return false;
            });
        if (inDraggedFolder)
            continue;
        (node->type == Node::Type::Folder ? folderPaths : sessionIds) << node->key;
    }
    // With null the view starts no drag at all.
    if (sessionIds.isEmpty() && folderPaths.isEmpty())
        return nullptr;
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    // Session ids first, then folder paths: readDrag() reads them back in this order.
    stream << sessionIds << folderPaths;
    auto *data = new QMimeData;
    data->setData(kDragMimeType, encoded);
    return data;
}

Qt::DropActions SessionsModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

// Checks and unpacks a drag for a drop on target. The contents of dragged count only when this
// returns true, because the lists may be partly filled before a check fails.
bool SessionsModel::readDrag(const QMimeData *data, const QModelIndex &target,
                             Dragged *dragged) const
{
    // A drop beside the rows has an invalid target and is refused here, and so is one on anything
    // that is not a store folder.
    const Node *folder = nodeOf(target);
    if (!data || !folder || folder->type != Node::Type::Folder || !data->hasFormat(kDragMimeType))
        return false;
    QDataStream stream(data->data(kDragMimeType));
    stream >> dragged->sessionIds >> dragged->folderPaths;
    // Catches data that ends too early or does not have the expected form.
    if (stream.status() != QDataStream::Ok)
        return false;
    // A folder cannot go into itself or below it.
    for (const QString &path : std::as_const(dragged->folderPaths)) {
        // The slash keeps neighbours with a common beginning apart: a/b may be dropped on a/bc,
        // but not on a/b/c.
        if (folder->key == path || folder->key.startsWith(path + QLatin1Char('/')))
            return false;
    }
    return !dragged->sessionIds.isEmpty() || !dragged->folderPaths.isEmpty();
}

bool SessionsModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                    const QModelIndex &parent) const
{
    Dragged dragged;
    return action == Qt::MoveAction && readDrag(data, parent, &dragged);
}

// Moves no row itself. It only asks for the move, and the tree changes when the result comes back
// through apply() or reset().
bool SessionsModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                 const QModelIndex &parent)
{
    Dragged dragged;
    if (action != Qt::MoveAction || !readDrag(data, parent, &dragged))
        return false;
    emit moveRequested(dragged.sessionIds, dragged.folderPaths, nodeOf(parent)->key);
    return true;
}

// Takes the pointer as it is, so the index must come from this model. The methods that may be
// handed indexes of another model compare index.model() first.
SessionsModel::Node *SessionsModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
}

QModelIndex SessionsModel::indexOf(const Node *node) const
{
    // The top node answers with the invalid index, which is how Qt names the parent of top-level
    // rows.
    if (!node || node == top.get())
        return QModelIndex();
    return createIndex(node->row, 0, const_cast<Node *>(node));
}

// Finds the folder or creates it together with its missing parents, outermost first, so that each
// insertion is announced under a parent that already has an index. The recursion ends at the root,
// which is always in folders.
SessionsModel::Node *SessionsModel::ensureFolder(const QString &path)
{
    // The path as listed is mostly the path as kept: then it need not be normalised first.
    if (Node *found = folders.value(path))
        return found;
    const QString normalized = normalizedFolderPath(path);
    if (Node *found = folders.value(normalized))
        return found;
    Node *parent = ensureFolder(parentFolderPath(normalized));
    auto node = std::make_unique<Node>();
    node->key = normalized;
    setName(node.get(), lastSegment(normalized));
    node->searchText = SessionFilter::fold(belowRoot(normalized));
    // Taken before the move below, which leaves node empty.
    Node *folder = node.get();
    insertChild(parent, std::move(node));
    return folder;
}

void SessionsModel::insertUnreadable(const domain::UnreadableFile &file)
{
    auto node = std::make_unique<Node>();
    node->type = Node::Type::Unreadable;
    node->key = file.path;
    setName(node.get(), QFileInfo(file.path).fileName());
    node->searchText = SessionFilter::fold(node->name);
    node->file = file;
    insertChild(ensureFolder(file.folderPath), std::move(node));
}

// Appends the child as the last row and enters it in the lookup for its type; the order shown is
// left to whoever sorts. Type and key must be set beforehand, since the entry is made with them.
void SessionsModel::insertChild(Node *parent, std::unique_ptr<Node> child)
{
    const int row = int(parent->children.size());
    if (!resetting)
        beginInsertRows(indexOf(parent), row, row);
    child->parent = parent;
    child->row = row;
    switch (child->type) {
    case Node::Type::Folder:
        folders.insert(child->key, child.get());
        break;
    case Node::Type::Session:
        sessions.insert(child->key, child.get());
        break;
    case Node::Type::Unreadable:
        unreadable.insert(child->key, child.get());
        break;
    case Node::Type::SshFolder:
        sshFolder = child.get();
        break;
    case Node::Type::SshHost:
        sshHosts.insert(child->key, child.get());
        break;
    }
    // Last, because the entries above still read child, which is empty after the move.
    parent->children.push_back(std::move(child));
    if (!resetting)
        endInsertRows();
}

// Removes the node with everything below it. The node is destroyed by the erase, so parent and row
// are copied first and forget() runs while the subtree can still be read.
void SessionsModel::removeNode(Node *node)
{
    Node *parent = node->parent;
    const int row = node->row;
    beginRemoveRows(indexOf(parent), row, row);
    forget(node);
    parent->children.erase(parent->children.begin() + row);
    // Before endRemoveRows(), so that whoever hears of the removal gets correct rows from
    // indexOf().
    renumber(parent, size_t(row));
    endRemoveRows();
}

void SessionsModel::moveNode(Node *node, Node *newParent)
{
    Node *oldParent = node->parent;
    if (oldParent == newParent)
        return;
    // Goes up from the new parent to the top; meeting node on the way means the target lies inside
    // what is to be moved.
    for (const Node *level = newParent; level; level = level->parent) {
        if (level == node)
            return; // into itself: no move a tree can make
    }
    const int row = node->row;
    const int destination = int(newParent->children.size());
    // The destination is the end of the new parent's list. As the two parents differ, taking the
    // node out does not shift that position.
    beginMoveRows(indexOf(oldParent), row, row, indexOf(newParent), destination);
    // Only the ownership passes on. The node keeps its address, so the hashes and the indexes to
    // it stay right.
    std::unique_ptr<Node> taken = std::move(oldParent->children[size_t(row)]);
    oldParent->children.erase(oldParent->children.begin() + row);
    renumber(oldParent, size_t(row));
    taken->parent = newParent;
    taken->row = destination;
    // The siblings left behind keep their ranks: a gap in the numbers does not change their order.
    taken->sortRank = -1; // ranked among its old siblings
    newParent->children.push_back(std::move(taken));
    endMoveRows();
}

// Gives a folder another path, which may mean a new name, a new parent or both. If the target is
// already shown, the two folders are merged.
void SessionsModel::renameFolder(const QString &from, const QString &to)
{
    Node *node = folders.value(from);
    if (!node || node == root) {
        // There is nothing to rename, but the target folder must still exist for the sessions that
        // the later lists put into it.
        ensureFolder(to);
        return;
    }
    if (Node *existing = folders.value(to)) {
        // Into a folder that is already shown: what it held joins that folder.
        while (!node->children.empty()) {
            Node *child = node->children.front().get();
            // The target already has a folder of this name, so the two are merged in turn. With a
            // renamed to b and both holding x, the content of a/x goes into b/x and a/x is
            // removed, which brings the next child to the front.
            if (child->type == Node::Type::Folder &&
                folders.contains(existing->key + QLatin1Char('/') + child->name)) {
                renameFolder(child->key, existing->key + QLatin1Char('/') + child->name);
                continue;
            }
            moveNode(child, existing);
        }
        // The children that were moved in still carry the old path in their keys and search texts.
        refreshBelow(existing);
        removeNode(node);
        return;
    }
    // Does nothing when the parent stays the same, as in a plain rename.
    moveNode(node, ensureFolder(parentFolderPath(to)));
    if (folders.value(node->key) == node)
        folders.remove(node->key);
    // Before setName(), which copies the key into the sort entry.
    node->key = to;
    setName(node, lastSegment(to));
    node->searchText = SessionFilter::fold(belowRoot(to));
    folders.insert(to, node);
    const QModelIndex index = indexOf(node);
    emit dataChanged(index, index);
    refreshBelow(node);
}

// Fills the sort entry from the node's type and key, so both must be set before. It sends no
// signal; the caller does that for a node already shown.
void SessionsModel::setName(Node *node, const QString &name)
{
    node->name = name;
    node->order.folder = node->type == Node::Type::Folder;
    node->order.name = name;
    node->order.key = node->key;
}

// Returns references so that a sort copies no strings. An index that is invalid or belongs to
// another model gets a shared empty entry.
const SessionOrder::Entry &SessionsModel::sortEntry(const QModelIndex &index) const
{
    static const SessionOrder::Entry none;
    const Node *node = index.model() == this ? nodeOf(index) : nullptr;
    return node ? node->order : none;
}

const QString &SessionsModel::searchText(const QModelIndex &index) const
{
    static const QString none;
    const Node *node = index.model() == this ? nodeOf(index) : nullptr;
    return node ? node->searchText : none;
}

int SessionsModel::sortRank(const QModelIndex &index) const
{
    const Node *node = index.model() == this ? nodeOf(index) : nullptr;
    return node ? node->sortRank : -1;
}

// Sorts the children once and stores each one's position, so that later comparisons need only two
// numbers: children named b, a, c that sort by name get 1, 0, 2. An invalid parent belongs to no
// model, so the top-level rows are not ranked and their sortRank() stays -1.
void SessionsModel::rankChildren(const QModelIndex &parent, const SessionOrder &order) const
{
    const Node *node = parent.model() == this ? nodeOf(parent) : nullptr;
    if (!node)
        return;
    const auto &children = node->children;
    // After removals the ranks have gaps but still give the right order, so only a row marked -1
    // calls for new ones.
    if (std::all_of(children.cbegin(), children.cend(),
                    [](const std::unique_ptr<Node> &child) { return child->sortRank >= 0; }))
        return;
    std::vector<const Node *> sorted;
    sorted.reserve(children.size());
    for (const auto &child : children)
        sorted.push_back(child.get());
    std::sort(sorted.begin(), sorted.end(), [&order](const Node *a, const Node *b) {
        return order.lessThan(a->order, b->order);
    });
    for (size_t rank = 0; rank < sorted.size(); ++rank)
        sorted[rank]->sortRank = int(rank);
}

// 0 is also what a node that was never marked returns, so a caller cannot tell the two apart.
quint32 SessionsModel::filterMark(const QModelIndex &index) const
{
    const Node *node = index.model() == this ? nodeOf(index) : nullptr;
    return node ? node->filterMark : 0;
}

// The mark stays until the next call, even when the node's text changes in between.
void SessionsModel::setFilterMark(const QModelIndex &index, quint32 mark) const
{
    if (const Node *node = index.model() == this ? nodeOf(index) : nullptr)
        node->filterMark = mark;
}

// Takes over the row's data but neither moves the node nor sends a signal. The caller puts it into
// the folder named in row.
void SessionsModel::setSession(Node *node, const SessionRow &row)
{
    node->session = row;
    setName(node, row.name);
    node->searchText = sessionSearchText(row);
}

// Rewrites the paths of everything below folder, whose own key must already be right. Each
// subfolder gets its key before the recursion goes into it, because the level below builds on that
// key.
void SessionsModel::refreshBelow(Node *folder)
{
    if (folder->children.empty())
        return;
    for (const std::unique_ptr<Node> &child : folder->children) {
        switch (child->type) {
        case Node::Type::Folder:
            // The old key is removed only while it still leads to this node; another folder may
            // have been entered under it since.
            if (folders.value(child->key) == child.get())
                folders.remove(child->key);
            child->key = folder->key + QLatin1Char('/') + child->name;
            child->order.key = child->key;
            child->searchText = SessionFilter::fold(belowRoot(child->key));
            folders.insert(child->key, child.get());
            refreshBelow(child.get());
            break;
        case Node::Type::Session:
            child->session.folderPath = folder->key;
            child->searchText = sessionSearchText(child->session);
            break;
        case Node::Type::Unreadable:
            child->file.folderPath = folder->key;
            break;
        case Node::Type::SshFolder:
        case Node::Type::SshHost:
            break; // never below the store's folders
        }
    }
    // One signal covers all children of this folder. The deeper levels have sent theirs during the
    // recursion.
    emit dataChanged(indexOf(folder->children.front().get()),
                     indexOf(folder->children.back().get()));
}

// Takes a subtree out of the lookups before it is destroyed, as they would otherwise keep pointers
// to freed nodes. It leaves the tree itself alone.
void SessionsModel::forget(const Node *node)
{
    for (const std::unique_ptr<Node> &child : node->children)
        forget(child.get());
    if (node->type == Node::Type::SshFolder) {
        sshFolder = nullptr;
        return;
    }
    if (node->type == Node::Type::SshHost) {
        if (sshHosts.value(node->key) == node)
            sshHosts.remove(node->key);
        return;
    }
    QHash<QString, Node *> &byKey = node->type == Node::Type::Folder    ? folders
                                    : node->type == Node::Type::Session ? sessions
                                                                        : unreadable;
    // An entry that now belongs to another node with the same key is left in place.
    if (byKey.value(node->key) == node)
        byKey.remove(node->key);
}

// Rows before from are still right. After row 2 of five was erased, the former rows 3 and 4 become
// 2 and 3.
void SessionsModel::renumber(Node *parent, size_t from)
{
    for (size_t i = from; i < parent->children.size(); ++i)
        parent->children[i]->row = int(i);
}
