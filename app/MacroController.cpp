/*
 * Connects the macro store, the recorder and the macro list with the terminals in the window's
 * tabs. Recording takes the current tab's terminal, follows the recorder's signals to keep menu
 * and status bar up to date, and ends by handing the steps to the panel for review. Playing starts
 * at the panel's playRequested signal, collects pages, may narrow them to a folder, drops those
 * that take no input, asks when several remain, and then types the steps. Both paths leave it to
 * takesInput() to decide whether a page may be typed into.
 */
#include "app/MacroController.h"

#include "app/SessionTab.h"
#include "domain/SessionPaths.h"
#include "macros/MacroPlayer.h"
#include "macros/MacroRecorder.h"
#include "macros/MacroStore.h"
#include "terminal/SshTerminalWidget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <qtermwidget.h>

#include <algorithm>

namespace {

constexpr int kStatusMessageTimeout = 2500;

// A macro without steps gives false too, since any_of() over an empty range is false. play() then
// stops before it looks at tabs or asks anything.
bool hasPlayableStep(const macros::Macro &macro)
{
    return std::any_of(macro.steps.cbegin(), macro.steps.cend(), [](const macros::MacroStep &s) {
        return s.kind != macros::MacroStep::Kind::Unknown;
    });
}

} // namespace

// The tab widget comes through a function because it may not exist yet when this object is made.
// It is asked for again at each use, and the methods here accept a null answer.
MacroController::MacroController(QMainWindow *window, std::function<QTabWidget *()> workspace,
                                 std::function<QString(const QString &)> folderOfProfile)
    : QObject(window)
    , window(window)
    , workspace(std::move(workspace))
    , folderOfProfile(std::move(folderOfProfile))
{
    store = new macros::MacroStore(macros::MacroStore::defaultDirectory(), this);
    recorder = new macros::MacroRecorder(this);
    // Each change of the steps refreshes the count in the status bar. The second connection is
    // queued because stopRecording() can open a modal dialog through the panel: that way it runs
    // from the event loop and not inside the recorder's emission.
    connect(recorder, &macros::MacroRecorder::stepsChanged, this,
            &MacroController::updateRecordingState);
    // The tab closed or reconnected: what was recorded is offered as it is.
    connect(recorder, &macros::MacroRecorder::terminalLost, this, &MacroController::stopRecording,
            Qt::QueuedConnection);
}

MacroController::~MacroController() = default;

void MacroController::addMenuEntries(QMenu *menu)
{
    menu->addSeparator();
    startAction = menu->addAction(tr("Start Recording"));
    startAction->setToolTip(tr("Record what you type into the current terminal tab"));
    connect(startAction, &QAction::triggered, this, &MacroController::startRecording);
    stopAction = menu->addAction(tr("Stop Recording"));
    connect(stopAction, &QAction::triggered, this, &MacroController::stopRecording);
    // Run once now so that Stop starts out disabled. It also creates the status bar indicator,
    // which stays hidden until a recording runs.
    updateRecordingState();
}

QWidget *MacroController::createPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("macrosPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    panel = new MacrosPanel(store, page);
    connect(panel, &MacrosPanel::playRequested, this, &MacroController::play);
    layout->addWidget(panel, 1);
    return page;
}

// An SSH page holds its terminal inside, while another terminal page is the QTermWidget itself. A
// page that is neither, or a null page, gives null, and callers test for that.
QTermWidget *MacroController::terminalOf(QWidget *page)
{
    if (auto *ssh = qobject_cast<SshTerminalWidget *>(page))
        return ssh->terminalWidget();
    return qobject_cast<QTermWidget *>(page);
}

bool MacroController::takesInput(QWidget *page) const
{
    const SessionTab *tab = SessionTab::of(page);
    if (!tab || !terminalOf(page))
        return false;
    // ssh that has not logged in is asking for a password or a host key: a macro is no answer.
    if (qobject_cast<SshTerminalWidget *>(page))
        return tab->state() == SessionTab::State::Connected;
    // A page that is not SSH takes input in every state but Ended, whereas SSH needs exactly
    // Connected.
    return tab->state() != SessionTab::State::Ended;
}

// indexOf() gives -1 for a page that is no longer in the tab widget, and tabText(-1) is an empty
// string, so a closed tab has an empty title.
QString MacroController::tabTitle(QWidget *page) const
{
    QTabWidget *tabs = workspace();
    return tabs ? tabs->tabText(tabs->indexOf(page)) : QString();
}

void MacroController::showStatus(const QString &text)
{
    window->statusBar()->showMessage(text, kStatusMessageTimeout);
}

void MacroController::startRecording()
{
    if (recorder->isRecording())
        return;
    QTabWidget *tabs = workspace();
    QWidget *page = tabs ? tabs->currentWidget() : nullptr;
    QTermWidget *terminal = page ? terminalOf(page) : nullptr;
    if (!terminal || !takesInput(page)) {
        showStatus(tr("Recording needs a terminal tab that takes input: open one, then start "
                      "recording"));
        return;
    }
    // Copied now, so that the indicator goes on naming the tab where the recording began after the
    // user switches to another. It is set before start(), so an update triggered by the recorder
    // already finds it.
    recordingTitle = tabTitle(page);
    recorder->start(terminal);
    terminal->setFocus();
    updateRecordingState();
}

void MacroController::stopRecording()
{
    // This is reached from the menu, from the status bar button and from a queued signal, so the
    // recording may already be over when it runs.
    if (!recorder->isRecording())
        return;
    // Read before stop(), while the recorder still holds the recording that the count belongs to.
    const int withheld = recorder->withheldKeyCount();
    const QList<macros::MacroStep> steps = recorder->stop();
    // Done before the panel opens its modal dialog, so that the indicator does not stay visible
    // until that dialog is closed.
    updateRecordingState();
    const QString note =
        withheld == 1  ? tr("1 key typed at a password prompt was not recorded.")
        : withheld > 1 ? tr("%1 keys typed at a password prompt were not recorded.").arg(withheld)
                       : QString();
    if (steps.isEmpty()) {
        showStatus(note.isEmpty() ? tr("Nothing was recorded")
                                  : tr("Nothing was recorded: %1").arg(note));
        return;
    }
    if (panel)
        panel->reviewRecording(steps, note);
}

void MacroController::updateRecordingState()
{
    const bool recording = recorder->isRecording();
    if (startAction)
        startAction->setEnabled(!recording);
    if (stopAction)
        stopAction->setEnabled(recording);
    // Built on the first call and kept. Later calls show, hide and relabel the same widget.
    if (!recordingIndicator) {
        recordingIndicator = new QWidget(window);
        recordingIndicator->setObjectName(QStringLiteral("macroRecordingIndicator"));
        auto *layout = new QHBoxLayout(recordingIndicator);
        layout->setContentsMargins(0, 0, 0, 0);
        recordingLabel = new QLabel(recordingIndicator);
        recordingLabel->setStyleSheet(QStringLiteral("color: #c62828; font-weight: bold;"));
        layout->addWidget(recordingLabel);
        auto *stop = new QToolButton(recordingIndicator);
        stop->setObjectName(QStringLiteral("stopRecordingButton"));
        stop->setText(tr("Stop"));
        stop->setAutoRaise(true);
        connect(stop, &QToolButton::clicked, this, &MacroController::stopRecording);
        layout->addWidget(stop);
        window->statusBar()->insertPermanentWidget(0, recordingIndicator);
    }
    recordingIndicator->setVisible(recording);
    if (recording) {
        const qsizetype steps = recorder->steps().size();
        const QString count = steps == 1 ? tr("1 step") : tr("%1 steps").arg(steps);
        recordingLabel->setText(
            tr("\u25cf Recording a macro in %1: %2").arg(recordingTitle, count));
    }
}

void MacroController::play(const macros::Macro &macro, MacrosPanel::Target target)
{
    QTabWidget *tabs = workspace();
    if (!tabs)
        return;
    if (!hasPlayableStep(macro)) {
        showStatus(tr("'%1' has nothing this version can type").arg(macro.name));
        return;
    }
    QList<QWidget *> pages;
    QString folder;
    if (target == MacrosPanel::Target::CurrentTab) {
        // Index 0 is the home page and -1 means no tab. Both leave the list empty, which ends in
        // the "takes no input" message below.
        if (tabs->currentIndex() > 0)
            pages << tabs->currentWidget();
    } else {
        for (int i = 1; i < tabs->count(); ++i) {
            if (terminalOf(tabs->widget(i)))
                pages << tabs->widget(i);
        }
    }
    if (target == MacrosPanel::Target::FolderTabs) {
        // The folders of the open terminal tabs, and the folders above them.
        QStringList folders;
        for (QWidget *page : std::as_const(pages)) {
            const SessionTab *tab = SessionTab::of(page);
            QString path = tab ? folderOfProfile(tab->profileId()) : QString();
            // Walks up from the tab's folder: "Work/Linux/Web" adds itself, then "Work/Linux",
            // then "Work". A slash at index 0 ends the walk just as a missing one does, so "/Work"
            // adds itself alone. A tab without a folder adds nothing.
            while (!path.isEmpty()) {
                if (!folders.contains(path))
                    folders << path;
                const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
                path = slash > 0 ? path.left(slash) : QString();
            }
        }
        if (folders.isEmpty()) {
            showStatus(tr("No open terminal tab belongs to a folder of stored sessions"));
            return;
        }
        folders.sort();
        bool ok = false;
        folder = QInputDialog::getItem(window, tr("Play Macro"),
                                       tr("Type '%1' into the tabs of the folder:").arg(macro.name),
                                       folders, 0, false, &ok);
        if (!ok)
            return;
        // The folder of each page is looked up again and compared with the chosen one; a page
        // without a SessionTab is dropped.
        pages.erase(std::remove_if(pages.begin(), pages.end(),
                                   [&](QWidget *page) {
                                       const SessionTab *tab = SessionTab::of(page);
                                       return !tab ||
                                              !domain::isInFolderSubtree(
                                                  folderOfProfile(tab->profileId()), folder);
                                   }),
                    pages.end());
    }

    // Guarded: a tab may close while the question below is open.
    QList<QPointer<QWidget>> receivers;
    for (QWidget *page : std::as_const(pages)) {
        if (takesInput(page))
            receivers << page;
    }
    // Counted before the question. With 5 pages and 3 receivers this is 2, and it stays 2 if one
    // of the receivers closes while the question is open; played is then 2 as well.
    const qsizetype skipped = pages.size() - receivers.size();
    // Commands typed into many shells at once are worth a look first.
    if (receivers.size() > 1) {
        QStringList titles;
        for (const QPointer<QWidget> &page : std::as_const(receivers))
            titles << tabTitle(page);
        if (QMessageBox::question(window, tr("Play Macro"),
                                  tr("Type '%1' into %2 terminals?\n\n%3")
                                      .arg(macro.name)
                                      .arg(receivers.size())
                                      .arg(titles.join(QLatin1Char('\n'))),
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::Yes) != QMessageBox::Yes)
            return;
    }
    qsizetype played = 0;
    for (const QPointer<QWidget> &page : std::as_const(receivers)) {
        // Asked again because the event loop ran during the question: the page may be gone or its
        // session may have ended. A true answer from takesInput() also means that terminalOf() is
        // not null, which the next line needs.
        if (page && takesInput(page)) {
            macros::playSteps(*terminalOf(page), macro.steps);
            ++played;
        }
    }
    if (played == 0) {
        showStatus(target == MacrosPanel::Target::CurrentTab
                       ? tr("The current tab takes no input: '%1' was not played").arg(macro.name)
                       : tr("No terminal tab takes input: '%1' was not played").arg(macro.name));
        return;
    }
    QString text = played == 1 ? tr("Played '%1' into 1 terminal").arg(macro.name)
                               : tr("Played '%1' into %2 terminals").arg(macro.name).arg(played);
    if (skipped > 0)
        text += tr("; %1 not logged in or ended, left out").arg(skipped);
    showStatus(text);
}
