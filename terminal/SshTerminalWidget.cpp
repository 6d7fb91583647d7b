#include "terminal/SshTerminalWidget.h"

#include "ssh/JumpChain.h"
#include "ssh/SshCommandLine.h"
#include "terminal/TerminalSetup.h"

#include <QLabel>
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
    QString refusal;
    if (!ssh::jumpChain(this->profile.tunnel, &refusal)) {
        auto *label = new QLabel(QStringLiteral("Not connected: %1.").arg(refusal), this);
        label->setObjectName(QStringLiteral("refusalLabel"));
        layout->insertWidget(0, label);
    }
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
    // Refused jump hosts: ssh is not started at all (see the label).
    if (!terminal || buildSshArgs().isEmpty())
        return;
    terminal->startShellProgram();
}
