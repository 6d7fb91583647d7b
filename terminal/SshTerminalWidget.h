#pragma once

#include "domain/SessionProfile.h"
#include "ssh/ForwardFailureScanner.h"
#include "terminal/TerminalSetup.h"
#include "terminal/TerminalTextFilter.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

#include <memory>

class ProcessEndWatcher;
class SessionLog;
class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QTermWidget;

namespace ssh {
class AskpassChannel;
class AskpassDialogs;
} // namespace ssh

// Tab content of an SSH profile: the system's ssh client running in an embedded terminal. A
// password stored with the profile answers ssh's password prompt once per connect (through the
// askpass helper, never on a command line); every other question comes as a dialog in ssh's
// words then, and without a stored password ssh asks in the terminal. When ssh ends, the
// terminal says so in one line, takes no more keys and offers to reconnect (button or Enter);
// closing the tab ends ssh. The profile's own terminal settings win over the user's look; with a
// session log, a line above the terminal says where each connect is logged (or, once, why it
// cannot be), and another names the port forwards ssh could not set up.
class SshTerminalWidget : public QWidget
{
    Q_OBJECT

public:
    // Starts the session at once.
    explicit SshTerminalWidget(const domain::SessionProfile &profile, QWidget *parent = nullptr);
    ~SshTerminalWidget() override;

    // The ssh arguments for this widget's profile.
    QStringList buildSshArgs() const;

    // The ssh arguments for a profile (ssh::terminalArguments).
    static QStringList buildSshArgs(const domain::SessionProfile &profile);

    void startSession();
    // The user's terminal look, under the profile's own settings; kept for the terminal of a
    // reconnect, and what Reset zoom returns to.
    void setAppearance(const TerminalSetup::Appearance &chosen);
    // The look the terminal has: the user's, with what the profile sets instead.
    TerminalSetup::Appearance effectiveAppearance() const;
    // The file the current connect is logged to; empty without a log.
    QString logFilePath() const;
    bool isSessionRunning() const { return running; }
    // The profile the tab runs, as it was opened.
    const domain::SessionProfile &sessionProfile() const { return profile; }
    // ssh has logged in: it switched the terminal to raw mode for the remote session, which it
    // does only once authentication is done (a password prompt keeps the line mode).
    bool isLoggedIn() const { return loggedIn; }

    // The terminal of the current connect; a reconnect replaces it.
    QTermWidget *terminalWidget() const { return terminal; }

    // The terminal's context menu, as it pops up (Copy, Paste, Select all, Find..., Clear
    // scrollback, Zoom in, Zoom out, Reset zoom).
    QMenu *createContextMenu(QWidget *parent);

public slots:
    void copy();
    void paste();
    void selectAll();
    void find();
    void clearScrollback();
    void zoomIn();
    void zoomOut();
    void resetZoom();
    // Starts the profile again in this tab once ssh has ended.
    void reconnect();

signals:
    // ssh ended (exitCode as the terminal's line names it) or started again.
    void sessionStateChanged(bool running);
    void loggedInChanged(bool loggedIn);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createTerminal();
    QAction *actionForKey(const QKeyEvent &key) const;
    void onProgramEnded();
    void finishSession();
    void setUpAskpass();
    void handleOutput(const QString &text);
    void openLog();
    void closeLog();
    void setLoggedIn(bool value);

    domain::SessionProfile profile; // copied: editing the stored profile leaves an open tab alone
    QTermWidget *terminal = nullptr;
    QWidget *endBar = nullptr;
    QLabel *endLabel = nullptr;
    QPushButton *reconnectButton = nullptr;
    // Shortcuts of the tab, also the entries of the context menu; nullptr marks a separator.
    QList<QAction *> menuActions;
    ssh::AskpassChannel *askpass = nullptr;
    ssh::AskpassDialogs *askpassDialogs = nullptr;
    QFont baseFont;
    TerminalSetup::Appearance appearance;
    // What the terminal received of the current connect, kept only for its last line.
    QString lastReceived;
    bool running = false;
    bool loggedIn = false;
    ProcessEndWatcher *endWatcher = nullptr;
    // The program has ended; its closing line may still be on its way through the terminal.
    bool awaitingEndLine = false;

    // What the terminal showed, as plain lines, for the log and the forward failures.
    TerminalTextFilter outputLines;
    ssh::ForwardFailureScanner forwardScanner;
    QStringList failedForwards;
    QLabel *forwardLabel = nullptr;
    std::unique_ptr<SessionLog> log;
    QLabel *logLabel = nullptr;
};
