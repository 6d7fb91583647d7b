/*
 * Turns a theme into a widget palette and a finished style sheet, both fed from one table of named
 * colours per theme. palette() looks its colours up by name through colour(), while styleSheet()
 * replaces each @name in a template. A few shades stand in palette() itself, so a change to the
 * tables does not reach them. The functions only return values; putting them into effect is up to
 * the caller.
 */
#include "app/Theme.h"

#include <QColor>
#include <QHash>
#include <QRegularExpression>

namespace {

// The window's colours by name. The light set is the window's original look.
const QHash<QString, QString> &colours(Theme theme)
{
    // Both tables must hold the same names, or a placeholder would be replaced in one theme and
    // left standing in the other. A name may use only the letters a to z, as the pattern in
    // styleSheet() would read "@tab2" as "@tab" followed by a 2. The tables are static, so the
    // returned reference stays valid.
    static const QHash<QString, QString> light{
        {QStringLiteral("window"), QStringLiteral("#e9edf3")},
        {QStringLiteral("text"), QStringLiteral("#1f2937")},
        {QStringLiteral("strongtext"), QStringLiteral("#0f274d")},
        {QStringLiteral("base"), QStringLiteral("#f8fbff")},
        {QStringLiteral("altbase"), QStringLiteral("#f1f6fd")},
        {QStringLiteral("bartop"), QStringLiteral("#f6f8fb")},
        {QStringLiteral("barbottom"), QStringLiteral("#e7ecf4")},
        {QStringLiteral("striptop"), QStringLiteral("#e8edf5")},
        {QStringLiteral("stripbottom"), QStringLiteral("#d4dce8")},
        {QStringLiteral("border"), QStringLiteral("#b8c1cd")},
        {QStringLiteral("strongborder"), QStringLiteral("#9aa6b6")},
        {QStringLiteral("highlight"), QStringLiteral("#dbe8ff")},
        {QStringLiteral("highlightborder"), QStringLiteral("#b8c9e6")},
        {QStringLiteral("hover"), QStringLiteral("#e6edf8")},
        {QStringLiteral("tab"), QStringLiteral("#d9e1ec")},
        {QStringLiteral("tabselected"), QStringLiteral("#1f2f46")},
        {QStringLiteral("tabselectedtext"), QStringLiteral("#ffffff")},
        {QStringLiteral("panel"), QStringLiteral("#eef3fa")},
        {QStringLiteral("sidetab"), QStringLiteral("#e5ebf4")},
        {QStringLiteral("field"), QStringLiteral("#f9fbfe")},
        {QStringLiteral("fieldfocus"), QStringLiteral("#ffffff")},
        {QStringLiteral("accent"), QStringLiteral("#5b84c4")},
        {QStringLiteral("accenttext"), QStringLiteral("#2b5f9c")},
        {QStringLiteral("button"), QStringLiteral("#e8f2ff")},
        {QStringLiteral("buttonbottom"), QStringLiteral("#d7e9ff")},
        {QStringLiteral("home"), QStringLiteral("#dcdcdc")},
        {QStringLiteral("hometext"), QStringLiteral("#323232")},
        {QStringLiteral("card"), QStringLiteral("#d8dde6")},
        {QStringLiteral("cardborder"), QStringLiteral("#c3cad4")},
        {QStringLiteral("pane"), QStringLiteral("#8e949d")},
    };
    static const QHash<QString, QString> dark{
        {QStringLiteral("window"), QStringLiteral("#23272e")},
        {QStringLiteral("text"), QStringLiteral("#e3e7ee")},
        {QStringLiteral("strongtext"), QStringLiteral("#ffffff")},
        {QStringLiteral("base"), QStringLiteral("#1b1e23")},
        {QStringLiteral("altbase"), QStringLiteral("#22262c")},
        {QStringLiteral("bartop"), QStringLiteral("#2d323a")},
        {QStringLiteral("barbottom"), QStringLiteral("#262a31")},
        {QStringLiteral("striptop"), QStringLiteral("#2b3038")},
        {QStringLiteral("stripbottom"), QStringLiteral("#22262d")},
        {QStringLiteral("border"), QStringLiteral("#3d434d")},
        {QStringLiteral("strongborder"), QStringLiteral("#4c535f")},
        {QStringLiteral("highlight"), QStringLiteral("#34507a")},
        {QStringLiteral("highlightborder"), QStringLiteral("#4a6b9c")},
        {QStringLiteral("hover"), QStringLiteral("#323946")},
        {QStringLiteral("tab"), QStringLiteral("#2c313a")},
        {QStringLiteral("tabselected"), QStringLiteral("#4a6b9c")},
        {QStringLiteral("tabselectedtext"), QStringLiteral("#ffffff")},
        {QStringLiteral("panel"), QStringLiteral("#262a31")},
        {QStringLiteral("sidetab"), QStringLiteral("#2c313a")},
        {QStringLiteral("field"), QStringLiteral("#1b1e23")},
        {QStringLiteral("fieldfocus"), QStringLiteral("#15171b")},
        {QStringLiteral("accent"), QStringLiteral("#6f9be0")},
        {QStringLiteral("accenttext"), QStringLiteral("#9cc0f5")},
        {QStringLiteral("button"), QStringLiteral("#334055")},
        {QStringLiteral("buttonbottom"), QStringLiteral("#2b3647")},
        {QStringLiteral("home"), QStringLiteral("#1f2228")},
        {QStringLiteral("hometext"), QStringLiteral("#e3e7ee")},
        {QStringLiteral("card"), QStringLiteral("#2a2f37")},
        {QStringLiteral("cardborder"), QStringLiteral("#3d434d")},
        {QStringLiteral("pane"), QStringLiteral("#3d434d")},
    };
    return theme == Theme::Dark ? dark : light;
}

// A misspelt name gives an invalid QColor without a warning, since value() returns an empty string
// for it.
QColor colour(Theme theme, const char *name)
{
    return QColor(colours(theme).value(QLatin1String(name)));
}

} // namespace

namespace ThemeStyle {

QString name(Theme theme)
{
    return theme == Theme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// The inverse of name(). The comparison is exact, so "Dark", an empty string or an unknown name
// gives Light.
Theme fromName(const QString &name)
{
    return name == QLatin1String("dark") ? Theme::Dark : Theme::Light;
}

QPalette palette(Theme theme)
{
    QPalette p;
    const QColor window = colour(theme, "window");
    const QColor text = colour(theme, "text");
    const QColor base = colour(theme, "base");
    // The Button role takes "striptop"; the table's "button" entry is used by style sheet
    // templates only.
    const QColor button = colour(theme, "striptop");
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, colour(theme, "altbase"));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    // HighlightedText is white in both themes and would hardly show on the light table's pale
    // "highlight", so the light theme gets a darker blue here.
    p.setColor(QPalette::Highlight, theme == Theme::Dark ? colour(theme, "highlight")
                                                         : QColor(QStringLiteral("#3d6fb6")));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, colour(theme, "accent"));
    // lighter(115) multiplies the HSV value by 1.15: the dark button's largest channel goes from
    // 56 to about 64. In the light theme 245 would pass 255, and Qt takes the excess from the
    // saturation, which ends in white.
    p.setColor(QPalette::Light, button.lighter(115));
    p.setColor(QPalette::Midlight, button.lighter(107));
    p.setColor(QPalette::Mid, colour(theme, "border"));
    p.setColor(QPalette::Dark, colour(theme, "strongborder"));
    p.setColor(QPalette::Shadow,
               theme == Theme::Dark ? QColor(Qt::black) : QColor(0x5a, 0x5a, 0x5a));
    p.setColor(QPalette::PlaceholderText,
               theme == Theme::Dark ? QColor(0x8a, 0x91, 0x9c) : QColor(0x7a, 0x83, 0x90));
    const QColor disabledText =
        theme == Theme::Dark ? QColor(0x70, 0x76, 0x80) : QColor(0x9a, 0xa0, 0xa8);
    // Must follow the calls above: setColor() without a group sets the role for all groups and
    // would overwrite the disabled colour.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// Chosen apart from the colour tables, so changing "base" or "text" there leaves the terminal as
// it is.
QString terminalColorScheme(Theme theme)
{
    return theme == Theme::Dark ? QStringLiteral("Linux") : QStringLiteral("BlackOnWhite");
}

QString styleSheet(Theme theme, const QString &templ)
{
    // The match is greedy, so "@tabselected" is taken whole and not as "@tab" with a rest, which
    // replacing name by name could do.
    static const QRegularExpression placeholder(QStringLiteral("@([a-z]+)"));
    const QHash<QString, QString> &named = colours(theme);
    QString result;
    result.reserve(templ.size());
    // End of the last placeholder copied. For "color: @text;" in the dark theme the match spans 7
    // to 12: "color: " and "#e3e7ee" are appended, last becomes 12, and the ";" follows after the
    // loop.
    qsizetype last = 0;
    auto it = placeholder.globalMatch(templ);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += templ.mid(last, match.capturedStart() - last);
        // An unknown name falls back to the whole match, so a rule such as "@media" passes through
        // unchanged. Inserted text is not searched again.
        result += named.value(match.captured(1), match.captured(0));
        last = match.capturedEnd();
    }
    // Without a placeholder last is still 0, and this copies the whole template.
    result += templ.mid(last);
    return result;
}

} // namespace ThemeStyle
