/*
 * Appends a fixed relative path to the platform's writable configuration directory.
 */
#include "app/AppSettings.h"

#include <QStandardPaths>

QString appSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
           QStringLiteral("/velmora/velmora.conf");
}
