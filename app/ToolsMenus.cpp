#include "app/ToolsMenus.h"

#include "app/PortCheckDialog.h"
#include "app/SshKeysDialog.h"
#include "app/X11Forwarding.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

template<typename Dialog, typename Make> void showDialog(QPointer<Dialog> &dialog, Make make)
{
    if (!dialog) {
        dialog = make();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

ToolsMenus::ToolsMenus(QWidget *window, TunnelsDialog::SessionList running, ProfileList stored)
    : QObject(window)
    , window(window)
    , runningSessions(std::move(running))
    , storedProfiles(std::move(stored))
{
    tunnels = new QAction(tr("Tunnels..."), this);
    tunnels->setToolTip(tr("The port forwards of the running SSH sessions; add, start, stop"));
    checkPorts = new QAction(tr("Check Ports..."), this);
    checkPorts->setToolTip(tr("Which TCP ports of a host answer from this computer"));
    sshKeys = new QAction(tr("SSH Keys..."), this);
    sshKeys->setToolTip(tr("Generate a key; copy a public key to a session's host"));
    connect(tunnels, &QAction::triggered, this, &ToolsMenus::openTunnels);
    connect(checkPorts, &QAction::triggered, this, &ToolsMenus::openCheckPorts);
    connect(sshKeys, &QAction::triggered, this, &ToolsMenus::openSshKeys);

    const X11Forwarding::LocalDisplay display =
        X11Forwarding::localDisplay(QProcessEnvironment::systemEnvironment());
    forwardX11 = new QAction(tr("Forward X11 for New SSH Sessions"), this);
    forwardX11->setCheckable(true);
    forwardX11->setChecked(X11Forwarding::forwardByDefault());
    forwardX11->setEnabled(display.available);
    forwardX11->setToolTip(tr("ssh -X for sessions whose profile does not say otherwise"));
    connect(forwardX11, &QAction::toggled, this, &X11Forwarding::setForwardByDefault);
    // A line that only informs.
    displayLine = new QAction(display.description, this);
    displayLine->setEnabled(false);
}

void ToolsMenus::fillToolsMenu(QMenu *menu)
{
    menu->addAction(tunnels);
    menu->addAction(checkPorts);
    menu->addAction(sshKeys);
}

void ToolsMenus::fillXServerMenu(QMenu *menu)
{
    menu->addAction(forwardX11);
    menu->addSeparator();
    menu->addAction(displayLine);
}

QWidget *ToolsMenus::createToolsPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("toolsPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *title = new QLabel(tr("Tools"), page);
    layout->addWidget(title);
    for (QAction *action : {tunnels, checkPorts, sshKeys}) {
        auto *button = new QPushButton(action->text(), page);
        button->setToolTip(action->toolTip());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        layout->addWidget(button);
        auto *note = new QLabel(action->toolTip(), page);
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    layout->addStretch(1);
    return page;
}

domain::SessionProfile ToolsMenus::forNewSession(const domain::SessionProfile &profile)
{
    // ssh -X without a display to show on would only warn.
    return X11Forwarding::withDefault(
        profile,
        X11Forwarding::forwardByDefault() &&
            X11Forwarding::localDisplay(QProcessEnvironment::systemEnvironment()).available);
}

void ToolsMenus::openTunnels()
{
    showDialog(tunnelsDialog, [this] { return new TunnelsDialog(runningSessions, window); });
    tunnelsDialog->refresh();
}

void ToolsMenus::openCheckPorts()
{
    showDialog(portCheckDialog, [this] { return new PortCheckDialog(window); });
}

void ToolsMenus::openSshKeys()
{
    const bool fresh = !sshKeysDialog;
    showDialog(sshKeysDialog, [this] { return new SshKeysDialog(window); });
    if (fresh && storedProfiles)
        sshKeysDialog->setSessions(storedProfiles());
}
