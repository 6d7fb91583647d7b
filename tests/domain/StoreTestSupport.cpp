/*
 * Sets the id, name, folder and a fixed host on a default-constructed profile; nothing is saved.
 */
#include "StoreTestSupport.h"

namespace storetest {

domain::SessionProfile makeProfile(const QString &id, const QString &folder)
{
    domain::SessionProfile p;
    p.id = id;
    p.name = QStringLiteral("Profile %1").arg(id);
    p.folderPath = folder;
    p.host = QStringLiteral("host.example");
    return p;
}

} // namespace storetest
