#pragma once

#include "ssh/SshConfigHosts.h"
#include "ssh/SshHostResolver.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QTreeWidget;
class QTreeWidgetItem;

// The read-only "SSH config" folder of the sessions tree: one item per host alias of the user's
// ssh configuration, with what ssh -G resolves as the tool tip. Follows changes of the files,
// which are read on a thread of their own. A host is asked about when it is needed: when its
// item is in view, or when it is opened.
// The items are ordinary tree items: the alias is the item's text, the folder has the window's
// folder flag; both carry AliasRole, which the tree's editing code uses to leave them alone.
class SshConfigFolder : public QObject
{
    Q_OBJECT

public:
    // The alias of an alias item, an empty string on the folder item, nothing on other items.
    static constexpr int AliasRole = Qt::UserRole + 16;

    // isFolderRole: the window's role of folder items. Starts reading the files; changed() tells
    // when they have been read.
    SshConfigFolder(int isFolderRole, const QString &configPath, const QString &home,
                    QObject *parent = nullptr);

    // Appends the folder, expanded, at the top level of tree; nothing while there are no hosts.
    void addTo(QTreeWidget *tree);

    static bool isItem(const QTreeWidgetItem *item);
    // Empty for the folder and for other items.
    static QString aliasOf(const QTreeWidgetItem *item);

    QStringList aliases() const { return hosts.aliases; }
    ssh::SshHostResolver *resolver() { return &hostResolver; }
    // The files have been read at least once.
    bool hasRead() const { return readOnce; }

    // Calls done with ssh -G's answer for alias (none when it failed), at once when it is known,
    // else when the lookup, asked for before the others, has ended. Not after context is gone.
    void whenResolved(const QString &alias, QObject *context,
                      const std::function<void(const std::optional<ssh::SshResolvedHost> &)> &done);

signals:
    // The files were read and name other hosts than before; the tree shows the old list until it
    // is rebuilt.
    void changed();

private:
    void reload();
    void apply(const ssh::SshConfigHosts &read);
    void resolveShown();
    void updateToolTip(const QString &alias);
    QString toolTipFor(const QString &alias) const;

    int isFolderRole;
    QString configPath;
    QString home;
    ssh::SshConfigHosts hosts;
    ssh::SshHostResolver hostResolver;
    QFileSystemWatcher watcher;
    // Editors write a file in several steps; one reading after the last.
    QTimer rereadTimer;
    QPointer<QTreeWidget> tree;
    // The items in view are asked about once scrolling or expanding has settled.
    QTimer shownTimer;
    bool reading = false;
    bool rereadPending = false;
    bool readOnce = false;
};
