#include "terminal/SshTerminalWidget.h"

#include "ssh/SshCommandLine.h"
#include "terminal/TerminalSetup.h"

#include <QVBoxLayout>

#include <qtermwidget.h>

SshTerminalWidget::SshTerminalWidget(const domain::SessionProfile &profile, QWidget *parent)
    : QWidget(parent), profile(profile)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    terminal = new QTermWidget(0, this);
    TerminalSetup::applyCommonSettings(
        *terminal, TerminalSetup::chooseMonospaceFont(TerminalSetup::sshFontFamilies()));
    terminal->setArgs(buildSshArgs());
    // A bare name: the search path decides which ssh runs, as in a shell.
    terminal->setShellProgram(QStringLiteral("ssh"));
    layout->addWidget(terminal, 1);
    // Focusing the tab page means typing into the session.
    setFocusProxy(terminal);

    startSession();
}

QStringList SshTerminalWidget::buildSshArgs() const
{
    return buildSshArgs(profile);
}

QStringList SshTerminalWidget::buildSshArgs(const domain::SessionProfile &profile)
{
    return ssh::terminalArguments(profile);
}

void SshTerminalWidget::startSession()
{
    if (!terminal)
        return;
    terminal->startShellProgram();
}
