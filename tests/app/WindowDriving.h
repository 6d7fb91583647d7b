#pragma once

#include <memory>

class MainWindow;
class QLineEdit;
class QModelIndex;
class QString;
class QTreeWidget;

namespace domain {
class SessionRepository;
}

// More of the window's widgets by their object names, as a user finds them on the screen.
QLineEdit *quickConnectFieldOf(const MainWindow &window);
QTreeWidget *recentListOf(const MainWindow &window);

// Runs an entry of the window's menu bar, as a click on it does; fails the test without one.
void triggerMenuEntry(const MainWindow &window, const char *menu, const char *entry);
// Clicks the home page's button with that text; fails the test without one.
void clickHomePageButton(const MainWindow &window, const char *text);
// The store as another program finds it now: read anew from the files in the test's home.
std::unique_ptr<domain::SessionRepository> storeOnDisk();
// Opens the sessions tree's row with that text as the keyboard does: the row made current, then
// Return in the search field; fails the test without such a row.
void openFromTree(const MainWindow &window, const QString &text);
// Clicks the close button of the workspace strip's tab.
void clickTabCloseButton(const MainWindow &window, int index);
// The sessions tree's row of the folder with that full path, as the view shows it; invalid when
// it shows none.
QModelIndex folderRowOf(const MainWindow &window, const QString &path);
// Makes the sessions tree's row of the profile current and runs Edit Selected Session, as F2 on
// it does; fails the test when the tree shows no such row.
void editSession(const MainWindow &window, const QString &id);
