#include "app/SshConfigFolder.h"

#include <QApplication>
#include <QFileInfo>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <memory>

namespace {

const int kRereadDelayMs = 200;
const int kShownDelayMs = 50;
const QString kFolderName = QStringLiteral("SSH config");

} // namespace

SshConfigFolder::SshConfigFolder(int isFolderRole, const QString &configPath, const QString &home,
                                 QObject *parent)
    : QObject(parent), isFolderRole(isFolderRole), configPath(configPath), home(home)
{
    rereadTimer.setSingleShot(true);
    rereadTimer.setInterval(kRereadDelayMs);
    connect(&rereadTimer, &QTimer::timeout, this, &SshConfigFolder::reload);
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
    connect(thread, &QThread::finished, this, [this, result] {
        reading = false;
        const QStringList before = hosts.aliases;
        apply(*result);
        if (std::exchange(rereadPending, false))
            reload();
        // The tree shows the aliases only; the hosts in view are asked about again.
        if (hosts.aliases != before)
            emit changed();
        else
            shownTimer.start();
    });
    thread->start();
}

void SshConfigFolder::apply(const ssh::SshConfigHosts &read)
{
    hosts = read;
    readOnce = true;
    hostResolver.clear();
    // A file that was replaced is a new file to the watcher; one not there yet is watched
    // through its directory. ~/.ssh itself may appear later: then its parent is watched.
    QStringList paths;
    for (const QString &file : std::as_const(hosts.files))
        if (QFileInfo::exists(file))
            paths << file;
    for (const QString &directory : std::as_const(hosts.directories)) {
        QString existing = directory;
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
    if (!tree)
        return;
    const QRect view = tree->viewport()->rect();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *folder = tree->topLevelItem(i);
        if (!isItem(folder) || !folder->isExpanded() || folder->isHidden())
            continue;
        for (int j = 0; j < folder->childCount(); ++j) {
            QTreeWidgetItem *item = folder->child(j);
            if (!item->isHidden() && tree->visualItemRect(item).intersects(view))
                hostResolver.resolve(aliasOf(item));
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
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&hostResolver, &ssh::SshHostResolver::resolved, context,
                          [this, alias, done, connection](const QString &answered) {
                              if (answered != alias)
                                  return;
                              disconnect(*connection);
                              done(hostResolver.result(alias));
                          });
    hostResolver.resolve(alias, true);
}

void SshConfigFolder::addTo(QTreeWidget *widget)
{
    if (tree != widget) {
        tree = widget;
        const auto shownMayChange = [this] {
            shownTimer.start();
        };
        connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, this, shownMayChange);
        connect(tree, &QTreeWidget::itemExpanded, this, shownMayChange);
    }
    shownTimer.start();
    // No configuration, or one without hosts of their own: no empty folder in the way.
    if (hosts.aliases.isEmpty())
        return;
    const QStyle *style = QApplication::style();
    auto *folder = new QTreeWidgetItem(tree);
    folder->setText(0, kFolderName);
    folder->setIcon(0, style->standardIcon(QStyle::SP_DirIcon));
    folder->setToolTip(0, QStringLiteral("Hosts of %1, read only").arg(configPath));
    folder->setData(0, isFolderRole, true);
    folder->setData(0, AliasRole, QString());
    // Nothing can be dragged out of it or dropped into it.
    folder->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    const QIcon icon = style->standardIcon(QStyle::SP_DriveNetIcon);
    for (const QString &alias : std::as_const(hosts.aliases)) {
        auto *item = new QTreeWidgetItem(folder);
        item->setText(0, alias);
        item->setIcon(0, icon);
        item->setData(0, isFolderRole, false);
        item->setData(0, AliasRole, alias);
        item->setToolTip(0, toolTipFor(alias));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    folder->setExpanded(true);
}

bool SshConfigFolder::isItem(const QTreeWidgetItem *item)
{
    return item && item->data(0, AliasRole).isValid();
}

QString SshConfigFolder::aliasOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, AliasRole).toString() : QString();
}

QString SshConfigFolder::toolTipFor(const QString &alias) const
{
    if (const std::optional<ssh::SshResolvedHost> host = hostResolver.result(alias))
        return QStringLiteral("%1\n%2").arg(alias, host->toolTip());
    const QString failure = hostResolver.failure(alias);
    if (!failure.isEmpty())
        return QStringLiteral("%1\nssh -G: %2").arg(alias, failure);
    return QStringLiteral("%1\nAsking ssh -G...").arg(alias);
}

void SshConfigFolder::updateToolTip(const QString &alias)
{
    if (!tree)
        return;
    // The tree may have been rebuilt since: look the items up again.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *folder = tree->topLevelItem(i);
        if (!isItem(folder))
            continue;
        for (int j = 0; j < folder->childCount(); ++j) {
            if (aliasOf(folder->child(j)) == alias)
                folder->child(j)->setToolTip(0, toolTipFor(alias));
        }
    }
}
