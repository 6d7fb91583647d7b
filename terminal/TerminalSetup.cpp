#include "terminal/TerminalSetup.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <qtermwidget.h>

#include <optional>

namespace {

const int kTerminalPointSize = 11;

// QFontDatabase became all-static in Qt 6; Qt 5 needs an instance.
QStringList installedFontFamilies()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::families();
#else
    return QFontDatabase().families();
#endif
}

bool isReportedFixedPitch(const QString &family)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::isFixedPitch(family);
#else
    return QFontDatabase().isFixedPitch(family);
#endif
}

void makeTerminalFont(QFont &font)
{
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setPointSize(kTerminalPointSize);
}

// The database's fixed-pitch flag alone is not enough: what the system matches for the family
// must be fixed pitch as well, or the terminal grid goes out of line.
std::optional<QFont> fixedPitchFont(const QString &family)
{
    if (!isReportedFixedPitch(family))
        return std::nullopt;
    QFont font(family);
    makeTerminalFont(font);
    if (!QFontInfo(font).fixedPitch())
        return std::nullopt;
    return font;
}

} // namespace

namespace TerminalSetup {

QStringList sshFontFamilies()
{
    return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
            QStringLiteral("Liberation Mono"), QStringLiteral("Courier New")};
}

QStringList localShellFontFamilies()
{
    return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
            QStringLiteral("Liberation Mono")};
}

QFont chooseMonospaceFont(const QStringList &preferredFamilies)
{
    return chooseMonospaceFont(preferredFamilies, installedFontFamilies());
}

QFont chooseMonospaceFont(const QStringList &preferredFamilies,
                          const QStringList &installedFamilies)
{
    for (const QString &family : preferredFamilies) {
        if (!installedFamilies.contains(family))
            continue;
        if (const auto font = fixedPitchFont(family))
            return *font;
    }
    for (const QString &family : installedFamilies) {
        if (const auto font = fixedPitchFont(family))
            return *font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QString systemFamily = font.family();
    makeTerminalFont(font);
    font.setFamilies(
        {QStringLiteral("Noto Sans Mono"), QStringLiteral("DejaVu Sans Mono"), systemFamily});
    return font;
}

void applyCommonSettings(QTermWidget &terminal, const QFont &font)
{
    terminal.setTerminalFont(font);
    terminal.setColorScheme(QStringLiteral("Linux"));
    terminal.setScrollBarPosition(QTermWidget::ScrollBarRight);
    terminal.setFlowControlEnabled(false);
    // Left on, the widget hides its display when the program ends, and with it the last words of
    // a session that failed or ended.
    terminal.setAutoClose(false);
}

void applyAppearance(QTermWidget &terminal, const Appearance &appearance)
{
    terminal.setColorScheme(appearance.colorScheme);
    QFont font = terminal.getTerminalFont();
    if (!appearance.fontFamily.isEmpty()) {
        font = QFont(appearance.fontFamily);
        font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
        font.setFixedPitch(true);
    }
    font.setPointSize(appearance.fontPointSize);
    terminal.setTerminalFont(font);
    terminal.setHistorySize(appearance.scrollbackLines);
}

} // namespace TerminalSetup
