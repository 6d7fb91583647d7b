#pragma once

#include "terminal/TerminalSetup.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTermWidget;
class QWidget;
class SshTerminalWidget;
class VncSessionWidget;

// What the window asks of a workspace tab, whatever runs in it: the profile it was opened from,
// its title, whether its session is up, and zoom. One per tab page, a child of the page, so it
// lives and dies with it. The home page has none.
class SessionTab : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Connected, // logged in (SSH), the RFB session runs (VNC)
        Open,      // on its way or waiting for the user (a password prompt); a local shell
        Ended,     // nothing runs in it any more
    };

    static SessionTab *forSsh(SshTerminalWidget *page, const QString &profileId);
    static SessionTab *forVnc(VncSessionWidget *page, const QString &profileId);
    // Reset zoom gives the terminal the look last set with setTerminalAppearance.
    static SessionTab *forLocalTerminal(QTermWidget *page,
                                        const TerminalSetup::Appearance &appearance);
    // The tab of a workspace page; nullptr for the home page.
    static SessionTab *of(const QWidget *page);

    QWidget *page() const;
    // Empty for a local terminal.
    QString profileId() const { return id; }
    void setBaseTitle(const QString &title) { baseTitle = title; }
    // The base title, marked when the session has ended (SSH, which offers to reconnect).
    QString title() const;
    virtual State state() const = 0;
    // Closing it ends a program of the user's (ssh at a prompt, a shell), not only a view.
    virtual bool endsAProgram() const { return state() != State::Ended; }
    // direction > 0 larger, < 0 smaller, 0 back to the usual size.
    virtual void zoom(int direction) = 0;
    // The user's terminal look, for tabs with a terminal.
    virtual void setTerminalAppearance(const TerminalSetup::Appearance &) {}
    // Where what is typed into the tab goes; none for a VNC tab. stateChanged() also tells when
    // they were replaced (a reconnect makes a new terminal).
    virtual QList<QTermWidget *> terminals() const { return {}; }

signals:
    void stateChanged();

protected:
    SessionTab(QWidget *page, const QString &profileId);
    virtual bool marksEnd() const { return false; }

private:
    QString id;
    QString baseTitle;
};
