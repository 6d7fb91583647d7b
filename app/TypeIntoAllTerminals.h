#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QTabWidget;
class QWidget;
class TerminalBroadcast;

// "Type Into All Terminals" of a window: while on, what is typed or pasted into one terminal tab
// of the workspace goes to every terminal of its other tabs, SSH and local, and every one says so
// in a coloured bar from which it can be left out. VNC tabs and the home page take no part.
class TypeIntoAllTerminals : public QObject
{
    Q_OBJECT

public:
    explicit TypeIntoAllTerminals(QWidget *window);

    // The menu's checkable entry, with its key.
    QAction *action() const { return toggle; }
    // A switch for the sidebar, in step with the action.
    QWidget *createSwitch(QWidget *parent);
    void setWorkspace(QTabWidget *tabs);
    // Takes in the workspace's tabs as they are now; after tabs were opened or closed.
    void refresh();
    const TerminalBroadcast *broadcast() const { return group; }

private:
    void updateBars();
    void setPageExcluded(QWidget *page, bool excluded);

    QAction *toggle = nullptr;
    TerminalBroadcast *group = nullptr;
    QPointer<QTabWidget> workspace;
    QList<QPointer<QWidget>> excludedPages;
};
