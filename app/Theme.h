#pragma once

#include <QPalette>
#include <QString>

// The program's two looks. A theme gives the palette of every widget, the colours of the window's
// own style sheets and the colour scheme of the terminals.
enum class Theme {
    Light,
    Dark,
};

namespace ThemeStyle {

QString name(Theme theme);
// "light" or "dark"; anything else is the light theme.
Theme fromName(const QString &name);

QPalette palette(Theme theme);
// The qtermwidget colour scheme that goes with the theme.
QString terminalColorScheme(Theme theme);

// A style sheet with "@name" placeholders filled in with the theme's colours, for example
// "@window", "@text", "@border"; see Theme.cpp for the list.
QString styleSheet(Theme theme, const QString &templ);

} // namespace ThemeStyle
