#pragma once

#include "domain/SessionProfile.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace domain {

// What became of a save: the window only shows it.
struct SaveResult {
    enum class Status {
        Saved,
        // Another program changed the profile's file since it was read; nothing was written. The
        // store has read the disk anew.
        ChangedOnDisk,
        Failed,
    };

    Status status = Status::Failed;
    // Saved: the profile as stored.
    SessionProfile saved;
    // ChangedOnDisk: what the file holds now, and its digest (a save over that version passes
    // it); no profile when the file can no longer be read (unreadableFile names it).
    std::optional<SessionProfile> onDisk;
    QByteArray onDiskDigest;
    QString unreadableFile;
    // Failed: why, in the system's words ("No space left on device").
    QString reason;

    bool ok() const { return status == Status::Saved; }
};

} // namespace domain
