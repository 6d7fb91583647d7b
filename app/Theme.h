#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

// The program's looks. A theme gives the palette of every widget, the colours of the window's
// own style sheets and the colour scheme of the terminals. Desktop follows the palette the
// platform gave the program at start (the desktop's colour scheme), the default for new users.
enum class Theme {
    Light,
    Dark,
    Desktop,
};

namespace ThemeStyle {

QString name(Theme theme);
// "light", "dark" or "desktop"; anything else is the light theme.
Theme fromName(const QString &name);

QPalette palette(Theme theme);
// The qtermwidget colour scheme that goes with the theme.
QString terminalColorScheme(Theme theme);

// A style sheet with "@name" placeholders filled in with the theme's colours, for example
// "@window", "@text", "@border"; see Theme.cpp for the list.
QString styleSheet(Theme theme, const QString &templ);

// The contrast ratio of two colours as WCAG 2 defines it, from 1 (equal) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

} // namespace ThemeStyle
