/*
 * Translates between key codes with modifiers and names such as "Ctrl+Shift+C". Both directions
 * share one table of named keys, with function keys and printable ASCII handled by arithmetic on
 * the code. Writing yields one fixed spelling, while reading accepts aliases, any letter case and
 * any modifier order. A character without Ctrl, Alt or Meta counts as text: keyName gives an empty
 * string for it and parseKeyName an error.
 */
#include "macros/MacroKeys.h"

#include <QStringList>

#include <array>

namespace macros {

namespace {

struct NamedKey {
    const char *name;
    int key;
};

// The first name of a key is the one written; the others are read too.
const std::array<NamedKey, 22> kNamedKeys{{
    {"Enter", Qt::Key_Return},  {"Return", Qt::Key_Return}, {"Tab", Qt::Key_Tab},
    {"Esc", Qt::Key_Escape},    {"Escape", Qt::Key_Escape}, {"Backspace", Qt::Key_Backspace},
    {"Delete", Qt::Key_Delete}, {"Del", Qt::Key_Delete},    {"Insert", Qt::Key_Insert},
    {"Ins", Qt::Key_Insert},    {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
    {"PageUp", Qt::Key_PageUp}, {"PgUp", Qt::Key_PageUp},   {"PageDown", Qt::Key_PageDown},
    {"PgDn", Qt::Key_PageDown}, {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},
    {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right},   {"Space", Qt::Key_Space},
    {"Plus", Qt::Key_Plus},
}};

constexpr int kLastFunctionKey = 24;

struct NamedModifier {
    const char *name;
    Qt::KeyboardModifier modifier;
};

// Ctrl and Control share one flag, so "Ctrl+Control+C" is caught as a modifier given twice.
const std::array<NamedModifier, 5> kModifiers{{
    {"Ctrl", Qt::ControlModifier},
    {"Control", Qt::ControlModifier},
    {"Alt", Qt::AltModifier},
    {"Shift", Qt::ShiftModifier},
    {"Meta", Qt::MetaModifier},
}};

// The table is searched first and the first match wins, so reordering its aliases changes what
// gets written. An empty result means the key has no name.
QString baseName(int key)
{
    for (const NamedKey &named : kNamedKeys) {
        if (named.key == key)
            return QLatin1String(named.name);
    }
    // Function key codes are consecutive: Key_F1 + 11 gives "F12", and the upper bound is
    // exclusive.
    if (key >= Qt::Key_F1 && key < Qt::Key_F1 + kLastFunctionKey)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    // Printable ASCII: Qt's key code is the (upper-case) character.
    if (key > 0x20 && key < 0x7f && key != '+')
        return QString(QChar(key));
    return QString();
}

// Space (0x20) lies outside this range, so it can be a key step without modifiers.
bool isCharacterKey(int key)
{
    return key > 0x20 && key < 0x7f;
}

} // namespace

QString keyName(int key, Qt::KeyboardModifiers modifiers)
{
    modifiers &= kKeyModifiers;
    // Qt reports Shift+Tab as a key of its own.
    if (key == Qt::Key_Backtab) {
        // Backtab may arrive without the Shift flag, so it is added here; the name "Shift+Tab"
        // then reads back as Key_Tab with Shift.
        key = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
    }
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    const QString base = baseName(key);
    if (base.isEmpty())
        return QString();
    // A character with Shift alone or nothing is text.
    if (isCharacterKey(key) &&
        !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return QString();
    // The order of these checks fixes the spelling: "Shift+Ctrl+C" is read, but written as
    // "Ctrl+Shift+C".
    QStringList parts;
    if (modifiers & Qt::ControlModifier)
        parts << QStringLiteral("Ctrl");
    if (modifiers & Qt::AltModifier)
        parts << QStringLiteral("Alt");
    if (modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("Shift");
    if (modifiers & Qt::MetaModifier)
        parts << QStringLiteral("Meta");
    parts << base;
    return parts.join(QLatin1Char('+'));
}

std::optional<MacroKey> parseKeyName(const QString &name, QString *error)
{
    // Callers may pass no error pointer; the reason is then dropped and only the empty result
    // reports the failure.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (name.trimmed().isEmpty())
        return fail(QStringLiteral("no key named"));
    const QStringList parts = name.split(QLatin1Char('+'));
    MacroKey result;
    // Stops before the last part, which is the key itself. "Ctrl++" splits into "Ctrl" and two
    // empty parts, so it fails here on the empty middle one; the plus key has to be spelled
    // "Plus".
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        bool known = false;
        for (const NamedModifier &named : kModifiers) {
            if (part.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0) {
                if (result.modifiers & named.modifier)
                    return fail(QStringLiteral("%1 given twice").arg(part));
                result.modifiers |= named.modifier;
                known = true;
            }
        }
        if (!known) {
            return fail(part.isEmpty() ? QStringLiteral("a '+' without a modifier before it")
                                       : QStringLiteral("unknown modifier '%1'").arg(part));
        }
    }
    const QString base = parts.last().trimmed();
    if (base.isEmpty())
        return fail(QStringLiteral("a modifier without a key"));
    for (const NamedKey &named : kNamedKeys) {
        if (base.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0) {
            result.key = named.key;
            return result;
        }
    }
    // The length check lets a lone "F" go on to the character case, so "Ctrl+F" works. "F12" gives
    // n = 12 and Key_F1 + 11, while "F25" falls through to the unknown key error.
    if (base.size() >= 2 && (base.at(0) == QLatin1Char('F') || base.at(0) == QLatin1Char('f'))) {
        bool number = false;
        const int n = base.mid(1).toInt(&number);
        if (number && n >= 1 && n <= kLastFunctionKey) {
            result.key = Qt::Key_F1 + n - 1;
            return result;
        }
    }
    if (base.size() == 1 && isCharacterKey(base.at(0).unicode())) {
        if (!(result.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return fail(QStringLiteral("'%1' is text: a character key needs Ctrl, Alt or Meta")
                            .arg(name.trimmed()));
        // Qt letter codes are the upper-case characters, so "Ctrl+c" and "Ctrl+C" give the same
        // key; Shift is set only when it is named.
        result.key = base.at(0).toUpper().unicode();
        return result;
    }
    return fail(QStringLiteral("unknown key '%1'").arg(base));
}

} // namespace macros
