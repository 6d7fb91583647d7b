#include "terminal/SshTerminalWidget.h"

#include "terminal/TerminalSetup.h"

#include <QVBoxLayout>

#include <qtermwidget.h>

namespace {

// "user@host", or only the host when there is no user name: ssh refuses a destination or jump
// host that begins with "@", whereas without a user it takes its configured or the local one.
QString userAtHost(const QString &user, const QString &host)
{
    return user.isEmpty() ? host : QStringLiteral("%1@%2").arg(user, host);
}

} // namespace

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
    QStringList args{QStringLiteral("-tt"), QStringLiteral("-p"), QString::number(profile.port)};
    const domain::SessionTunnelSettings &tunnel = profile.tunnel;
    if (tunnel.enabled && !tunnel.jumpHost.isEmpty()) {
        args << QStringLiteral("-J")
             << QStringLiteral("%1:%2").arg(userAtHost(tunnel.jumpUsername, tunnel.jumpHost),
                                            QString::number(tunnel.jumpPort));
    }
    // Host and user name come from profile files and the quick-connect field; after "--" a
    // value such as "-oProxyCommand=..." cannot become an option.
    args << QStringLiteral("--") << userAtHost(profile.auth.username, profile.host);
    return args;
}

void SshTerminalWidget::startSession()
{
    if (!terminal)
        return;
    terminal->startShellProgram();
}
