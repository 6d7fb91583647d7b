#pragma once

#include "domain/SessionProfile.h"

#include <QString>

// What the store's tests share.
namespace storetest {

// A profile named "Profile <id>" in the folder, with a host and every other field at its default.
domain::SessionProfile makeProfile(const QString &id,
                                   const QString &folder = domain::kRootFolderName);

} // namespace storetest
