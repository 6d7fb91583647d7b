#pragma once

#include "app/Theme.h"
#include "terminal/TerminalSetup.h"

#include <QString>

class QSettings;

// What the user chose in the Preferences dialog and on the home page, kept in the program's
// settings.
struct Preferences {
    static constexpr int kDefaultFontSize = 11;
    static constexpr int kDefaultScrollback = TerminalSetup::kDefaultScrollbackLines;

    // New users follow the desktop; a chosen theme is kept (see load()).
    Theme theme = Theme::Desktop;
    // Empty: each terminal picks its usual monospace font.
    QString terminalFontFamily;
    int terminalFontSize = kDefaultFontSize;
    // Lines kept above the screen of each terminal.
    int scrollbackLines = kDefaultScrollback;

    // Values out of range fall back to the defaults.
    static Preferences load(QSettings &settings);
    // Whether the settings hold a theme; else load() decided one, which is worth saving.
    static bool hasTheme(const QSettings &settings);
    void save(QSettings &settings) const;

    bool operator==(const Preferences &other) const;
    bool operator!=(const Preferences &other) const { return !(*this == other); }
};
