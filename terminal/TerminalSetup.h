#pragma once

#include <QFont>
#include <QStringList>

class QTermWidget;

// Set-up shared by every terminal tab: the SSH terminal and the local shell terminal.
namespace TerminalSetup {

// Preferred font families of the SSH terminal, best first.
QStringList sshFontFamilies();

// Preferred font families of the local shell terminal, best first.
QStringList localShellFontFamilies();

// A fixed-pitch 11-point font: the first of preferredFamilies that is installed and really
// matches as fixed pitch, else the first such installed family, else the system's fixed font.
QFont chooseMonospaceFont(const QStringList &preferredFamilies);

// As above, choosing among installedFamilies (in the font database's order) instead of asking the
// font database which families are installed.
QFont chooseMonospaceFont(const QStringList &preferredFamilies,
                          const QStringList &installedFamilies);

// Applies the look and behaviour common to all terminal tabs, before the program is started:
// the font, the "Linux" colour scheme, the scroll bar on the right and flow control off, so that
// Ctrl+S does not freeze the terminal.
void applyCommonSettings(QTermWidget &terminal, const QFont &font);

// The look the user chose, applied to a terminal that may already run: its colour scheme, its
// font (an empty family keeps the terminal's own and changes only the size) and the number of
// lines kept above the screen.
// Generous, yet bounded: an unlimited history grows with everything a session prints.
constexpr int kDefaultScrollbackLines = 10000;

struct Appearance {
    QString colorScheme = QStringLiteral("Linux");
    QString fontFamily;
    int fontPointSize = 11;
    int scrollbackLines = kDefaultScrollbackLines;
};
void applyAppearance(QTermWidget &terminal, const Appearance &appearance);

} // namespace TerminalSetup
