#pragma once

#include "app/TunnelsDialog.h"
#include "domain/SessionProfile.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QWidget;
class PortCheckDialog;
class SshKeysDialog;

// The "Tools" and "X server" menus of the window and the sidebar's Tools page: Tunnels, Check
// Ports and SSH Keys (each a window of its own, raised again when open), and the default for
// X11 forwarding of new SSH sessions with what the local display offers.
class ToolsMenus : public QObject
{
    Q_OBJECT

public:
    using ProfileList = std::function<QList<domain::SessionProfile>()>;
    // running: the SSH tabs of the window; stored: the stored profiles, with their passwords.
    ToolsMenus(QWidget *window, TunnelsDialog::SessionList running, ProfileList stored);

    void fillToolsMenu(QMenu *menu);
    void fillXServerMenu(QMenu *menu);
    QWidget *createToolsPage(QWidget *parent);

    // The profile as a new SSH tab runs it (the X11 default applied).
    static domain::SessionProfile forNewSession(const domain::SessionProfile &profile);

    QAction *tunnelsAction() const { return tunnels; }
    QAction *checkPortsAction() const { return checkPorts; }
    QAction *sshKeysAction() const { return sshKeys; }
    QAction *forwardX11Action() const { return forwardX11; }

private:
    void openTunnels();
    void openCheckPorts();
    void openSshKeys();

    QWidget *window;
    TunnelsDialog::SessionList runningSessions;
    ProfileList storedProfiles;
    QAction *tunnels = nullptr;
    QAction *checkPorts = nullptr;
    QAction *sshKeys = nullptr;
    QAction *forwardX11 = nullptr;
    QAction *displayLine = nullptr;
    QPointer<TunnelsDialog> tunnelsDialog;
    QPointer<PortCheckDialog> portCheckDialog;
    QPointer<SshKeysDialog> sshKeysDialog;
};
