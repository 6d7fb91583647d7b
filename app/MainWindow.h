#pragma once

#include "domain/SessionProfile.h"
#include "domain/SessionRepository.h"

#include <QMainWindow>
#include <QSet>
#include <QString>

class QEvent;
class QLabel;
class QPoint;
class QLineEdit;
class QResizeEvent;
class SshConfigFolder;
class QShowEvent;
class QSplitter;
class QTabBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

// The program's one top-level window: menus, the top strip with the quick-connect field and the
// workspace strip, the sidebar with the sessions tree, and the workspace whose first page is the
// home page. One class, implemented in one file per concern:
//   MainWindow.cpp                frame: menus, widget tree, home page, status bar
//   MainWindowSessionsTree.cpp    the sessions tree built from the repository
//   MainWindowTreeEditing.cpp     context menu and drag-and-drop of the tree
//   MainWindowLaunching.cpp       the user-action slots that open and edit sessions
//   MainWindowWorkspaceStrip.cpp  the visible tab strip mirroring the workspace
//   MainWindowSidebar.cpp         pinned and auto-hiding sidebar
class MainWindow : public QMainWindow
{
    Q_OBJECT
    friend class MainWindowTest;

public:
    // Data roles of column 0 of the sessions tree's items.
    enum SessionsTreeRole {
        SessionIdRole = Qt::UserRole,      // profile id; session items only
        IsFolderRole = Qt::UserRole + 1,   // true for the root and folders
        FolderPathRole = Qt::UserRole + 2, // full folder path; root and folders only
    };

    explicit MainWindow(QWidget *parent = nullptr);

    // --- Sessions tree: what the items stand for ---
    bool isFolderItem(const QTreeWidgetItem *item) const;
    // The folder an item stands in, from the stored roles.
    QString folderPathForItem(const QTreeWidgetItem *item) const;
    // The folder path of a folder item from the tree's present shape (after a drag-and-drop the
    // stored roles are stale).
    QString folderPathFromTreeItem(const QTreeWidgetItem *item) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    // --- Session launching (MainWindowLaunching.cpp) ---
    void onQuickConnect();
    void onNewSshSession();
    void onNewVncSession();
    void onEditSelectedSession();
    void onStartLocalTerminal();

private:
    // --- Frame (MainWindow.cpp) ---
    void createMenus();
    void createCentralLayout();
    QWidget *createHomePage();
    void createStatusAndKeyBar();

    // --- Sessions tree (MainWindowSessionsTree.cpp) ---
    void loadKnownFolderPaths();
    void populateSessionsTree();

    // --- Tree editing (MainWindowTreeEditing.cpp) ---
    void setupSessionsContextMenu();
    void onSessionsContextMenuRequested(const QPoint &pos);
    void createFolderIn(const QString &parentFolder);
    void askAndMoveTreeItem(QTreeWidgetItem *item);
    // Asks first; the root cannot be deleted.
    void deleteTreeItem(QTreeWidgetItem *item);
    void moveTreeItemToFolder(QTreeWidgetItem *item, const QString &targetFolder);
    // Writes the tree's shape after a drop to the store, then rebuilds the tree from the store.
    void persistTreeReorder();

    // --- Session launching (MainWindowLaunching.cpp) ---
    void onSessionItemDoubleClicked(QTreeWidgetItem *item, int column);
    // A temporary profile for a typed endpoint; never stored.
    domain::SessionProfile makeProfileFromEndpoint(const QString &endpoint) const;
    QString makeTabTitle(const domain::SessionProfile &profile) const;
    // A new workspace tab running the profile, made current.
    void openProfileTab(const domain::SessionProfile &profile);
    // Runs the editor for a new profile of kind (empty profileId) or for the stored profile with
    // that id, stores the result in folderPath (empty: the profile's own folder) and opens it.
    void openSessionEditor(domain::SessionKind kind, const QString &profileId,
                           const QString &folderPath);
    // Valid until the next change of the store.
    const domain::SessionProfile *findProfileById(const QString &id) const;
    // Unique among the stored profiles.
    QString createProfileId() const;
    // A short message in the status bar.
    void postStatusMessage(const QString &text);

    // --- Hosts of the user's ssh configuration (MainWindowSshConfig.cpp) ---
    // Appends the read-only "SSH config" folder to the tree; part of every rebuild.
    void addSshConfigFolder();
    // Opens an alias item; false when the item is none of the folder's.
    bool openSshConfigItem(const QTreeWidgetItem *item);
    void showSshConfigContextMenu(const QTreeWidgetItem *item, const QPoint &pos);
    void copySshConfigHostToSessions(const QString &alias);

    // --- Workspace strip (MainWindowWorkspaceStrip.cpp) ---
    void rebuildWorkspaceStripTabs();
    void onWorkspaceStripCurrentChanged(int index);
    void onWorkspaceTabsCurrentChanged(int index);
    void onWorkspaceCloseButtonClicked(const QToolButton *button);
    void closeWorkspaceTab(int index);

    // --- Sidebar (MainWindowSidebar.cpp) ---
    void applySidebarVisualState(bool expanded);
    void updateSidebarToggleButton();
    void updateFloatingSidebarGeometry();
    void toggleSidebarAutoHide();
    void showFloatingSidebar();
    void hideFloatingSidebar();
    void scheduleFloatingSidebarHide();
    bool isPointerOverSidebar() const;
    void setSidebarSplitterWidth(int sidebarWidth);

    // Widgets, all owned through Qt's parent relation.
    QWidget *rootWidget = nullptr;
    QWidget *topStrip = nullptr;
    QTabBar *workspaceStrip = nullptr;
    QSplitter *mainSplitter = nullptr;
    QWidget *sidebarPanel = nullptr;
    QVBoxLayout *sidebarLayout = nullptr;
    QTabWidget *sidebarTabs = nullptr;
    QLineEdit *quickConnectEdit = nullptr;
    QTreeWidget *sessionsTree = nullptr;
    QTreeWidgetItem *sessionsRootItem = nullptr; // replaced by every rebuild of the tree
    QTabWidget *workspaceTabs = nullptr;         // page 0 is the home page
    QLabel *statusLabel = nullptr;
    QToolButton *sidebarToggleButton = nullptr;
    QTimer *sidebarHideTimer = nullptr;

    // Sidebar mode.
    bool sidebarAutoHide = false;
    int sidebarExpandedWidth = 240;

    // The store, and the folder paths the tree's folder items are built from.
    QSet<QString> knownFolderPaths;
    domain::SessionRepository repository;
    // The hosts of the user's ssh configuration; made with the tree's first build.
    SshConfigFolder *sshConfigFolder = nullptr;
};
