#include "app/SessionTab.h"

#include "terminal/SshTerminalWidget.h"
#include "terminal/TerminalKeys.h"
#include "vnc/VncSessionWidget.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <qtermwidget.h>

namespace {

class SshTab : public SessionTab
{
public:
    SshTab(SshTerminalWidget *page, const QString &profileId)
        : SessionTab(page, profileId), terminal(page)
    {
        connect(page, &SshTerminalWidget::sessionStateChanged, this, &SessionTab::stateChanged);
        connect(page, &SshTerminalWidget::loggedInChanged, this, &SessionTab::stateChanged);
    }
    State state() const override
    {
        if (terminal->isLoggedIn())
            return State::Connected;
        return terminal->isSessionRunning() ? State::Open : State::Ended;
    }
    void zoom(int direction) override
    {
        if (direction > 0)
            terminal->zoomIn();
        else if (direction < 0)
            terminal->zoomOut();
        else
            terminal->resetZoom();
    }
    void setTerminalAppearance(const TerminalSetup::Appearance &appearance) override
    {
        terminal->setAppearance(appearance);
    }
    QList<QTermWidget *> terminals() const override { return {terminal->terminalWidget()}; }

protected:
    bool marksEnd() const override { return !terminal->isSessionRunning(); }

private:
    SshTerminalWidget *terminal;
};

class VncTab : public SessionTab
{
public:
    VncTab(VncSessionWidget *page, const QString &profileId)
        : SessionTab(page, profileId), view(page)
    {
        connect(page, &VncSessionWidget::connectedChanged, this, &SessionTab::stateChanged);
    }
    // A viewer that is not connected holds no process and no connection worth a question: it is
    // open, as a tab is.
    State state() const override { return view->isConnected() ? State::Connected : State::Open; }
    bool endsAProgram() const override { return false; }
    void zoom(int direction) override
    {
        if (direction > 0)
            view->zoomIn();
        else if (direction < 0)
            view->zoomOut();
        else
            view->zoomReset();
    }

private:
    VncSessionWidget *view;
};

class LocalTerminalTab : public SessionTab
{
public:
    LocalTerminalTab(QTermWidget *page, const TerminalSetup::Appearance &appearance)
        : SessionTab(page, QString()), terminal(page), look(appearance)
    {
        connect(page, &QTermWidget::finished, this, [this] {
            ended = true;
            emit stateChanged();
        });
        // The widget that has the keyboard is the terminal's display, a child of the page.
        for (QWidget *part : page->findChildren<QWidget *>())
            part->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Ctrl+letter is the shell's, not a shortcut of the window.
        if (!ended && event->type() == QEvent::ShortcutOverride &&
            TerminalKeys::claimsKey(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return SessionTab::eventFilter(watched, event);
    }
    State state() const override { return ended ? State::Ended : State::Open; }
    void zoom(int direction) override
    {
        if (direction > 0)
            terminal->zoomIn();
        else if (direction < 0)
            terminal->zoomOut();
        else
            TerminalSetup::applyAppearance(*terminal, look);
    }
    void setTerminalAppearance(const TerminalSetup::Appearance &appearance) override
    {
        look = appearance;
        TerminalSetup::applyAppearance(*terminal, look);
    }
    QList<QTermWidget *> terminals() const override { return {terminal}; }

private:
    QTermWidget *terminal;
    TerminalSetup::Appearance look;
    bool ended = false;
};

} // namespace

SessionTab::SessionTab(QWidget *page, const QString &profileId) : QObject(page), id(profileId)
{
    setObjectName(QStringLiteral("sessionTab"));
}

SessionTab *SessionTab::forSsh(SshTerminalWidget *page, const QString &profileId)
{
    return new SshTab(page, profileId);
}

SessionTab *SessionTab::forVnc(VncSessionWidget *page, const QString &profileId)
{
    return new VncTab(page, profileId);
}

SessionTab *SessionTab::forLocalTerminal(QTermWidget *page,
                                         const TerminalSetup::Appearance &appearance)
{
    return new LocalTerminalTab(page, appearance);
}

SessionTab *SessionTab::of(const QWidget *page)
{
    return page ? page->findChild<SessionTab *>(QStringLiteral("sessionTab"),
                                                Qt::FindDirectChildrenOnly)
                : nullptr;
}

QWidget *SessionTab::page() const
{
    return static_cast<QWidget *>(parent());
}

QString SessionTab::title() const
{
    return marksEnd() ? QCoreApplication::translate("MainWindow", "%1 (closed)").arg(baseTitle)
                      : baseTitle;
}
