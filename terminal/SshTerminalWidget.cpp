#include "terminal/SshTerminalWidget.h"

#include "domain/SessionProfileLog.h"
#include "ssh/AskpassChannel.h"
#include "ssh/AskpassDialogs.h"
#include "ssh/JumpChain.h"
#include "ssh/SshCommandLine.h"
#include "terminal/ProcessEndWatcher.h"
#include "terminal/SessionLog.h"
#include "terminal/TerminalKeys.h"
#include "terminal/TerminalSetup.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <qtermwidget.h>

#include <termios.h>
#include <unistd.h>

namespace {

// Enough of the end of the output to hold the closing line.
const int kKeptOutputChars = 512;
// How long the closing line may take to arrive after the program has ended.
const int kEndLineGraceMs = 500;
const QString kClosingPattern = QStringLiteral("Connection closed \\(exit code (\\d+)\\)");

// ssh runs under a shell that, when ssh has ended, writes the result as the terminal's last
// line; the terminal library itself does not tell how its program ended. The profile's values
// reach ssh as positional parameters, never as shell text.
const char kSessionScript[] =
    "ssh \"$@\"; status=$?; "
    "printf '\\r\\n%s\\r\\n' \"Connection closed (exit code $status)\"; exit $status";

// The terminal's line discipline as ssh left it: raw (no line editing) once ssh runs the remote
// session, in line mode before, also while ssh reads a password or a host-key answer.
bool ptyInRawMode(int fd)
{
    termios modes{};
    return fd >= 0 && ::tcgetattr(fd, &modes) == 0 && !(modes.c_lflag & ICANON);
}

bool isTerminalDisplay(const QObject *object)
{
    return QByteArray(object->metaObject()->className()).endsWith("TerminalDisplay");
}

} // namespace

SshTerminalWidget::SshTerminalWidget(const domain::SessionProfile &profile, QWidget *parent)
    : QWidget(parent)
    , profile(profile)
    , baseFont(TerminalSetup::chooseMonospaceFont(TerminalSetup::sshFontFamilies()))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    endBar = new QWidget(this);
    endBar->setObjectName(QStringLiteral("endBar"));
    auto *barLayout = new QHBoxLayout(endBar);
    barLayout->setContentsMargins(6, 3, 6, 3);
    endLabel = new QLabel(endBar);
    endLabel->setObjectName(QStringLiteral("endLabel"));
    reconnectButton = new QPushButton(QStringLiteral("Reconnect"), endBar);
    reconnectButton->setObjectName(QStringLiteral("reconnectButton"));
    barLayout->addWidget(endLabel, 1);
    barLayout->addWidget(reconnectButton);
    endBar->hide();
    layout->addWidget(endBar);
    connect(reconnectButton, &QPushButton::clicked, this, &SshTerminalWidget::reconnect);

    const auto addShortcut = [this](const QString &text, const QList<QKeySequence> &keys,
                                    void (SshTerminalWidget::*slot)()) {
        auto *action = new QAction(text, this);
        action->setShortcuts(keys);
        // Only while the focus is in this tab, so that other tabs keep their keys.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, slot);
        QWidget::addAction(action);
        menuActions << action;
    };
    addShortcut(QStringLiteral("Copy"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
                &SshTerminalWidget::copy);
    addShortcut(
        QStringLiteral("Paste"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
        &SshTerminalWidget::paste);
    addShortcut(QStringLiteral("Select all"), {}, &SshTerminalWidget::selectAll);
    menuActions << nullptr;
    addShortcut(QStringLiteral("Find..."), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
                &SshTerminalWidget::find);
    addShortcut(QStringLiteral("Clear scrollback"), {}, &SshTerminalWidget::clearScrollback);
    menuActions << nullptr;
    addShortcut(QStringLiteral("Zoom in"),
                {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
                &SshTerminalWidget::zoomIn);
    addShortcut(QStringLiteral("Zoom out"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
                &SshTerminalWidget::zoomOut);
    addShortcut(QStringLiteral("Reset zoom"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
                &SshTerminalWidget::resetZoom);

    endWatcher = new ProcessEndWatcher(this);
    connect(endWatcher, &ProcessEndWatcher::ended, this, &SshTerminalWidget::onProgramEnded);

    logLabel = new QLabel(this);
    logLabel->setObjectName(QStringLiteral("logLabel"));
    logLabel->setWordWrap(true);
    logLabel->hide();
    layout->insertWidget(0, logLabel);
    forwardLabel = new QLabel(this);
    forwardLabel->setObjectName(QStringLiteral("forwardLabel"));
    forwardLabel->setWordWrap(true);
    forwardLabel->hide();
    layout->insertWidget(0, forwardLabel);

    setUpAskpass();
    createTerminal();
    const QString refusal = ssh::destinationProblem(this->profile);
    if (!refusal.isEmpty()) {
        auto *label = new QLabel(QStringLiteral("Not connected: %1.").arg(refusal), this);
        label->setObjectName(QStringLiteral("refusalLabel"));
        layout->insertWidget(0, label);
    }
    startSession();
}

SshTerminalWidget::~SshTerminalWidget()
{
    // The receivers of a tab that goes may be going themselves (the whole window closing).
    blockSignals(true);
    closeLog();
}

QStringList SshTerminalWidget::buildSshArgs() const
{
    return buildSshArgs(profile);
}

QStringList SshTerminalWidget::buildSshArgs(const domain::SessionProfile &profile)
{
    return ssh::terminalArguments(profile);
}

void SshTerminalWidget::setUpAskpass()
{
    QList<ssh::StoredPassword> stored;
    if (profile.auth.password) {
        stored << ssh::StoredPassword{ssh::loginUser(profile.auth.username), profile.host,
                                      *profile.auth.password};
    }
    if (profile.tunnel.enabled) {
        if (const std::optional<ssh::StoredPassword> jump = ssh::jumpHostPassword(profile.tunnel))
            stored << *jump;
    }
    // Without a stored password ssh asks in the terminal, as any ssh does.
    if (stored.isEmpty())
        return;
    askpass = new ssh::AskpassChannel(this);
    QString reason;
    if (!askpass->open(&reason)) {
        qWarning("Velmora: the stored password cannot be given to ssh (%s); ssh asks in the "
                 "terminal.",
                 qUtf8Printable(reason));
        delete askpass;
        askpass = nullptr;
        return;
    }
    askpass->setStoredPasswords(stored);
    askpassDialogs = new ssh::AskpassDialogs(askpass, this);
    askpassDialogs->setTitle(
        QStringLiteral("SSH: %1").arg(ssh::userAtHost(profile.auth.username, profile.host)));
}

void SshTerminalWidget::createTerminal()
{
    terminal = new QTermWidget(0, this);
    terminal->setObjectName(QStringLiteral("terminal"));
    TerminalSetup::applyCommonSettings(*terminal, baseFont);
    TerminalSetup::applyAppearance(*terminal, effectiveAppearance());
    // A bare name inside the script: the search path decides which ssh runs, as in a shell.
    terminal->setShellProgram(QStringLiteral("/bin/sh"));
    terminal->setArgs(
        QStringList{QStringLiteral("-c"), QLatin1String(kSessionScript), QStringLiteral("ssh")} +
        buildSshArgs());
    terminal->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(terminal, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = createContextMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(terminal->mapToGlobal(at));
    });
    connect(terminal, &QTermWidget::receivedData, this, [this](const QString &text) {
        handleOutput(text);
        lastReceived = (lastReceived + text).right(kKeptOutputChars);
        // The remote's first output comes after ssh switched modes.
        if (running && !loggedIn && ptyInRawMode(terminal->getPtySlaveFd()))
            setLoggedIn(true);
        if (awaitingEndLine && lastReceived.contains(QRegularExpression(kClosingPattern)))
            finishSession();
    });
    terminal->installEventFilter(this);
    for (QWidget *part : terminal->findChildren<QWidget *>()) {
        if (isTerminalDisplay(part))
            part->installEventFilter(this);
    }
    auto *box = static_cast<QVBoxLayout *>(layout());
    box->insertWidget(box->indexOf(endBar), terminal, 1);
    // Focusing the tab page means typing into the session.
    setFocusProxy(terminal);
}

void SshTerminalWidget::startSession()
{
    // A refused destination: ssh is not started at all (see the label).
    if (!terminal || running || buildSshArgs().isEmpty())
        return;
    if (askpass) {
        askpass->beginConnect();
        terminal->setEnvironment(askpass->environmentEntries());
    }
    lastReceived.clear();
    awaitingEndLine = false;
    running = true;
    outputLines = TerminalTextFilter();
    openLog();
    terminal->startShellProgram();
    endWatcher->watch(terminal->getShellPID());
}

void SshTerminalWidget::onProgramEnded()
{
    // The closing line is written just before the shell ends and may still be in the terminal's
    // input; a remote program's output alone never ends the session.
    if (lastReceived.contains(QRegularExpression(kClosingPattern))) {
        finishSession();
        return;
    }
    awaitingEndLine = true;
    QTimer::singleShot(kEndLineGraceMs, this, [this] {
        if (awaitingEndLine)
            finishSession();
    });
}

void SshTerminalWidget::setLoggedIn(bool value)
{
    if (loggedIn == value)
        return;
    loggedIn = value;
    emit loggedInChanged(value);
}

void SshTerminalWidget::finishSession()
{
    if (!running)
        return;
    running = false;
    setLoggedIn(false);
    awaitingEndLine = false;
    if (log && log->isOpen())
        logLabel->setText(
            tr("This session was logged to %1").arg(QDir::toNativeSeparators(log->path())));
    closeLog();
    if (askpass)
        askpass->beginConnect(); // the ended ssh's token is no longer valid
    const QRegularExpression closing(kClosingPattern);
    QString code;
    QRegularExpressionMatchIterator matches = closing.globalMatch(lastReceived);
    while (matches.hasNext())
        code = matches.next().captured(1);
    endLabel->setText((code.isEmpty()
                           ? QStringLiteral("Connection closed.")
                           : QStringLiteral("Connection closed (exit code %1).").arg(code)) +
                      QStringLiteral(" Press Enter to reconnect."));
    endBar->show();
    emit sessionStateChanged(false);
}

void SshTerminalWidget::reconnect()
{
    if (running)
        return;
    endBar->hide();
    failedForwards.clear();
    forwardLabel->hide();
    QTermWidget *old = terminal;
    terminal = nullptr;
    old->removeEventFilter(this);
    old->hide();
    old->deleteLater();
    createTerminal();
    startSession();
    terminal->setFocus();
    emit sessionStateChanged(true);
}

bool SshTerminalWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (!terminal || (watched != terminal && !isTerminalDisplay(watched)))
        return QWidget::eventFilter(watched, event);
    if (running) {
        // Ctrl+letter is the remote's, not a shortcut of the window.
        if (event->type() == QEvent::ShortcutOverride &&
            TerminalKeys::claimsKey(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        // The terminal display reads some of these keys itself before the shortcuts see them
        // (Shift+Insert would paste the primary selection, Ctrl+Shift+C reach the remote); the
        // tab's own meaning wins. Middle click stays the selection's.
        if (event->type() == QEvent::KeyPress) {
            if (QAction *action = actionForKey(*static_cast<QKeyEvent *>(event))) {
                action->trigger();
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    // The program has ended: nothing typed or pasted may go to the dead terminal.
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            QMetaObject::invokeMethod(this, &SshTerminalWidget::reconnect, Qt::QueuedConnection);
        return true;
    }
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        return static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

QAction *SshTerminalWidget::actionForKey(const QKeyEvent &key) const
{
    const QKeySequence pressed(int(key.modifiers() & ~Qt::KeypadModifier) | key.key());
    for (QAction *action : menuActions) {
        if (action && action->shortcuts().contains(pressed))
            return action;
    }
    return nullptr;
}

QMenu *SshTerminalWidget::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("terminalContextMenu"));
    for (QAction *action : qAsConst(menuActions)) {
        if (action)
            menu->addAction(action);
        else
            menu->addSeparator();
    }
    return menu;
}

void SshTerminalWidget::copy()
{
    terminal->copyClipboard();
}

void SshTerminalWidget::paste()
{
    if (running)
        terminal->pasteClipboard();
}

void SshTerminalWidget::selectAll()
{
    const int lastLine = terminal->historyLinesCount() + terminal->screenLinesCount() - 1;
    terminal->setSelectionStart(0, 0);
    terminal->setSelectionEnd(lastLine, terminal->screenColumnsCount() - 1);
}

void SshTerminalWidget::find()
{
    // The library only toggles its search bar; Find opens it, or goes back to its field.
    for (QWidget *part : terminal->findChildren<QWidget *>()) {
        if (QByteArray(part->metaObject()->className()).endsWith("SearchBar") &&
            part->isVisible()) {
            if (auto *field = part->findChild<QLineEdit *>())
                field->setFocus();
            return;
        }
    }
    terminal->toggleShowSearchBar();
}

void SshTerminalWidget::clearScrollback()
{
    // A history without lines, then the usual one again: the screen stays as it is.
    terminal->setHistorySize(0);
    terminal->setHistorySize(effectiveAppearance().scrollbackLines);
}

void SshTerminalWidget::setAppearance(const TerminalSetup::Appearance &chosen)
{
    appearance = chosen;
    TerminalSetup::applyAppearance(*terminal, effectiveAppearance());
    baseFont = terminal->getTerminalFont();
}

TerminalSetup::Appearance SshTerminalWidget::effectiveAppearance() const
{
    TerminalSetup::Appearance result = appearance;
    const domain::TerminalSettings &own = profile.terminal;
    if (!own.fontFamily.isEmpty())
        result.fontFamily = own.fontFamily;
    // Sizes the terminal cannot draw, from a file edited by hand, leave the user's.
    if (own.fontSize && *own.fontSize >= 4 && *own.fontSize <= 200)
        result.fontPointSize = *own.fontSize;
    if (!own.colorScheme.isEmpty())
        result.colorScheme = own.colorScheme;
    if (own.scrollbackLines && *own.scrollbackLines >= 0)
        result.scrollbackLines = *own.scrollbackLines;
    return result;
}

QString SshTerminalWidget::logFilePath() const
{
    return log && log->isOpen() ? log->path() : QString();
}

void SshTerminalWidget::handleOutput(const QString &text)
{
    const QStringList lines = outputLines.feed(text);
    for (const QString &line : lines) {
        const QString failed = forwardScanner.scan(line);
        if (!failed.isEmpty() && !failedForwards.contains(failed)) {
            failedForwards << failed;
            forwardLabel->setText(tr("Port forwards ssh could not set up: %1. The session goes "
                                     "on without them.")
                                      .arg(failedForwards.join(QStringLiteral("; "))));
            forwardLabel->show();
        }
    }
    if (log && log->isOpen() && !log->writeLines(lines)) {
        logLabel->setText(tr("The session log %1 cannot be written (%2); the session goes on "
                             "without it.")
                              .arg(QDir::toNativeSeparators(log->path()), log->error()));
    }
}

void SshTerminalWidget::openLog()
{
    if (!profile.sessionLog.enabled)
        return;
    closeLog();
    log = std::make_unique<SessionLog>();
    QString error;
    if (log->open(domain::sessionLogPath(profile, QDateTime::currentDateTime()), &error)) {
        logLabel->setText(
            tr("Logging this session to %1").arg(QDir::toNativeSeparators(log->path())));
    } else {
        logLabel->setText(tr("The session log cannot be written (%1); the session goes on "
                             "without it.")
                              .arg(error));
    }
    logLabel->show();
}

void SshTerminalWidget::closeLog()
{
    if (log)
        log->close(outputLines.pendingLine());
}

void SshTerminalWidget::zoomIn()
{
    terminal->zoomIn();
}

void SshTerminalWidget::zoomOut()
{
    terminal->zoomOut();
}

void SshTerminalWidget::resetZoom()
{
    terminal->setTerminalFont(baseFont);
}
