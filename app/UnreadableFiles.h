#pragma once

#include "domain/SessionRepository.h"

#include <QString>

// What the window says of a profile file the store could not read, so that nothing in the tree
// vanishes without a word.

// "has merge conflict markers" and the like: completes a sentence that begins with the file name.
QString unreadableReasonText(domain::UnreadableReason reason);

// "customers/initech/p005.vmp has merge conflict markers": the file below the sessions root.
QString describeUnreadableFile(const domain::UnreadableFile &file, const QString &rootPath);
