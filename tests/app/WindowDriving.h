#pragma once

#include <memory>

class MainWindow;
class QLabel;
class QLineEdit;
class QTabBar;
class QTreeWidget;

namespace domain {
class SessionRepository;
}

// More of the window's widgets by their object names, as a user finds them on the screen.
QLineEdit *quickConnectFieldOf(const MainWindow &window);
QTabBar *workspaceStripOf(const MainWindow &window);
QLabel *statusLabelOf(const MainWindow &window);
QTreeWidget *recentListOf(const MainWindow &window);

// Runs an entry of the window's menu bar, as a click on it does; fails the test without one.
void triggerMenuEntry(const MainWindow &window, const char *menu, const char *entry);
// Clicks the home page's button with that text; fails the test without one.
void clickHomePageButton(const MainWindow &window, const char *text);
// The store as another program finds it now: read anew from the files in the test's home.
std::unique_ptr<domain::SessionRepository> storeOnDisk();
