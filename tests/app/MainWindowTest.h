#pragma once

#include "app/MainWindow.h"
#include "domain/SessionProfile.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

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
    void menuEntries_data();
    void menuEntries();
    void placeholderMenusAreEmpty();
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
    void treeSessionsFollowTheStoreOrder();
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

    std::unique_ptr<QTemporaryDir> home;
};

domain::SessionProfile makeProfile(const QString &id, const QString &name,
                                   const QString &folderPath,
                                   domain::SessionKind kind = domain::SessionKind::Ssh,
                                   bool favorite = false);
