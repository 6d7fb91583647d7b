#include "app/Theme.h"

#include <QColor>
#include <QGuiApplication>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QColor readableOn(const QColor &background, const QColor &wanted);

// A selection colour under which the text reaches 4.5:1: darker under light text, lighter under
// dark text, as little as it takes.
QColor selectionFor(QColor highlight, const QColor &text)
{
    const bool lightText = text.lightness() >= 128;
    for (int step = 0; step < 20 && ThemeStyle::contrastRatio(text, highlight) < 4.5; ++step)
        highlight = lightText ? highlight.darker(108) : highlight.lighter(108);
    return highlight;
}

// What the platform gave the application before the program set a palette of its own (read by
// the first call, which comes before that), with every text readable on its background.
const QPalette &desktopPalette()
{
    static const QPalette palette = [] {
        QPalette p = QGuiApplication::palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const auto fix = [&p, group](QPalette::ColorRole text, QPalette::ColorRole background) {
                p.setColor(group, text,
                           readableOn(p.color(group, background), p.color(group, text)));
            };
            fix(QPalette::WindowText, QPalette::Window);
            fix(QPalette::Text, QPalette::Base);
            fix(QPalette::ButtonText, QPalette::Button);
            fix(QPalette::ToolTipText, QPalette::ToolTipBase);
            fix(QPalette::PlaceholderText, QPalette::Base);
            p.setColor(group, QPalette::Highlight,
                       selectionFor(p.color(group, QPalette::Highlight),
                                    p.color(group, QPalette::HighlightedText)));
        }
        return p;
    }();
    return palette;
}

QColor mixed(const QColor &a, const QColor &b, qreal share)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * share,
                            a.greenF() + (b.greenF() - a.greenF()) * share,
                            a.blueF() + (b.blueF() - a.blueF()) * share);
}

// The wanted text colour where it is readable on the background, else black or white.
QColor readableOn(const QColor &background, const QColor &wanted)
{
    if (ThemeStyle::contrastRatio(wanted, background) >= 4.5)
        return wanted;
    return ThemeStyle::contrastRatio(Qt::black, background) >=
                   ThemeStyle::contrastRatio(Qt::white, background)
               ? QColor(Qt::black)
               : QColor(Qt::white);
}

// The names of the window's style sheets, taken from the desktop's palette: the same roles as in
// the program's own themes (a pale selection under normal text, as in the light theme), with
// every text colour checked against the background it is drawn on.
QHash<QString, QString> desktopColours()
{
    const QPalette &p = desktopPalette();
    const QColor window = p.color(QPalette::Window);
    const QColor base = p.color(QPalette::Base);
    const QColor button = p.color(QPalette::Button);
    const QColor text = readableOn(window, p.color(QPalette::WindowText));
    const QColor highlight = mixed(base, p.color(QPalette::Highlight), 0.3);
    const QColor hover = mixed(window, p.color(QPalette::Highlight), 0.15);
    const QColor tabSelected = p.color(QPalette::Highlight);
    const QColor card = mixed(window, p.color(QPalette::Mid), 0.15);
    const QHash<QString, QColor> named{
        {QStringLiteral("window"), window},
        {QStringLiteral("text"), text},
        {QStringLiteral("disabledtext"), p.color(QPalette::Disabled, QPalette::Text)},
        {QStringLiteral("strongtext"), readableOn(highlight, p.color(QPalette::Text))},
        {QStringLiteral("base"), base},
        {QStringLiteral("altbase"), p.color(QPalette::AlternateBase)},
        {QStringLiteral("bartop"), window},
        {QStringLiteral("barbottom"), mixed(window, p.color(QPalette::Mid), 0.1)},
        {QStringLiteral("striptop"), button},
        {QStringLiteral("stripbottom"), mixed(button, p.color(QPalette::Mid), 0.15)},
        {QStringLiteral("border"), p.color(QPalette::Mid)},
        {QStringLiteral("strongborder"), p.color(QPalette::Dark)},
        {QStringLiteral("highlight"), highlight},
        {QStringLiteral("highlightborder"), mixed(base, p.color(QPalette::Highlight), 0.6)},
        {QStringLiteral("hover"), hover},
        {QStringLiteral("tab"), button},
        {QStringLiteral("tabselected"), tabSelected},
        {QStringLiteral("tabselectedtext"),
         readableOn(tabSelected, p.color(QPalette::HighlightedText))},
        {QStringLiteral("panel"), window},
        {QStringLiteral("sidetab"), button},
        {QStringLiteral("field"), base},
        {QStringLiteral("fieldfocus"), base},
        {QStringLiteral("accent"), p.color(QPalette::Highlight)},
        {QStringLiteral("accenttext"), readableOn(window, p.color(QPalette::Link))},
        {QStringLiteral("button"), button},
        {QStringLiteral("buttonbottom"), mixed(button, p.color(QPalette::Mid), 0.15)},
        {QStringLiteral("home"), window},
        {QStringLiteral("hometext"), text},
        {QStringLiteral("card"), card},
        {QStringLiteral("cardborder"), p.color(QPalette::Mid)},
        {QStringLiteral("pane"), p.color(QPalette::Mid)},
    };
    QHash<QString, QString> result;
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        result.insert(it.key(), it.value().name());
    return result;
}

// The window's colours by name. The light set is the window's original look.
const QHash<QString, QString> &colours(Theme theme)
{
    static const QHash<QString, QString> light{
        {QStringLiteral("window"), QStringLiteral("#e9edf3")},
        {QStringLiteral("text"), QStringLiteral("#1f2937")},
        {QStringLiteral("disabledtext"), QStringLiteral("#9aa0a8")},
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
        {QStringLiteral("disabledtext"), QStringLiteral("#707680")},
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
    if (theme == Theme::Desktop) {
        static const QHash<QString, QString> desktop = desktopColours();
        return desktop;
    }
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
    switch (theme) {
    case Theme::Dark:
        return QStringLiteral("dark");
    case Theme::Desktop:
        return QStringLiteral("desktop");
    case Theme::Light:
        break;
    }
    return QStringLiteral("light");
}

Theme fromName(const QString &name)
{
    if (name == QLatin1String("dark"))
        return Theme::Dark;
    if (name == QLatin1String("desktop"))
        return Theme::Desktop;
    return Theme::Light;
}

QPalette palette(Theme theme)
{
    const QPalette &desktop = desktopPalette();
    if (theme == Theme::Desktop)
        return desktop;
    QPalette p;
    const QColor window = colour(theme, "window");
    const QColor text = colour(theme, "text");
    const QColor base = colour(theme, "base");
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
    p.setColor(QPalette::Highlight, theme == Theme::Dark ? colour(theme, "highlight")
                                                         : QColor(QStringLiteral("#3d6fb6")));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, colour(theme, "accent"));
    p.setColor(QPalette::Light, button.lighter(115));
    p.setColor(QPalette::Midlight, button.lighter(107));
    p.setColor(QPalette::Mid, colour(theme, "border"));
    p.setColor(QPalette::Dark, colour(theme, "strongborder"));
    p.setColor(QPalette::Shadow,
               theme == Theme::Dark ? QColor(Qt::black) : QColor(0x5a, 0x5a, 0x5a));
    // Read as text: at least 4.5:1 on the fields.
    p.setColor(QPalette::PlaceholderText,
               theme == Theme::Dark ? QColor(0x8a, 0x91, 0x9c) : QColor(0x66, 0x70, 0x7c));
    const QColor disabledText =
        theme == Theme::Dark ? QColor(0x70, 0x76, 0x80) : QColor(0x9a, 0xa0, 0xa8);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

QString terminalColorScheme(Theme theme)
{
    const bool dark =
        theme == Theme::Dark ||
        (theme == Theme::Desktop && palette(theme).color(QPalette::Base).lightness() < 128);
    return dark ? QStringLiteral("Linux") : QStringLiteral("BlackOnWhite");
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

double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &colour) {
        const auto channel = [](qreal c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace ThemeStyle
