/*
 * Keeps the home page's list of recently opened sessions: builds the panel, loads and saves the
 * entries, and opens one again when it is clicked. The entries live in recentSessions; the tree
 * widget is only a picture of them, rebuilt whole by refreshRecentSessions after each load or
 * recording. What is needed to open an entry travels in item data on column 0, written during the
 * rebuild and read back by openRecentItem. Stored profiles are found again by id, while quick
 * connects and ssh configuration aliases are opened from their target text.
 */
#include "app/MainWindow.h"

#include "app/AppSettings.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QSettings>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace {

// Item roles of the recent list besides the profile id: how to open an entry that is not stored.
constexpr int kOriginRole = Qt::UserRole + 20;
// Both roles sit on column 0 next to SessionIdRole, so the three values have to stay different.
constexpr int kTargetRole = Qt::UserRole + 21;

// The @ names are not Qt style sheet syntax, so this text has to go through setThemedStyleSheet
// and not straight to the widget.
const QString kRecentListStyleSheet = QStringLiteral(
    "QTreeWidget { background: @base; color: @text; border: 1px solid @cardborder; }"
    "QTreeWidget::item { padding: 2px 4px; }"
    "QTreeWidget::item:hover { background: @hover; }"
    "QTreeWidget::item:selected { background: @highlight; color: @strongtext; }"
    "QHeaderView::section { background: @card; color: @text; border: 0; padding: 2px 4px; }");

// Gives the time alone for today, else date and time, and an empty text for an invalid date. The
// day is compared in local time because entries are recorded in UTC: 23:30 UTC is 01:30 of the
// next day at UTC+2.
QString whenText(const QDateTime &openedAt)
{
    if (!openedAt.isValid())
        return QString();
    const QDateTime local = openedAt.toLocalTime();
    if (local.date() == QDate::currentDate())
        return QLocale().toString(local.time(), QLocale::ShortFormat);
    return QLocale().toString(local, QLocale::ShortFormat);
}

} // namespace

// Builds the panel with an empty list; the rows come from refreshRecentSessions, which does
// nothing until recentSessionsList is set here.
QWidget *MainWindow::createRecentSessionsPanel(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("homeCard"));
    setThemedStyleSheet(frame, QStringLiteral("QFrame#homeCard { background: @card; border: 1px "
                                              "solid @cardborder; border-radius: 4px; }"
                                              "QLabel { color: @text; background: transparent; }"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(6);
    auto *title = new QLabel(tr("Recent sessions"), frame);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    recentSessionsList = new QTreeWidget(frame);
    recentSessionsList->setObjectName(QStringLiteral("recentSessionsList"));
    recentSessionsList->setColumnCount(3);
    recentSessionsList->setHeaderLabels({tr("Name"), tr("Kind"), tr("Opened")});
    recentSessionsList->setRootIsDecorated(false);
    recentSessionsList->setUniformRowHeights(true);
    recentSessionsList->setSelectionMode(QAbstractItemView::SingleSelection);
    recentSessionsList->setFixedHeight(130);
    // Otherwise the header would also stretch the Opened column, while the spare width is meant
    // for the names.
    recentSessionsList->header()->setStretchLastSection(false);
    recentSessionsList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    recentSessionsList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    recentSessionsList->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    setThemedStyleSheet(recentSessionsList, kRecentListStyleSheet);
    layout->addWidget(recentSessionsList);

    // One click opens, as on a start page; Return opens the current entry. (Not itemActivated:
    // with some styles a click activates as well, and a double click would open two tabs.)
    const auto open = [this](QTreeWidgetItem *item) {
        openRecentItem(item);
    };
    connect(recentSessionsList, &QTreeWidget::itemClicked, this,
            [open](QTreeWidgetItem *item) { open(item); });
    auto *openCurrent = new QAction(tr("Open"), recentSessionsList);
    openCurrent->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // Bound to the list itself, so that Return keeps its own meaning elsewhere in the window, such
    // as in the search field.
    openCurrent->setShortcutContext(Qt::WidgetShortcut);
    recentSessionsList->addAction(openCurrent);
    // There may be no current item; openRecentItem accepts null and does nothing.
    connect(openCurrent, &QAction::triggered, this,
            [this, open] { open(recentSessionsList->currentItem()); });
    return frame;
}

// The profiles have to be available before this runs. The refresh checks the entries against
// findProfileById and saves after dropping any, so too early a call could remove good entries from
// the settings file as well.
void MainWindow::loadRecentSessions()
{
    QSettings settings(appSettingsPath(), QSettings::IniFormat);
    recentSessions.load(settings);
    refreshRecentSessions();
}

// The settings object is local, and its destructor writes pending changes out on return.
void MainWindow::saveRecentSessions() const
{
    QSettings settings(appSettingsPath(), QSettings::IniFormat);
    recentSessions.save(settings);
}

void MainWindow::recordRecentSession(const domain::SessionProfile &profile)
{
    // Only stored profiles: a quick connect is gone once its tab closes.
    if (!findProfileById(profile.id))
        return;
    recentSessions.record(profile, QDateTime::currentDateTimeUtc());
    // Written at once and not only in closeEvent, so the entry survives if the program ends
    // without a regular close.
    saveRecentSessions();
    refreshRecentSessions();
}

void MainWindow::recordRecentUnstored(RecentSessions::Origin origin, const QString &target,
                                      const domain::SessionProfile &profile)
{
    // A profile without a name is listed under its target, so the Name column has something to
    // show.
    recentSessions.recordUnstored(origin, target, profile.name.isEmpty() ? target : profile.name,
                                  profile.kind, QDateTime::currentDateTimeUtc());
    saveRecentSessions();
    refreshRecentSessions();
}

void MainWindow::openRecentItem(const QTreeWidgetItem *item)
{
    if (!item)
        return;
    const auto origin = RecentSessions::Origin(item->data(0, kOriginRole).toInt());
    // Copied out of the item, because recording a quick connect rebuilds the list and deletes the
    // item while the target is still in use.
    const QString target = item->data(0, kTargetRole).toString();
    switch (origin) {
    case RecentSessions::Origin::Store: {
        const QString id = item->data(0, SessionIdRole).toString();
        // Looked up at the moment of opening, so the tab gets the profile as it is now. If the
        // profile is gone, nothing opens.
        if (const domain::SessionProfile *profile = id.isEmpty() ? nullptr : findProfileById(id))
            openProfileTab(*profile);
        return;
    }
    case RecentSessions::Origin::QuickConnect: {
        // As typed then, with today's defaults (user name, new id).
        QString error;
        // The error text is the sign of failure: the profile is used only when it stays empty. The
        // entry is recorded anew, with the current time, only if the tab really opened.
        const domain::SessionProfile profile = makeProfileFromEndpoint(target, &error);
        if (!error.isEmpty())
            postStatusMessage(tr("Cannot connect to \"%1\": %2").arg(target, error));
        else if (openProfileTab(profile))
            recordRecentUnstored(origin, target, profile);
        return;
    }
    case RecentSessions::Origin::SshConfig:
        // The configuration decides where the alias leads, also when it is gone from it.
        if (sshConfigFolder)
            openSshConfigAlias(target);
        return;
    }
}

// Brings the entries in line with the store, then redraws them. Pruning comes first, so that
// removed profiles are neither refreshed nor shown. followStore calls this too, which is how a
// renamed or deleted profile reaches the list.
void MainWindow::refreshRecentSessions()
{
    if (!recentSessionsList)
        return;
    const bool dropped =
        recentSessions.prune([this](const QString &id) { return findProfileById(id) != nullptr; });
    // Loops over a list of its own, since refresh() may change the entries inside recentSessions
    // meanwhile.
    const QList<RecentSessions::Entry> listed = recentSessions.entries();
    for (const RecentSessions::Entry &entry : listed) {
        if (const domain::SessionProfile *profile = findProfileById(entry.id))
            recentSessions.refresh(*profile);
    }
    // Only dropped entries cause a write here. Details taken over from a profile can wait for the
    // next save, as each refresh takes them from the store again.
    if (dropped)
        saveRecentSessions();

    recentSessionsList->clear();
    const QStyle *style = QApplication::style();
    for (const RecentSessions::Entry &entry : recentSessions.entries()) {
        const bool vnc = entry.kind == domain::SessionKind::Vnc;
        auto *item =
            new QTreeWidgetItem(recentSessionsList, {entry.name, vnc ? tr("VNC") : tr("SSH"),
                                                     whenText(entry.openedAt)});
        item->setIcon(0,
                      style->standardIcon(vnc ? QStyle::SP_DesktopIcon : QStyle::SP_DriveNetIcon));
        // openRecentItem reads these three back; the origin is stored as an int and cast to the
        // enum there.
        item->setData(0, SessionIdRole, entry.id);
        item->setData(0, kOriginRole, int(entry.origin));
        item->setData(0, kTargetRole, entry.target);
        item->setToolTip(0, entry.origin == RecentSessions::Origin::Store
                                ? tr("Open %1").arg(entry.name)
                                : tr("Open %1 (not a saved session)").arg(entry.target));
    }
    if (recentSessions.entries().isEmpty()) {
        auto *item = new QTreeWidgetItem(recentSessionsList, {tr("No session opened yet")});
        // Without flags the row is neither enabled nor selectable: a note, not an entry.
        item->setFlags(Qt::NoItemFlags);
    }
}
