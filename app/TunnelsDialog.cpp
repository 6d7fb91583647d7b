/*
 * Lists SSH sessions with their port forwards in a tree and lets forwards be added to a session,
 * started, stopped and removed. refresh() rebuilds the whole tree from the sessions the supplied
 * function returns and tags the rows with their session and forward index; the selection helpers
 * read those tags back for updateButtons() and the button slots. The forwards live in a
 * ForwardController found among the session widget's direct children, not in the dialog. Its
 * change signals, connected once by watch(), lead back to refresh(), so a row's index holds only
 * until the next rebuild.
 */
#include "app/TunnelsDialog.h"

#include "app/SessionTab.h"
#include "editor/PortForwardDialog.h"
#include "ssh/AskpassDialogs.h"
#include "ssh/ForwardController.h"
#include "ssh/SshCommandLine.h"
#include "ssh/SshSessionOptions.h"
#include "terminal/SshTerminalWidget.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using ssh::ForwardController;

namespace {

// Item data: the session page on session rows and forward rows, the forward's index in the
// controller on added forwards (-1 on the profile's).
const int kSessionRole = Qt::UserRole;
const int kForwardRole = Qt::UserRole + 1;

QString stateText(ForwardController::State state)
{
    switch (state) {
    case ForwardController::State::Stopped:
        return TunnelsDialog::tr("stopped");
    case ForwardController::State::Starting:
        return TunnelsDialog::tr("starting...");
    case ForwardController::State::Running:
        return TunnelsDialog::tr("running");
    case ForwardController::State::Failed:
        break;
    }
    // Failed leaves the switch to end here, so the function returns a text on every path, also for
    // a value that no case names.
    return TunnelsDialog::tr("failed");
}

} // namespace

TunnelsDialog::TunnelsDialog(SessionList sessions, QWidget *parent)
    : QDialog(parent), sessionList(std::move(sessions))
{
    setWindowTitle(tr("Tunnels"));
    auto *layout = new QVBoxLayout(this);
    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("tunnelsList"));
    list->setColumnCount(3);
    list->setHeaderLabels({tr("Session / forward"), tr("State"), tr("Detail")});
    list->header()->setStretchLastSection(true);
    list->setMinimumSize(560, 260);
    layout->addWidget(list, 1);
    emptyLabel = new QLabel(tr("No SSH session is running. Forwards can be added to a running "
                               "session; a profile's own forwards start with it."),
                            this);
    emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    emptyLabel->setWordWrap(true);
    layout->addWidget(emptyLabel);
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setWordWrap(true);
    layout->addWidget(statusLabel);

    auto *row = new QHBoxLayout;
    addButton = new QPushButton(tr("Add Forward..."), this);
    startButton = new QPushButton(tr("Start"), this);
    stopButton = new QPushButton(tr("Stop"), this);
    removeButton = new QPushButton(tr("Remove"), this);
    addButton->setObjectName(QStringLiteral("addButton"));
    startButton->setObjectName(QStringLiteral("startButton"));
    stopButton->setObjectName(QStringLiteral("stopButton"));
    removeButton->setObjectName(QStringLiteral("removeButton"));
    for (QPushButton *button : {addButton, startButton, stopButton, removeButton})
        row->addWidget(button);
    row->addStretch(1);
    layout->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so the button box reports a click on it as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(list, &QTreeWidget::currentItemChanged, this, &TunnelsDialog::updateButtons);
    connect(addButton, &QPushButton::clicked, this, &TunnelsDialog::onAdd);
    connect(startButton, &QPushButton::clicked, this, &TunnelsDialog::onStart);
    connect(stopButton, &QPushButton::clicked, this, &TunnelsDialog::onStop);
    connect(removeButton, &QPushButton::clicked, this, &TunnelsDialog::onRemove);
    // Must stay last: it fills the list and sets the empty label and all four buttons, so these
    // have to exist by now.
    refresh();
}

// Looks for an existing controller before making one, so repeated calls for a session give the
// same one. The search covers direct children only, as do those in refresh() and updateButtons();
// all three must agree on where the controller hangs. Returns null only for a null session.
ForwardController *TunnelsDialog::controllerOf(SshTerminalWidget *session)
{
    if (!session)
        return nullptr;
    auto *controller =
        session->findChild<ForwardController *>(QString(), Qt::FindDirectChildrenOnly);
    if (!controller) {
        controller = new ForwardController(session->sessionProfile(), session);
        // Its questions (a password it has not stored, a host key) show over the session's tab.
        auto *dialogs = new ssh::AskpassDialogs(controller->askpassChannel(), session);
        // Hands the dialogs over to the controller, so that they are destroyed together with the
        // controller whose askpass channel they were built on.
        dialogs->setParent(controller);
        dialogs->setTitle(QStringLiteral("SSH: %1").arg(ssh::userAtHost(
            session->sessionProfile().auth.username, session->sessionProfile().host)));
    }
    return controller;
}

// Connects a controller to refresh() once. refresh() calls this for every controller on each
// rebuild, so without the search for a known one the connections would pile up and a single change
// would rebuild the list many times. A destroyed controller leaves a null entry, which matches no
// live one.
void TunnelsDialog::watch(ForwardController *controller)
{
    for (const QPointer<ForwardController> &known : std::as_const(watched)) {
        if (known == controller)
            return;
    }
    watched << controller;
    connect(controller, &ForwardController::forwardChanged, this, &TunnelsDialog::refresh);
    connect(controller, &ForwardController::forwardsChanged, this, &TunnelsDialog::refresh);
}

void TunnelsDialog::refresh()
{
    // The selection survives a refresh by what it shows.
    QString selectedPath;
    // A forward is remembered as session title, newline, forward name, a session by its title
    // alone. Forward "db" under session "web" gives "web\ndb", and the session row itself gives
    // "web".
    if (const QTreeWidgetItem *current = list->currentItem()) {
        selectedPath = current->parent() ? current->parent()->text(NameColumn) + QLatin1Char('\n') +
                                               current->text(NameColumn)
                                         : current->text(NameColumn);
    }
    // Deletes all items, so the selection had to be saved as text before; a kept item pointer
    // would dangle.
    list->clear();
    QTreeWidgetItem *reselect = nullptr;
    // Calling an empty std::function throws, so a dialog made without a supplier shows an empty
    // list instead.
    const QList<SshTerminalWidget *> sessions =
        sessionList ? sessionList() : QList<SshTerminalWidget *>();
    for (SshTerminalWidget *session : sessions) {
        if (!session)
            continue;
        const SessionTab *tab = SessionTab::of(session);
        const QString title = tab ? tab->title() : session->sessionProfile().name;
        auto *sessionItem = new QTreeWidgetItem(list, {title});
        // Stored as a plain QObject pointer, which QVariant can hold without a type registration;
        // selectedSession() casts it back.
        sessionItem->setData(NameColumn, kSessionRole,
                             QVariant::fromValue(static_cast<QObject *>(session)));
        sessionItem->setText(StateColumn,
                             session->isSessionRunning()
                                 ? (session->isLoggedIn() ? tr("logged in") : tr("connecting"))
                                 : tr("ended"));
        // Adds one forward row below the current session row. It carries the session as well, so
        // that Add works from a forward row too, and it notes itself for reselection when its
        // title and name match the saved text.
        const auto addRow = [&](const QString &name, const QString &state, const QString &detail,
                                int index) {
            auto *item = new QTreeWidgetItem(sessionItem, {name, state, detail});
            item->setData(NameColumn, kSessionRole,
                          QVariant::fromValue(static_cast<QObject *>(session)));
            item->setData(NameColumn, kForwardRole, index);
            if (title + QLatin1Char('\n') + name == selectedPath)
                reselect = item;
        };
        // These rows get index -1, which updateButtons() takes as not added: Start, Stop and
        // Remove stay disabled for them.
        for (const domain::SshPortForward &forward : session->sessionProfile().sshForwards) {
            addRow(ssh::forwardDescription(forward),
                   session->isLoggedIn() ? tr("with the session") : tr("not running"),
                   tr("from the profile; held by the session's own ssh"), -1);
        }
        // Searches instead of calling controllerOf(), which would create a controller for every
        // session merely by listing it.
        if (ForwardController *controller =
                session->findChild<ForwardController *>(QString(), Qt::FindDirectChildrenOnly)) {
            watch(controller);
            for (int i = 0; i < controller->forwardCount(); ++i)
                addRow(ssh::forwardDescription(controller->forward(i)),
                       stateText(controller->state(i)), controller->message(i), i);
        }
        if (title == selectedPath)
            reselect = sessionItem;
    }
    list->expandAll();
    list->resizeColumnToContents(NameColumn);
    // Depends on what the supplier returned, not on the rows: the hint shows only when there is no
    // session at all.
    emptyLabel->setVisible(sessions.isEmpty());
    if (reselect)
        list->setCurrentItem(reselect);
    else if (list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
    // Called explicitly because an empty list has no row to make current, and the buttons must be
    // disabled then too.
    updateButtons();
}

SshTerminalWidget *TunnelsDialog::selectedSession() const
{
    // There is no current item while the list is empty, so callers test the result for null before
    // they use it.
    const QTreeWidgetItem *item = list->currentItem();
    if (!item)
        return nullptr;
    auto *session =
        qobject_cast<SshTerminalWidget *>(item->data(NameColumn, kSessionRole).value<QObject *>());
    // The tab may have closed since the list was made.
    return session && sessionList && sessionList().contains(session) ? session : nullptr;
}

int TunnelsDialog::selectedForward() const
{
    const QTreeWidgetItem *item = list->currentItem();
    // A session row has no kForwardRole, and toInt() on the missing value would give 0, the index
    // of the first added forward. The parent check tells the two kinds of row apart.
    if (!item || !item->parent())
        return -1;
    return item->data(NameColumn, kForwardRole).toInt();
}

// Derives the four buttons from the selected row and the controller's present state. The slots
// behind Start, Stop and Remove pass the selected index on unchecked, so these conditions are what
// keeps them to added forwards.
void TunnelsDialog::updateButtons()
{
    SshTerminalWidget *session = selectedSession();
    const int index = selectedForward();
    const ForwardController *controller =
        session ? session->findChild<ForwardController *>(QString(), Qt::FindDirectChildrenOnly)
                : nullptr;
    // The index dates from the last rebuild and the controller may have fewer forwards by now:
    // index 2 with a count of 2 is out of range and counts as not added.
    const bool added = controller && index >= 0 && index < controller->forwardCount();
    // Stopped is only a filler when no added forward is selected; each use below tests added as
    // well.
    const ForwardController::State state =
        added ? controller->state(index) : ForwardController::State::Stopped;
    addButton->setEnabled(session && session->isSessionRunning());
    // Starting needs a running session, while Stop and Remove do not. A failed forward can be
    // started again.
    startButton->setEnabled(
        added && session->isSessionRunning() &&
        (state == ForwardController::State::Stopped || state == ForwardController::State::Failed));
    stopButton->setEnabled(added && (state == ForwardController::State::Running ||
                                     state == ForwardController::State::Starting));
    // The opposite states to those of Stop: a running or starting forward has to be stopped before
    // it can be removed.
    removeButton->setEnabled(added && (state == ForwardController::State::Stopped ||
                                       state == ForwardController::State::Failed));
}

void TunnelsDialog::onAdd()
{
    SshTerminalWidget *session = selectedSession();
    if (!session)
        return;
    PortForwardDialog dialog(this);
    domain::SshPortForward suggestion;
    // Suggests the loopback address, so that a forward accepts connections from this machine only
    // unless the user changes it.
    suggestion.bindAddress = QStringLiteral("127.0.0.1");
    dialog.setForward(suggestion);
    if (dialog.exec() != QDialog::Accepted || !selectedSession())
        return;
    ForwardController *controller = controllerOf(session);
    // Connected before the forward is added, so that the changes the controller reports from here
    // on reach the list.
    watch(controller);
    QString error;
    // A negative index means the forward was not taken; the reason goes to the status label and
    // nothing is started.
    const int index = controller->addForward(dialog.forward(), &error);
    if (index < 0) {
        statusLabel->setText(error);
        return;
    }
    // Removes the error of an earlier attempt, which would otherwise stay beside the new forward.
    statusLabel->clear();
    controller->startForward(index);
    refresh();
}

// Does not rebuild the list itself. The row was made by refresh(), which also watches the
// controller, so a reported change of state comes back through that connection.
void TunnelsDialog::onStart()
{
    if (SshTerminalWidget *session = selectedSession())
        controllerOf(session)->startForward(selectedForward());
}

void TunnelsDialog::onStop()
{
    if (SshTerminalWidget *session = selectedSession())
        controllerOf(session)->stopForward(selectedForward());
}

// Rows keep the indices of the last rebuild and nothing here renews them; that is left to the
// controller's signals connected in watch().
void TunnelsDialog::onRemove()
{
    if (SshTerminalWidget *session = selectedSession())
        controllerOf(session)->removeForward(selectedForward());
}
