/*
 * Lists the hosts of the user's ssh configuration in the sessions tree and fills in their tool
 * tips from ssh -G. A reading runs on a worker thread; its result passes through apply(), which
 * renews the watched paths, and showHosts(), which hands the aliases to the model. File changes,
 * scrolling and expanding merely start timers, whose timeouts lead to reload() and resolveShown().
 * A reading may end before showIn() has named a model and a view; the steps that need them then do
 * nothing.
 */
#include "app/SshConfigFolder.h"

#include "app/SessionsModel.h"

#include <QFileInfo>
#include <QScrollBar>
#include <QThread>
#include <QTreeView>

#include <memory>

namespace {

const int kRereadDelayMs = 200;
const int kShownDelayMs = 50;
const QString kFolderName = QStringLiteral("SSH config");

} // namespace

SshConfigFolder::SshConfigFolder(const QString &configPath, const QString &home, QObject *parent)
    : QObject(parent), configPath(configPath), home(home)
{
    rereadTimer.setSingleShot(true);
    rereadTimer.setInterval(kRereadDelayMs);
    connect(&rereadTimer, &QTimer::timeout, this, &SshConfigFolder::reload);
    // Starting a running timer sets it back, so a burst of changes gives one reading: with events
    // at 0, 150 and 300 ms it starts at 500 ms.
    connect(&watcher, &QFileSystemWatcher::fileChanged, &rereadTimer, qOverload<>(&QTimer::start));
    connect(&watcher, &QFileSystemWatcher::directoryChanged, &rereadTimer,
            qOverload<>(&QTimer::start));
    connect(&hostResolver, &ssh::SshHostResolver::resolved, this, &SshConfigFolder::updateToolTip);
    shownTimer.setSingleShot(true);
    shownTimer.setInterval(kShownDelayMs);
    connect(&shownTimer, &QTimer::timeout, this, &SshConfigFolder::resolveShown);
    reload();
}

void SshConfigFolder::reload()
{
    // One reading at a time; a change meanwhile is read once it is done.
    if (reading) {
        // However many changes come during a reading, one more reading covers them.
        rereadPending = true;
        return;
    }
    reading = true;
    // The thread owns what it reads and goes by itself: a configuration that takes long to read
    // holds up neither the window nor its closing.
    auto result = std::make_shared<ssh::SshConfigHosts>();
    QThread *thread = QThread::create([result, path = configPath, home = home] {
        *result = ssh::readSshConfigHosts(path, home);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // With this as context the lambda runs in the folder's thread and is dropped when the folder
    // is gone. The worker has ended by then, so result needs no lock.
    connect(thread, &QThread::finished, this, [this, result] {
        reading = false;
        const QStringList before = hosts.aliases;
        apply(*result);
        // reading is false again here, so reload() starts a thread rather than setting the flag
        // once more.
        if (std::exchange(rereadPending, false))
            reload();
        // The tree shows the aliases only; the hosts in view are asked about again.
        showHosts();
        shownTimer.start();
        // The list starts empty, so a first reading without hosts emits nothing, though hasRead()
        // turns true.
        if (hosts.aliases != before)
            emit changed();
    });
    thread->start();
}

void SshConfigFolder::apply(const ssh::SshConfigHosts &read)
{
    hosts = read;
    readOnce = true;
    // Earlier answers came from the old configuration; an alias that kept its name may now resolve
    // differently.
    hostResolver.clear();
    // A file that was replaced is a new file to the watcher; one not there yet is watched
    // through its directory. ~/.ssh itself may appear later: then its parent is watched.
    QStringList paths;
    for (const QString &file : std::as_const(hosts.files))
        if (QFileInfo::exists(file))
            paths << file;
    for (const QString &directory : std::as_const(hosts.directories)) {
        QString existing = directory;
        // Climbs at most two levels: with ~/.ssh/conf.d and ~/.ssh both missing, the home
        // directory is watched.
        for (int level = 0; level < 2 && !QFileInfo(existing).isDir(); ++level)
            existing = QFileInfo(existing).path();
        if (QFileInfo(existing).isDir())
            paths << existing;
    }
    if (!watcher.files().isEmpty())
        watcher.removePaths(watcher.files());
    if (!watcher.directories().isEmpty())
        watcher.removePaths(watcher.directories());
    paths.removeDuplicates();
    if (!paths.isEmpty())
        watcher.addPaths(paths);
}

void SshConfigFolder::resolveShown()
{
    if (!view || !view->model())
        return;
    const QAbstractItemModel *shown = view->model();
    const QRect visible = view->viewport()->rect();
    for (int i = 0; i < shown->rowCount(); ++i) {
        const QModelIndex folder = shown->index(i, 0);
        if (!isItem(folder) || !view->isExpanded(folder))
            continue;
        for (int j = 0; j < shown->rowCount(folder); ++j) {
            const QModelIndex host = shown->index(j, 0, folder);
            // Both rectangles are in viewport coordinates, and a partly visible row counts.
            if (view->visualRect(host).intersects(visible))
                hostResolver.resolve(aliasOf(host));
        }
    }
}

void SshConfigFolder::whenResolved(
    const QString &alias, QObject *context,
    const std::function<void(const std::optional<ssh::SshResolvedHost> &)> &done)
{
    if (hostResolver.result(alias) || !hostResolver.failure(alias).isEmpty()) {
        done(hostResolver.result(alias));
        return;
    }
    // The slot has to disconnect itself, but its handle exists only once connect() has returned;
    // the shared pointer lets the lambda reach it later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&hostResolver, &ssh::SshHostResolver::resolved, context,
                          [this, alias, done, connection](const QString &answered) {
                              if (answered != alias)
                                  return;
                              // Disconnected first, so that done is not called again if it causes
                              // the alias to be resolved anew.
                              disconnect(*connection);
                              done(hostResolver.result(alias));
                          });
    // Asked after connecting, so that even an immediate answer reaches the slot.
    hostResolver.resolve(alias, true);
}

void SshConfigFolder::showIn(SessionsModel *sessions, QTreeView *tree)
{
    model = sessions;
    // A second call with the same tree must not connect its signals twice.
    if (view != tree) {
        view = tree;
        const auto shownMayChange = [this] {
            shownTimer.start();
        };
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, shownMayChange);
        connect(view, &QTreeView::expanded, this, shownMayChange);
    }
    showHosts();
    shownTimer.start();
}

void SshConfigFolder::showHosts()
{
    if (!model)
        return;
    // No configuration, or one without hosts of their own: no empty folder in the way.
    model->setSshConfigHosts(kFolderName, QStringLiteral("Hosts of %1, read only").arg(configPath),
                             hosts.aliases);
    for (const QString &alias : std::as_const(hosts.aliases))
        model->setSshHostToolTip(alias, toolTipFor(alias));
}

bool SshConfigFolder::isItem(const QModelIndex &index)
{
    // The folder's empty string is still a valid variant, so the folder counts as an item;
    // aliasOf() alone cannot tell it from other rows.
    return index.data(AliasRole).isValid();
}

QString SshConfigFolder::aliasOf(const QModelIndex &index)
{
    return index.data(AliasRole).toString();
}

QString SshConfigFolder::toolTipFor(const QString &alias) const
{
    // arg() with two strings fills both places in one pass, so a %2 within an alias stays as it
    // is.
    if (const std::optional<ssh::SshResolvedHost> host = hostResolver.result(alias))
        return QStringLiteral("%1\n%2").arg(alias, host->toolTip());
    const QString failure = hostResolver.failure(alias);
    if (!failure.isEmpty())
        return QStringLiteral("%1\nssh -G: %2").arg(alias, failure);
    return QStringLiteral("%1\nAsking ssh -G...").arg(alias);
}

void SshConfigFolder::updateToolTip(const QString &alias)
{
    if (model)
        model->setSshHostToolTip(alias, toolTipFor(alias));
}
