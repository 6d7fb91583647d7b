#pragma once

#include "app/Preferences.h"
#include "app/RecentSessions.h"
#include "app/SessionOrder.h"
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
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace domain {
class SessionTreeWatcher;
}

// The program's one top-level window: menus, the top strip with the quick-connect field and the
// workspace strip, the sidebar with the sessions tree, and the workspace whose first page is the
// home page. One class, implemented in one file per concern:
//   MainWindow.cpp                frame: menus, widget tree, home page, status bar
//   MainWindowSessionsTree.cpp    the sessions tree built from the repository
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
    // Data roles of column 0 of the sessions tree's items.
    enum SessionsTreeRole {
        SessionIdRole = Qt::UserRole,      // profile id; session items only
        IsFolderRole = Qt::UserRole + 1,   // true for the root and folders
        FolderPathRole = Qt::UserRole + 2, // full folder path; root and folders only
        SearchTextRole = Qt::UserRole + 3, // folded text the filter looks in
        // Path of a profile file the store could not read; such items stand for nothing else.
        UnreadableFileRole = Qt::UserRole + 4,
    };

    explicit MainWindow(QWidget *parent = nullptr);

    // --- Sessions tree: what the items stand for ---
    bool isFolderItem(const QTreeWidgetItem *item) const;
    // The folder an item stands in, from the stored roles.
    QString folderPathForItem(const QTreeWidgetItem *item) const;
    // The folder path of a folder item from the tree's present shape (after a drag-and-drop the
    // stored roles are stale).
    QString folderPathFromTreeItem(const QTreeWidgetItem *item) const;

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
    void populateSessionsTree();
    QString foldedSearchText(const QString &text);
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
    void askAndMoveTreeItem(QTreeWidgetItem *item);
    // Asks first; the root cannot be deleted.
    void deleteTreeItem(QTreeWidgetItem *item);
    void moveTreeItemToFolder(QTreeWidgetItem *item, const QString &targetFolder);
    void askAndRenameFolder(QTreeWidgetItem *item);
    void askAndRenameSession(const QString &id);
    void duplicateSession(const QString &id);
    // Writes the tree's shape after a drop to the store, then rebuilds the tree from the store.
    void persistTreeReorder();

    // --- Session launching (MainWindowLaunching.cpp) ---
    void onSessionItemDoubleClicked(QTreeWidgetItem *item, int column);
    // A temporary profile for a typed endpoint; never stored.
    domain::SessionProfile makeProfileFromEndpoint(const QString &endpoint,
                                                   QString *error = nullptr) const;
    QString makeTabTitle(const domain::SessionProfile &profile) const;
    // A new workspace tab running the profile, made current; false when none could be opened.
    bool openProfileTab(const domain::SessionProfile &profile);
    // The SSH tabs of the workspace, for the Tools.
    QList<SshTerminalWidget *> runningSshSessions() const;
    // One tab of tiled terminals for the SSH sessions of a folder (and its sub-folders), or of
    // the selected sessions when the item is one of several selected.
    void openGridFor(const QTreeWidgetItem *item);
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
    // Appends the read-only "SSH config" folder to the tree; part of every rebuild.
    void addSshConfigFolder();
    // Opens an alias item; false when the item is none of the folder's.
    bool openSshConfigItem(const QTreeWidgetItem *item);
    void openSshConfigAlias(const QString &alias);
    void showSshConfigContextMenu(const QTreeWidgetItem *item, const QPoint &pos);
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
    // Rebuilds the tree from the store (read anew first when reloadStore), keeping the selection,
    // the current item, the collapsed folders and the scroll position.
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
    bool reportChangedOnDisk(const QTreeWidgetItem *item);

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

    // Sorts the tree; remembers the collation of the names, which every rebuild sorts again.
    SessionOrder sessionOrder;
    // What the filter looks in, folded once per text rather than at every rebuild.
    QHash<QString, QString> foldedTexts;
    // The store, and the folder paths the tree's folder items are built from.
    QSet<QString> knownFolderPaths;
    // The Tools and X server menus, their dialogs and the sidebar's Tools page.
    ToolsMenus *toolsMenus = nullptr;
    // The window never waits for the keyring: its passwords arrive in the background.
    domain::SessionRepository repository{domain::SessionRepository::PasswordLoading::InBackground};
    domain::SessionTreeWatcher *sessionsWatcher = nullptr;
    QTimer *externalChangeRetry = nullptr;
    QStringList watchedFolderPaths;        // the folders on disk when the watcher last looked
    QSet<QString> reportedUnreadableFiles; // already said in the status bar
    bool keyringNoticeShown = false;
    QStringList treeFolderPaths; // the folders on disk the sessions tree was last built from
    // The hosts of the user's ssh configuration; made with the tree's first build.
    SshConfigFolder *sshConfigFolder = nullptr;
    TypeIntoAllTerminals *typeIntoAll = nullptr;
    // Recording and playing macros: the Macros menu's entries and the sidebar's macro list.
    MacroController *macroController = nullptr;
};
