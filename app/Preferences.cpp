#include "app/Preferences.h"

#include <QSettings>

namespace {

// A number that is missing, unreadable or outside low to high, both ends included, becomes the
// fallback. With the limits 6 and 48, a stored 48 is kept and 49 gives the default size.
int boundedInt(const QSettings &settings, const QString &key, int fallback, int low, int high)
{
    bool ok = false;
    const int value = settings.value(key, fallback).toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

} // namespace

Preferences Preferences::load(QSettings &settings)
{
    Preferences p;
    // Without a choice: a new user (nothing in the file yet) follows the desktop, a user of an
    // older version keeps the light theme that version had.
    const QVariant theme = settings.value(QStringLiteral("Appearance/theme"));
    if (theme.isValid())
        p.theme = ThemeStyle::fromName(theme.toString());
    else if (!settings.allKeys().isEmpty())
        p.theme = Theme::Light;
    p.terminalFontFamily = settings.value(QStringLiteral("Terminal/fontFamily")).toString();
    p.terminalFontSize =
        boundedInt(settings, QStringLiteral("Terminal/fontSize"), kDefaultFontSize, 6, 48);
    p.scrollbackLines =
        boundedInt(settings, QStringLiteral("Terminal/scrollback"), kDefaultScrollback, 0, 1000000);
    return p;
}

bool Preferences::hasTheme(const QSettings &settings)
{
    return settings.contains(QStringLiteral("Appearance/theme"));
}

void Preferences::save(QSettings &settings) const
{
    settings.setValue(QStringLiteral("Appearance/theme"), ThemeStyle::name(theme));
    settings.setValue(QStringLiteral("Terminal/fontFamily"), terminalFontFamily);
    settings.setValue(QStringLiteral("Terminal/fontSize"), terminalFontSize);
    settings.setValue(QStringLiteral("Terminal/scrollback"), scrollbackLines);
}

bool Preferences::operator==(const Preferences &other) const
{
    // A field left out here would make a change to it look like no change.
    return theme == other.theme && terminalFontFamily == other.terminalFontFamily &&
           terminalFontSize == other.terminalFontSize && scrollbackLines == other.scrollbackLines;
}
