#include "app/MainWindow.h"

// Opening and editing sessions is not built yet. The slots are connected already, so the menus,
// the home page buttons and the quick-connect field are in place and simply do nothing.

void MainWindow::onQuickConnect() {}

void MainWindow::onNewSshSession() {}

void MainWindow::onNewVncSession() {}

void MainWindow::onEditSelectedSession() {}

void MainWindow::onStartLocalTerminal() {}

void MainWindow::onSessionItemDoubleClicked(QTreeWidgetItem *, int) {}
