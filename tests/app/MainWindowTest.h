#pragma once

#include "app/MainWindow.h"
#include "domain/SessionProfile.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QAction;
class QLabel;
class QSplitter;
class QTabBar;
class QToolButton;
class QLineEdit;
class QTabWidget;
class QModelIndex;
class QTreeView;

// The entry of the window's menu bar, by the texts of its menu and its own; nullptr without one.
QAction *menuEntry(const MainWindow &window, const QString &menu, const QString &entry);

// Tests of MainWindow, one source file per concern of the window. Each test function gets a home
// directory of its own, so every window starts from the store the test wrote.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Frame (MainWindowTest.cpp)
    void titleAndFirstSize();
    void placementAcrossRestarts();
    void menuEntries_data();
    void menuEntries();
    void noMenuOpensEmpty();
    void closeShortcutClosesTheWindow();
    void topStrip();
    void sidebarTabs();
    void homePage();
    void workspaceOwnTabBarStaysHidden();
    void statusBarIsShown();

    // Sessions tree (MainWindowSessionsTreeTest.cpp)
    void treeOfAnEmptyStore();
    void treeOfNestedFolders();
    void treeSessionItems();
    void treeSortedAsAFileManagerSorts_data();
    void treeSortedAsAFileManagerSorts();
    void treeOrderHoldsAcrossChanges();
    void treeProfileWhoseFolderHasNoDirectory();
    void treeSiblingFoldersSortedByName();
    void treeFolderNamedLikeTheRoot();
    void treeKnownFolderPaths();
    void treeFolderPathForItem();
    void treeFolderPathFromTreeShape();

    // Workspace strip (MainWindowWorkspaceStripTest.cpp)
    void stripWithOnlyTheHomePage();
    void stripMirrorsTheWorkspace();
    void stripCloseButtons();
    void stripClosingATab_data();
    void stripClosingATab();
    void stripHomeAndInvalidIndexesNeverClose_data();
    void stripHomeAndInvalidIndexesNeverClose();
    void stripClosedPageIsDestroyed();
    void stripSelectionFollowsBothWays();
    void stripRebuildDoesNotEchoSelection();
    void stripRebuildReleasesReplacedButtons();

    // Session launching (MainWindowLaunchingTest.cpp)
    void launchQuickConnect_data();
    void launchQuickConnect();
    void launchQuickConnectRefused_data();
    void launchQuickConnectRefused();
    void launchEditedHostRefused();
    void launchQuickConnectEmptyField_data();
    void launchQuickConnectEmptyField();
    void launchNewProfile_data();
    void launchNewProfile();
    void launchDefaultName_data();
    void launchDefaultName();
    void launchCancelledEditorStoresNothing();
    void launchEditStoredProfile_data();
    void launchEditStoredProfile();
    void launchEditRequestsThatOpenNothing_data();
    void launchEditRequestsThatOpenNothing();
    void launchEditOfAVanishedProfileDoesNothing();
    void launchFolderThatCannotBeMade();
    void launchSaveThatFails();
    void launchNewIdsAreUnique();
    void launchDoubleClick_data();
    void launchDoubleClick();
    void launchDoubleClickOnAVanishedProfile();
    void launchVncTabKeepsWhatTheLoginTaught();
    void launchLocalTerminal();
    void endedSshSessionMarksItsTitle();

    // Tree editing (MainWindowTreeEditingTest.cpp)
    void editMenuEntries_data();
    void editMenuEntries();
    void editNewFolder_data();
    void editNewFolder();
    void editNewFolderRefused();
    void editNewSessionInFolder_data();
    void editNewSessionInFolder();
    void editEditSelectedFromMenu();
    void editDelete_data();
    void editDelete();
    void editDeleteIgnoresTheRoot();
    void editMoveToFolder_data();
    void editMoveToFolder();
    void editMoveSessionRefused();
    void dropFolderWithSubFolders();
    void dropFolderTogetherWithOneItHolds();
    void dropSessionIntoFolder();
    void dropSessionRefused();
    void dropAmongSiblingsChangesNothing();
    void dropAtTheTopLevelIsUndone();
    void dropWithARefusedFolderMove();
    void dropEventWritesTheTreeBack();
    void dropWritesOnlyMovedProfiles_data();
    void dropWritesOnlyMovedProfiles();
    void dropLeavesHandMadeFilesWhereTheyLie();
    void dragOfSeveralSelected();
    void menuOnSeveralSelectedActsOnTheClickedItem_data();
    void menuOnSeveralSelectedActsOnTheClickedItem();

    // Search (MainWindowSearchTest.cpp)
    void searchFilter_data();
    void searchFilter();
    void searchEnterOpensEscapeClears();
    void searchTypingInTheTreeAndCtrlF();
    void searchSurvivesARebuild();
    void searchKeepsTheFoldersTheUserClosed();
    void closedFoldersStayClosedWhenRenamedOrMoved_data();
    void closedFoldersStayClosedWhenRenamedOrMoved();

    // Recent sessions (MainWindowRecentTest.cpp)
    void recentListAcrossRestarts();
    void recentClickOpens();

    // Organising (MainWindowOrganisingTest.cpp)
    void renameFolder_data();
    void renameFolder();
    void renameFolderRefused_data();
    void renameFolderRefused();
    void renameFolderWithAProfileThatFailsToWrite();
    void renameSession_data();
    void renameSession();
    void duplicateSession();
    void connectFromTheContextMenu();
    void notesRoundTrip();
    void notesOfAnOlderFile();

    // Menus, tabs, quitting, appearance (MainWindowMenusTest.cpp)
    void tabShortcuts();
    void tabMiddleClickCloses();
    void tabStripKeepsTheCurrentTabInView();
    void quitAsksWhileSessionsAreConnected();
    void countsWithATabAtAPasswordPrompt();
    void terminalKeysStayInTheTerminal();
    void themeSwitchAndPersistence();
    void preferencesDialogAppliesAndPersists();
    void viewMenuActions();
    void helpMenu();
    void passwordHintFollowsTheKeyring();

    // Themes (MainWindowThemeTest.cpp)
    void textContrastOfTheDialogs_data();
    void textContrastOfTheDialogs();
    void newUsersFollowTheDesktop();
    void earlierUsersKeepTheLightTheme();

    // A keyring that stalls or refuses (MainWindowKeyringTest.cpp)
    void windowComesBeforeAStalledKeyring();
    void passwordTheKeyringRefusesIsSaid();
    void unusableRuntimeDirectoryIsSaid();

    // Changes from outside (MainWindowExternalChangesTest.cpp)
    void outsideChangesShowInTheTree_data();
    void outsideChangesShowInTheTree();
    void ownWritesDoNotReloadTheTree();
    void editOfAProfileChangedOutside_data();
    void editOfAProfileChangedOutside();
    void untouchedEditOfAProfileChangedOutside();
    void editOfAProfileWhoseFileGotConflictMarkers_data();
    void editOfAProfileWhoseFileGotConflictMarkers();
    void unreadableFileIsNamedInItsFolder();
    void editAfterAFolderWasRenamedOutside();
    void editOfAHandWrittenSshProfileChangesOneLine();
    void deleteOfAProfileChangedOutside_data();
    void deleteOfAProfileChangedOutside();
    void moveOfAProfileChangedOutside();
    void renameOfAFolderWithAProfileChangedOutside();
    void linkedSharedFolderInTheWindow();
    void gitRepositoryAsSessionsRoot();
    void unchangedEditLeavesTheFile_data();
    void unchangedEditLeavesTheFile();
    void outsideChangeWaitsForAnOpenDialog();

    // Sidebar (MainWindowSidebarTest.cpp)
    void sidebarStartsPinned();
    void sidebarToggleCollapsesAndPins();
    void sidebarOpensWhenThePointerEntersTheButton();
    void sidebarStaysOpenWhileThePointerIsOnIt();
    void sidebarClosesAfterThePointerLeft();
    void sidebarComingBackInTimeKeepsItOpen();
    void sidebarCollapsedTabsDoNotOpenIt();
    void sidebarPinnedModeIgnoresHover();
    void sidebarRemembersTheSplitterWidth();
    void sidebarButtonStaysCentredOnResize();

private:
    std::unique_ptr<MainWindow> makeWindow();
    std::unique_ptr<MainWindow> makeShownWindow();
    // Shown, switched to auto-hide and opened by the pointer on the toggle button.
    std::unique_ptr<MainWindow> makeOpenAutoHideWindow();
    QString sessionsDirectory() const;
    // Stores a profile through the real store, as the program would.
    void storeProfile(const domain::SessionProfile &profile);
    void makeFolderDirectory(const QString &relativePath);
    // Workspace pages S1..Sn after the home page, the strip rebuilt.
    static void addWorkspacePages(MainWindow &window, int count);
    // Four profiles in nested folders for the filter.
    void storeSearchProfiles();
    static QString kRootFolder() { return domain::kRootFolderName; }

    std::unique_ptr<QTemporaryDir> home;
};

// Mouse input through the widget's window, as the platform delivers it: presses, releases,
// double-clicks and the context-menu event of a right-click reach the widget the way they do in
// the running program.
void clickThroughWindow(QWidget *widget, Qt::MouseButton button, const QPoint &pos,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void doubleClickThroughWindow(QWidget *widget, const QPoint &pos);

// The window's widgets by their object names, as a user finds them on the screen.
QTreeView *sessionsTreeOf(const MainWindow &window);
QLineEdit *searchFieldOf(const MainWindow &window);
QTabWidget *workspaceTabsOf(const MainWindow &window);
QTabBar *workspaceStripOf(const MainWindow &window);
QTabWidget *sidebarTabsOf(const MainWindow &window);
QSplitter *mainSplitterOf(const MainWindow &window);
QToolButton *sidebarToggleOf(const MainWindow &window);
QLabel *statusLabelOf(const MainWindow &window);

// The first row anywhere in the view with that text, or an invalid index.
QModelIndex findTreeItem(const QTreeView *tree, const QString &text);
// The texts of the rows below index, as the view shows them.
QStringList childTexts(const QModelIndex &index);
// The row below index with that text, or an invalid index.
QModelIndex childNamed(const QModelIndex &index, const QString &text);

domain::SessionProfile makeProfile(const QString &id, const QString &name,
                                   const QString &folderPath,
                                   domain::SessionKind kind = domain::SessionKind::Ssh,
                                   bool favorite = false);
