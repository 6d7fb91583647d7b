#include "app/MainWindow.h"

// The tree's context menu and the writing back of drag-and-drop moves are not built yet; the
// construction of the window already calls this at its place.
void MainWindow::setupSessionsContextMenu() {}
