#pragma once

#include <QString>

// The file of the program's own settings (theme, terminal look, recent sessions):
// velmora/velmora.conf in the user's XDG configuration directory, looked up at each call so that
// it follows HOME and XDG_CONFIG_HOME. Profiles never go there.
QString appSettingsPath();
