#pragma once

#include "app/SessionsChanges.h"
#include "app/SessionsSnapshot.h"

#include <QObject>

namespace domain {
class SessionRepository;
}

// Tells what changed in the store since it last told: after a save, move, rename or delete of
// the window's and after a reload that found other programs' changes. The store keeps one list
// and says nothing; this compares that list with the one it told last, so that a sessions model
// can follow it row by row.
class SessionsChangeNotifier : public QObject
{
    Q_OBJECT

public:
    // Takes what the store now holds as told.
    explicit SessionsChangeNotifier(const domain::SessionRepository &repository,
                                    QObject *parent = nullptr);

    // What was told last: what a model built now starts from.
    const SessionsSnapshot &told() const { return last; }
    // The store's folder paths as it listed them for what was told last.
    const QStringList &folderPaths() const { return lastFolderPaths; }

    // Emits changed() when the store holds something else than was told last.
    void refresh();

signals:
    void changed(const SessionsChanges &changes);

private:
    const domain::SessionRepository &repository;
    QStringList lastFolderPaths;
    SessionsSnapshot last;
};
