#pragma once

#include "app/Preferences.h"
#include "app/RecentSessions.h"
#include "app/SessionTab.h"
#include "domain/SessionProfile.h"
#include "domain/SessionRepository.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

class MacroController;
class QAction;
class QCloseEvent;
class QEvent;
class QMenu;
class QTermWidget;
class QLabel;
class QPoint;
class QLineEdit;
class QResizeEvent;
class SshConfigFolder;
class SshTerminalWidget;
class ToolsMenus;
class TypeIntoAllTerminals;
class QShowEvent;
class QSplitter;
class QTabBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QModelIndex;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class SessionsChangeNotifier;
struct SessionsChanges;
class SessionsModel;
class SessionsProxyModel;

namespace domain {
class SessionTreeWatcher;
}

// The program's one top-level window: menus, the top strip with the quick-connect field and the
// workspace strip, the sidebar with the sessions tree, and the workspace whose first page is the
// home page. One class, implemented in one file per concern:
//   MainWindow.cpp                frame: menus, widget tree, home page, status bar
//   MainWindowSessionsTree.cpp    the sessions tree: a view on the model of the repository
//   MainWindowTreeEditing.cpp     context menu and drag-and-drop of the tree
//   MainWindowLaunching.cpp       the user-action slots that open and edit sessions
//   MainWindowWorkspaceStrip.cpp  the visible tab strip mirroring the workspace
//   MainWindowSidebar.cpp         pinned and auto-hiding sidebar
//   MainWindowMenus.cpp           View, Settings and Help menus, tab shortcuts, quitting
//   MainWindowSearch.cpp          the filter field of the sessions tree
//   MainWindowRecent.cpp          recent sessions on the home page
//   MainWindowAppearance.cpp      theme, window style sheets and terminal look
//   MainWindowExternalChanges.cpp files changed by other programs: tree updates, conflicts
class MainWindow : public QMainWindow
{
    Q_OBJECT
    friend class MainWindowTest;

public:
    // Data roles of the sessions tree's indexes (SessionsModel's) and of the recent list's items.
    enum SessionsTreeRole {
        SessionIdRole = Qt::UserRole,      // profile id; session items only
        IsFolderRole = Qt::UserRole + 1,   // true for the root and folders
        FolderPathRole = Qt::UserRole + 2, // full folder path; root and folders only
        SearchTextRole = Qt::UserRole + 3, // folded text the filter looks in
        // Path of a profile file the store could not read; such items stand for nothing else.
        UnreadableFileRole = Qt::UserRole + 4,
    };

    explicit MainWindow(QWidget *parent = nullptr);

    // --- Sessions tree: what its indexes (of the view's model) stand for ---
    static bool isFolderItem(const QModelIndex &index);
    // The folder an index stands in: its own path for a folder, its parent's otherwise.
    static QString folderPathForItem(const QModelIndex &index);

    // Session tabs whose session is up: logged in (SSH), the RFB session runs (VNC).
    int connectedSessionCount() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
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
    // Size, position, maximised state and sidebar width of the last run, kept in the program's
    // settings; the first run opens at the usual size as far as the screen holds it.
    void restoreWindowPlacement();
    void saveWindowPlacement() const;

    // --- Menus (MainWindowMenus.cpp) ---
    void createViewMenu(QMenu *menu);
    void createSettingsMenu(QMenu *menu);
    void createHelpMenu(QMenu *menu);
    void switchWorkspaceTab(int step);
    void closeCurrentWorkspaceTab();
    void zoomCurrentTab(int direction);
    void showAboutDialog();
    void showShortcutsDialog();
    void updateConnectedStatus();
    int sessionCount(SessionTab::State state) const;
    // What to ask before quitting; empty when nothing would be lost.
    QString quitQuestion() const;

    // --- Search (MainWindowSearch.cpp) ---
    QWidget *createSessionsSearchField(QWidget *parent);
    void applySessionsFilter();
    void focusSessionsSearch();
    // Names the key that finds a session from the current tab.
    void updateSearchPlaceholder();
    void openCurrentTreeSession();
    bool handleSearchKeys(QObject *watched, QEvent *event);

    // --- Recent sessions (MainWindowRecent.cpp) ---
    QWidget *createRecentSessionsPanel(QWidget *parent);
    void loadRecentSessions();
    void recordRecentSession(const domain::SessionProfile &profile);
    void recordRecentUnstored(RecentSessions::Origin origin, const QString &target,
                              const domain::SessionProfile &profile);
    void openRecentItem(const QTreeWidgetItem *item);
    // Drops what the store no longer holds, takes over new names and redraws the list.
    void refreshRecentSessions();
    void saveRecentSessions() const;

    // --- Appearance (MainWindowAppearance.cpp) ---
    // Sets the style sheet made from the template now and again whenever the theme changes.
    void setThemedStyleSheet(QWidget *widget, const QString &templ);
    void applyPreferences(const Preferences &chosen);
    void setTheme(Theme theme);
    // A click (or Space, Return) on a theme preview of the home page.
    bool handleThemeSwatchEvent(QObject *watched, QEvent *event);
    TerminalSetup::Appearance terminalAppearance() const;
    void applyTerminalAppearance(QTermWidget *terminal) const;
    void applyTerminalAppearanceBelow(QWidget *page) const;
    void openPreferencesDialog();
    void savePreferences() const;
    // --- Sessions tree (MainWindowSessionsTree.cpp) ---
    // Builds the model and the view on it, once.
    void createSessionsTree(QWidget *parent);
    // The tree follows what the store now holds, in place; so do the recent sessions and the
    // notices about unreadable files.
    void followStore();
    // The view's index of a session or a folder, invalid when it is not shown.
    QModelIndex viewIndexOfSession(const QString &id) const;
    QModelIndex viewIndexOfFolder(const QString &path) const;
    // Folders open as the user left them; while searching, those that lead to matches.
    void restoreExpansion(const QModelIndex &parent);
    void onFolderExpandedChanged(const QModelIndex &index, bool expanded);
    // Before the model takes the change: closed folders renamed or moved stay closed.
    void carryCollapsedFolders(const SessionsChanges &changes);
    // A drop on the tree: the store moves what was dropped.
    void moveDropped(const QStringList &sessionIds, const QStringList &folderPaths,
                     const QString &targetFolder);
    // The keyring's answer at start: a notice when passwords cannot be saved.
    void onPasswordsArrived();
    void onPasswordNotStored(const QString &profileName, const QString &reason);
    // Until the keyring has answered, a profile's password is not known; an editor that showed
    // it empty could save it away. True once it is known (or the keyring is out of reach).
    bool waitForPasswords();
    // Says in the status bar which profile files the tree now marks as unreadable that it did not
    // mark before.
    void reportUnreadableFiles();

    // --- Tree editing (MainWindowTreeEditing.cpp) ---
    void setupSessionsContextMenu();
    void onSessionsContextMenuRequested(const QPoint &pos);
    void createFolderIn(const QString &parentFolder);
    void askAndMoveTreeItem(const QModelIndex &index);
    // Asks first; the root cannot be deleted.
    void deleteTreeItem(const QModelIndex &index);
    void moveTreeItemToFolder(const QModelIndex &index, const QString &targetFolder);
    void askAndRenameFolder(const QModelIndex &index);
    void askAndRenameSession(const QString &id);
    void duplicateSession(const QString &id);

    // --- Session launching (MainWindowLaunching.cpp) ---
    void onSessionItemDoubleClicked(const QModelIndex &index);
    // A temporary profile for a typed endpoint; never stored.
    domain::SessionProfile makeProfileFromEndpoint(const QString &endpoint,
                                                   QString *error = nullptr) const;
    QString makeTabTitle(const domain::SessionProfile &profile) const;
    // A new workspace tab running the profile, made current; false when none could be opened.
    bool openProfileTab(const domain::SessionProfile &profile);
    // The SSH tabs of the workspace, for the Tools.
    QList<SshTerminalWidget *> runningSshSessions() const;
    // One tab of tiled terminals for the SSH sessions of a folder (and its sub-folders), or of
    // the selected sessions when the index is a session.
    void openGridFor(const QModelIndex &index);
    // The profile ids of the sessions selected in the tree, in the tree's order.
    QStringList selectedSessionIds() const;
    // Runs the editor for a new profile of kind (empty profileId) or for the stored profile with
    // that id, stores the result in folderPath (empty: the profile's own folder) and opens it.
    void openSessionEditor(domain::SessionKind kind, const QString &profileId,
                           const QString &folderPath);
    // Shows the profile's new name on the tabs that run it.
    // The tab's title; an SSH tab whose session ended says so after it.
    void setTabTitle(QWidget *page, const QString &title);
    void retitleProfileTabs(const domain::SessionProfile &profile);
    // Valid until the next change of the store.
    const domain::SessionProfile *findProfileById(const QString &id) const;
    // Unique among the stored profiles.
    QString createProfileId() const;
    // A short message in the status bar.
    void postStatusMessage(const QString &text);

    // --- Hosts of the user's ssh configuration (MainWindowSshConfig.cpp) ---
    // Makes the reader of the ssh configuration, whose hosts the model shows as a second folder.
    void addSshConfigFolder();
    // Opens an alias; false when the index is none of the folder's.
    bool openSshConfigItem(const QModelIndex &index);
    void openSshConfigAlias(const QString &alias);
    void showSshConfigContextMenu(const QModelIndex &index, const QPoint &pos);
    void copySshConfigHostToSessions(const QString &alias);

    // --- Workspace strip (MainWindowWorkspaceStrip.cpp) ---
    void rebuildWorkspaceStripTabs();
    void onWorkspaceStripCurrentChanged(int index);
    void onWorkspaceTabsCurrentChanged(int index);
    void onWorkspaceCloseButtonClicked(const QToolButton *button);
    void closeWorkspaceTab(int index);
    bool handleStripMouse(QObject *watched, QEvent *event);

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

    // --- Changes from outside (MainWindowExternalChanges.cpp) ---
    void watchSessionsDirectory();
    void onSessionsDirectoryChanged();
    // The tree follows the store (read anew first when reloadStore); changed in place, it keeps
    // the selection, the current item, the collapsed folders and the scroll position.
    void refreshSessionsTree(bool reloadStore);
    // Says what keeps the tree from showing everything on disk (watches, bounds).
    void reportTreeProblem(const QString &problem);
    // Stores what the editor gave, made from the file whose digest was baseDigest; asks when the
    // file changed on disk meanwhile, unless the user changed nothing (untouched): then the file's
    // version is taken. The profile to open, or nothing.
    std::optional<domain::SessionProfile> saveEditedProfile(const domain::SessionProfile &edited,
                                                            const QByteArray &baseDigest,
                                                            bool untouched);
    // After a refused delete: asks when the profile changed on disk, and does what the user
    // chose. False when the refusal had another cause.
    bool deleteChangedSession(const QString &id);
    // After a refused move or folder operation: when a profile of the item changed on disk,
    // shows that version and says so. False when the refusal had another cause.
    bool reportChangedOnDisk(const QModelIndex &index);

    // Widgets, all owned through Qt's parent relation.
    QWidget *rootWidget = nullptr;
    QWidget *topStrip = nullptr;
    QTabBar *workspaceStrip = nullptr;
    QSplitter *mainSplitter = nullptr;
    QWidget *sidebarPanel = nullptr;
    QVBoxLayout *sidebarLayout = nullptr;
    QTabWidget *sidebarTabs = nullptr;
    QLineEdit *quickConnectEdit = nullptr;
    QTreeView *sessionsTree = nullptr;   // on sessionsProxy
    QTabWidget *workspaceTabs = nullptr; // page 0 is the home page
    QLabel *statusLabel = nullptr;
    QToolButton *sidebarToggleButton = nullptr;
    QTimer *sidebarHideTimer = nullptr;
    QLineEdit *sessionsSearchEdit = nullptr;
    QTreeWidget *recentSessionsList = nullptr;
    QAction *findSessionAction = nullptr;
    QAction *goToSessionAction = nullptr;
    QAction *autoHideSidebarAction = nullptr;
    QAction *fullScreenAction = nullptr;
    QList<QWidget *> themeSwatches; // light, dark
    // Polls the open tabs for the connected count of the status bar.

    // Widgets whose style sheets follow the theme, with their templates.
    QList<QPair<QPointer<QWidget>, QString>> themedWidgets;
    Preferences preferences;
    RecentSessions recentSessions;

    // Sidebar mode.
    bool sidebarAutoHide = false;
    int sidebarExpandedWidth = 240;

    // The Tools and X server menus, their dialogs and the sidebar's Tools page.
    ToolsMenus *toolsMenus = nullptr;
    // The store.
    // The window never waits for the keyring: its passwords arrive in the background.
    domain::SessionRepository repository{domain::SessionRepository::PasswordLoading::InBackground};
    domain::SessionTreeWatcher *sessionsWatcher = nullptr;
    QTimer *externalChangeRetry = nullptr;
    QStringList watchedFolderPaths;        // the folders on disk when the watcher last looked
    QSet<QString> reportedUnreadableFiles; // already said in the status bar
    bool keyringNoticeShown = false;
    QStringList treeFolderPaths; // the folders on disk the sessions tree last followed
    // The hosts of the user's ssh configuration; made with the tree.
    SshConfigFolder *sshConfigFolder = nullptr;
    // The sessions tree's model, the proxy that sorts and filters it, and what tells the model
    // the store's changes.
    SessionsModel *sessionsModel = nullptr;
    SessionsProxyModel *sessionsProxy = nullptr;
    SessionsChangeNotifier *sessionsNotifier = nullptr;
    // Folders the user closed, by path (the ssh configuration's folder by an empty one): the
    // view forgets the expansion of rows a filter hides.
    QSet<QString> collapsedFolders;
    bool settingExpansion = false;
    TypeIntoAllTerminals *typeIntoAll = nullptr;
    // Recording and playing macros: the Macros menu's entries and the sidebar's macro list.
    MacroController *macroController = nullptr;
};
