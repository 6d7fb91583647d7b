/*
 * Keeps one on/off action, a group of terminals that share input, and a bar on top of each
 * terminal tab in step. The action switches the group, and the group's signals lead to
 * updateBars(), which adds, updates or removes the bars. refresh() collects the terminals again
 * whenever the workspace or a tab's state changes. Exclusions are remembered by page rather than
 * by terminal, so they outlast a terminal that is replaced. Nothing is collected until
 * setWorkspace() has been called.
 */
#include "app/TypeIntoAllTerminals.h"

#include "app/BroadcastBar.h"
#include "app/SessionTab.h"
#include "terminal/TerminalBroadcast.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A Ctrl+Shift key: a terminal leaves those to the window.
const QKeySequence kToggleKey(Qt::CTRL | Qt::SHIFT | Qt::Key_A);

// Null when the page has no bar. updateBars() makes the bar a direct child of the page, so deeper
// widgets need no search.
BroadcastBar *barOf(const QWidget *page)
{
    return page->findChild<BroadcastBar *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

TypeIntoAllTerminals::TypeIntoAllTerminals(QWidget *window)
    : QObject(window), group(new TerminalBroadcast(this))
{
    toggle = new QAction(tr("Type Into All Terminals"), this);
    toggle->setCheckable(true);
    toggle->setShortcut(kToggleKey);
    toggle->setToolTip(tr("What is typed or pasted into one terminal tab goes to all of them"));
    // The action is the one place to switch from: check box and bar button set it, and it alone
    // passes the state to the group.
    connect(toggle, &QAction::toggled, group, &TerminalBroadcast::setEnabled);
    connect(group, &TerminalBroadcast::enabledChanged, this, &TypeIntoAllTerminals::updateBars);
    connect(group, &TerminalBroadcast::reachChanged, this, &TypeIntoAllTerminals::updateBars);
}

QWidget *TypeIntoAllTerminals::createSwitch(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("typeIntoAllSwitch"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 6);
    // The sidebar is narrow: the name wraps, the switch says only what it does.
    auto *title = new QLabel(toggle->text(), box);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *check =
        new QCheckBox(tr("On (%1)").arg(kToggleKey.toString(QKeySequence::NativeText)), box);
    // Takes over the present state by hand, since the connections below carry only later changes.
    check->setChecked(toggle->isChecked());
    auto *hint =
        new QLabel(tr("What you type or paste into one terminal tab goes to all of them."), box);
    hint->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(check);
    layout->addWidget(hint);
    // The two connections do not chase each other: toggled() is emitted only when the state really
    // changes, so the echo ends at once.
    connect(check, &QCheckBox::toggled, toggle, &QAction::setChecked);
    connect(toggle, &QAction::toggled, check, &QCheckBox::setChecked);
    return box;
}

void TypeIntoAllTerminals::setWorkspace(QTabWidget *tabs)
{
    workspace = tabs;
    refresh();
}

void TypeIntoAllTerminals::refresh()
{
    // Null before setWorkspace(), and again once the tab widget is destroyed, as QPointer clears
    // itself.
    if (!workspace)
        return;
    QList<QTermWidget *> terminals;
    QList<QPointer<QWidget>> stillThere;
    for (int i = 0; i < workspace->count(); ++i) {
        QWidget *page = workspace->widget(i);
        SessionTab *tab = SessionTab::of(page);
        if (!tab)
            continue;
        // A reconnect replaces a terminal.
        connect(tab, &SessionTab::stateChanged, this, &TypeIntoAllTerminals::refresh,
                Qt::UniqueConnection);
        terminals += tab->terminals();
        if (excludedPages.contains(page))
            stillThere << page;
    }
    // Pages that are gone drop out here. Those kept all have a SessionTab, so the loop below can
    // use SessionTab::of() without a null check.
    excludedPages = stillThere;
    // The exclusions follow after the new list is set, so a terminal that a reconnect put into a
    // left-out tab is left out as well.
    group->setTerminals(terminals);
    for (const QPointer<QWidget> &page : qAsConst(excludedPages)) {
        for (QTermWidget *terminal : SessionTab::of(page)->terminals())
            group->setExcluded(terminal, true);
    }
    updateBars();
}

void TypeIntoAllTerminals::setPageExcluded(QWidget *page, bool excluded)
{
    // Removed first in both cases, so a page excluded twice is still listed once.
    excludedPages.removeAll(page);
    if (excluded)
        excludedPages << page;
    const SessionTab *tab = SessionTab::of(page);
    for (QTermWidget *terminal : tab ? tab->terminals() : QList<QTermWidget *>())
        group->setExcluded(terminal, excluded);
    updateBars();
}

void TypeIntoAllTerminals::updateBars()
{
    if (!workspace)
        return;
    for (int i = 0; i < workspace->count(); ++i) {
        QWidget *page = workspace->widget(i);
        const SessionTab *tab = SessionTab::of(page);
        BroadcastBar *bar = barOf(page);
        // Bars exist only while the group is on, and only on tabs that have a terminal.
        if (!tab || tab->terminals().isEmpty() || !group->isEnabled()) {
            if (bar) {
                // Deferred: the bar's own Turn Off button may be what got here.
                bar->hide();
                // Detached at once because deletion waits for the event loop; otherwise barOf()
                // would still find the dying bar if the group were switched on again before that.
                bar->setParent(nullptr);
                bar->deleteLater();
            }
            continue;
        }
        auto *layout = qobject_cast<QBoxLayout *>(page->layout());
        // A page whose layout is not a box layout gets no bar, as there is no first place to
        // insert it.
        if (!bar && layout) {
            bar = new BroadcastBar(page);
            layout->insertWidget(0, bar);
            connect(bar, &BroadcastBar::excludeToggled, this,
                    [this, page](bool excluded) { setPageExcluded(page, excluded); });
            connect(bar, &BroadcastBar::turnOffClicked, toggle,
                    [this] { toggle->setChecked(false); });
        }
        if (bar) {
            const bool excluded = excludedPages.contains(page);
            // Left out, the tab names where typing goes without it.
            bar->setState(group->reachCount(), excluded);
        }
    }
}
