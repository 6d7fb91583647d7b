#pragma once

#include "ssh/SshConfigHosts.h"
#include "ssh/SshHostResolver.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QModelIndex;
class QTreeView;
class SessionsModel;

// The read-only "SSH config" folder of the sessions tree: one row per host alias of the user's
// ssh configuration, with what ssh -G resolves as the tool tip. Follows changes of the files,
// which are read on a thread of their own. A host is asked about when it is needed: when its
// row is in view, or when it is opened.
// The rows are the sessions model's (SessionsModel::setSshConfigHosts()): both the folder and
// its hosts carry AliasRole, which the tree's editing code uses to leave them alone.
class SshConfigFolder : public QObject
{
    Q_OBJECT

public:
    // The alias of a host's row, an empty string on the folder's, nothing on other rows.
    static constexpr int AliasRole = Qt::UserRole + 16;

    // Starts reading the files; changed() tells when they have been read.
    SshConfigFolder(const QString &configPath, const QString &home, QObject *parent = nullptr);

    // Shows the hosts in model, from now on as the files change, and asks about those that view
    // (on model or a proxy of it) shows. The folder is the model's second top-level row; none
    // while there are no hosts.
    void showIn(SessionsModel *model, QTreeView *view);

    // Any index of a model that carries AliasRole.
    static bool isItem(const QModelIndex &index);
    // Empty for the folder and for other rows.
    static QString aliasOf(const QModelIndex &index);

    QStringList aliases() const { return hosts.aliases; }
    ssh::SshHostResolver *resolver() { return &hostResolver; }
    // The files have been read at least once.
    bool hasRead() const { return readOnce; }

    // Calls done with ssh -G's answer for alias (none when it failed), at once when it is known,
    // else when the lookup, asked for before the others, has ended. Not after context is gone.
    void whenResolved(const QString &alias, QObject *context,
                      const std::function<void(const std::optional<ssh::SshResolvedHost> &)> &done);

signals:
    // The files were read and name other hosts than before; the model shows them already.
    void changed();

private:
    void reload();
    void apply(const ssh::SshConfigHosts &read);
    // The model's folder as the hosts now are.
    void showHosts();
    void resolveShown();
    void updateToolTip(const QString &alias);
    QString toolTipFor(const QString &alias) const;

    QString configPath;
    QString home;
    ssh::SshConfigHosts hosts;
    ssh::SshHostResolver hostResolver;
    QFileSystemWatcher watcher;
    // Editors write a file in several steps; one reading after the last.
    QTimer rereadTimer;
    QPointer<SessionsModel> model;
    QPointer<QTreeView> view;
    // The hosts in view are asked about once scrolling or expanding has settled.
    QTimer shownTimer;
    bool reading = false;
    bool rereadPending = false;
    bool readOnce = false;
};
