#pragma once

#include "domain/SessionProfile.h"

#include <QStringList>
#include <QWidget>

class QTermWidget;

// Tab content of an SSH profile: the system's ssh client running in an embedded terminal. Password,
// host-key and passphrase prompts are answered in the terminal itself. When ssh ends, the terminal
// keeps showing its last output until the tab is closed; closing it ends ssh.
class SshTerminalWidget : public QWidget
{
    Q_OBJECT

public:
    // Starts the session at once.
    explicit SshTerminalWidget(const domain::SessionProfile &profile, QWidget *parent = nullptr);

    // The ssh arguments for this widget's profile.
    QStringList buildSshArgs() const;

    // The ssh arguments for a profile (ssh::terminalArguments).
    static QStringList buildSshArgs(const domain::SessionProfile &profile);

    void startSession();

private:
    domain::SessionProfile profile; // copied: editing the stored profile leaves an open tab alone
    QTermWidget *terminal = nullptr;
};
