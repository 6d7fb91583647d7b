/*
 * Reads the host aliases of an ssh configuration and shows them as a folder of tree items. A
 * change seen by the watcher starts rereadTimer, whose timeout runs reload() and then emits
 * changed(); the items stay as they are until addTo() builds new ones. Tool tips come separately:
 * reload() asks hostResolver for each alias, and updateToolTip() fills in what it reports.
 */
#include "app/SshConfigFolder.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

const int kRereadDelayMs = 200;
const QString kFolderName = QStringLiteral("SSH config");

} // namespace

SshConfigFolder::SshConfigFolder(int isFolderRole, const QString &configPath, const QString &home,
                                 QObject *parent)
    : QObject(parent), isFolderRole(isFolderRole), configPath(configPath), home(home)
{
    rereadTimer.setSingleShot(true);
    rereadTimer.setInterval(kRereadDelayMs);
    connect(&rereadTimer, &QTimer::timeout, this, [this] {
        // Read first, so that a slot of changed() that calls addTo() gets the new aliases.
        reload();
        emit changed();
    });
    // start() on a running timer begins the interval again: events at 0, 50 and 120 ms give one
    // reload, at 320 ms.
    connect(&watcher, &QFileSystemWatcher::fileChanged, &rereadTimer, qOverload<>(&QTimer::start));
    connect(&watcher, &QFileSystemWatcher::directoryChanged, &rereadTimer,
            qOverload<>(&QTimer::start));
    connect(&hostResolver, &ssh::SshHostResolver::resolved, this, &SshConfigFolder::updateToolTip);
    reload();
}

void SshConfigFolder::reload()
{
    hosts = ssh::readSshConfigHosts(configPath, home);
    hostResolver.clear();
    // A file that was replaced is a new file to the watcher; one not there yet is watched
    // through its directory. ~/.ssh itself may appear later: then its parent is watched.
    QStringList paths;
    for (const QString &file : std::as_const(hosts.files))
        if (QFileInfo::exists(file))
            paths << file;
    for (const QString &directory : std::as_const(hosts.directories)) {
        QString existing = directory;
        // Climbs two levels at most: with neither conf.d nor .ssh there, /home/u/.ssh/conf.d ends
        // at /home/u. If that is missing too, nothing is watched for this directory.
        for (int level = 0; level < 2 && !QFileInfo(existing).isDir(); ++level)
            existing = QFileInfo(existing).path();
        if (QFileInfo(existing).isDir())
            paths << existing;
    }
    // The watch list is built anew on each reading. QFileSystemWatcher warns about an empty list,
    // hence the checks around removePaths() and addPaths().
    if (!watcher.files().isEmpty())
        watcher.removePaths(watcher.files());
    if (!watcher.directories().isEmpty())
        watcher.removePaths(watcher.directories());
    // Several missing directories can climb to the same parent.
    paths.removeDuplicates();
    if (!paths.isEmpty())
        watcher.addPaths(paths);
    for (const QString &alias : std::as_const(hosts.aliases))
        hostResolver.resolve(alias);
}

void SshConfigFolder::addTo(QTreeWidget *widget)
{
    tree = widget;
    // No configuration, or one without hosts of their own: no empty folder in the way.
    if (hosts.aliases.isEmpty())
        return;
    const QStyle *style = QApplication::style();
    auto *folder = new QTreeWidgetItem(tree);
    folder->setText(0, kFolderName);
    folder->setIcon(0, style->standardIcon(QStyle::SP_DirIcon));
    folder->setToolTip(0, QStringLiteral("Hosts of %1, read only").arg(configPath));
    folder->setData(0, isFolderRole, true);
    // Empty but valid: isItem() tests for a valid value and so accepts the folder, while aliasOf()
    // returns an empty string for it.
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
    // A result goes before a failure, and with neither the query counts as still running. Passing
    // both strings in one arg() call keeps a "%2" inside the first from being replaced.
    if (const std::optional<ssh::SshResolvedHost> host = hostResolver.result(alias))
        return QStringLiteral("%1\n%2").arg(alias, host->toolTip());
    const QString failure = hostResolver.failure(alias);
    if (!failure.isEmpty())
        return QStringLiteral("%1\nssh -G: %2").arg(alias, failure);
    return QStringLiteral("%1\nAsking ssh -G...").arg(alias);
}

void SshConfigFolder::updateToolTip(const QString &alias)
{
    // Null before the first addTo() and, being a QPointer, after the widget is destroyed; a result
    // can arrive in both cases.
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
