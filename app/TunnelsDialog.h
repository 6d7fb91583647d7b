#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class SshTerminalWidget;

namespace ssh {
class ForwardController;
}

// "Tunnels": the port forwards of the running SSH sessions in one list, those of the profile
// (held by the session's own ssh) and those added while it runs, which can be started and
// stopped here. An added forward belongs to its tab's ssh::ForwardController and ends with the
// tab.
class TunnelsDialog : public QDialog
{
    Q_OBJECT

public:
    using SessionList = std::function<QList<SshTerminalWidget *>()>;
    TunnelsDialog(SessionList sessions, QWidget *parent = nullptr);

    // The controller of a session's added forwards, made on first use.
    static ssh::ForwardController *controllerOf(SshTerminalWidget *session);

public slots:
    void refresh();

private:
    enum Column { NameColumn, StateColumn, DetailColumn };
    void updateButtons();
    void onAdd();
    void onStart();
    void onStop();
    void onRemove();
    SshTerminalWidget *selectedSession() const;
    // The selected added forward; -1 for a profile's forward or none.
    int selectedForward() const;
    void watch(ssh::ForwardController *controller);

    SessionList sessionList;
    QTreeWidget *list = nullptr;
    QLabel *emptyLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *stopButton = nullptr;
    QPushButton *removeButton = nullptr;
    QList<QPointer<ssh::ForwardController>> watched;
};
