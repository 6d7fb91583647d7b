/*
 * Turns the reason a profile file could not be read into translated text and joins it to the
 * file's path for display.
 */
#include "app/UnreadableFiles.h"

#include <QCoreApplication>
#include <QDir>

QString unreadableReasonText(domain::UnreadableReason reason)
{
    switch (reason) {
    case domain::UnreadableReason::CannotRead:
        return QCoreApplication::translate("UnreadableFiles", "cannot be read");
    case domain::UnreadableReason::Empty:
        return QCoreApplication::translate("UnreadableFiles", "is empty");
    case domain::UnreadableReason::ConflictMarkers:
        return QCoreApplication::translate("UnreadableFiles", "has merge conflict markers");
    case domain::UnreadableReason::NotJson:
        return QCoreApplication::translate("UnreadableFiles", "is not valid JSON");
    case domain::UnreadableReason::NotAProfile:
        return QCoreApplication::translate("UnreadableFiles", "is not a session profile");
    }
    // Reached only by a value that no case names; the description then ends after the path.
    return QString();
}

QString describeUnreadableFile(const domain::UnreadableFile &file, const QString &rootPath)
{
    // With root /s, the empty file /s/a/b.vmp gives "a/b.vmp is empty". Both values go into one
    // arg() call, so a "%2" within a file name is not replaced.
    return QCoreApplication::translate("UnreadableFiles", "%1 %2")
        .arg(QDir(rootPath).relativeFilePath(file.path), unreadableReasonText(file.reason));
}
