#pragma once

#include "macros/Macro.h"

#include <QList>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

namespace macros {

// A macro file the store could not read; it stays on disk as it is.
struct UnreadableMacro {
    QString filePath;
    QString reason;
};

// What became of a save or a delete.
struct MacroWriteResult {
    enum class Status {
        Done,
        // Someone else changed (or replaced) the file since it was read; nothing was written.
        ChangedOnDisk,
        Failed,
    };
    Status status = Status::Failed;
    Macro macro;    // Done: the macro as stored, with its file and digest
    QString reason; // Failed: why, in the system's words

    bool ok() const { return status == Status::Done; }
};

// The user's macros: one JSON file per macro ("<name>.json", see MacroJson) in one folder,
// ~/.velmora/userprofile/macros beside the sessions, so that a team can share it as it shares
// sessions (a link to a shared folder, a git checkout). Written as the session store writes:
// every byte on the disk before the file is replaced in one step, so a full disk or a read-only
// folder leaves the old file whole; new files get the folder's permissions. The folder is
// watched: changes made by others show at once (changed()). GUI thread only.
class MacroStore : public QObject
{
    Q_OBJECT

public:
    explicit MacroStore(const QString &directory = defaultDirectory(), QObject *parent = nullptr);
    ~MacroStore() override;

    static QString defaultDirectory();
    QString directory() const { return folder; }

    // Sorted by name, as people read them.
    const QList<Macro> &macros() const { return list; }
    const QList<UnreadableMacro> &unreadable() const { return unreadableFiles; }
    // By file path; null when it is not listed. Valid until the next reload.
    const Macro *find(const QString &filePath) const;

    // A macro without a file gets a new one named after it; one with a file is written there,
    // unless the file changed since it was read (then overwrite decides).
    MacroWriteResult save(const Macro &macro, bool overwrite = false);
    MacroWriteResult remove(const Macro &macro, bool evenIfChanged = false);

    void reload();

signals:
    // The list changed: a save or delete of this store, or a change on disk.
    void changed();

private:
    void watch();

    QString folder;
    QList<Macro> list;
    QList<UnreadableMacro> unreadableFiles;
    QFileSystemWatcher *watcher = nullptr;
    QTimer *settle = nullptr;
};

} // namespace macros
