#pragma once

#include <QString>
#include <Qt>

#include <optional>

// The names of the special keys a macro types, as the text form and the macro files spell them:
// "Enter", "Tab", "Up", "F5", "Ctrl+C", "Alt+Shift+Left". Modifiers come first, in the order Ctrl,
// Alt, Shift, Meta; names are read in any letter case and written as listed here.
namespace macros {

struct MacroKey {
    int key = 0; // a Qt::Key
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// The name of a key, or an empty string for a key that has none (a letter without a modifier is
// text, not a key).
QString keyName(int key, Qt::KeyboardModifiers modifiers);

// The key a name stands for; nothing, with the reason in error, for a name that is none.
std::optional<MacroKey> parseKeyName(const QString &name, QString *error = nullptr);

// Only these modifiers are part of a macro's key (the keypad flag is not).
constexpr Qt::KeyboardModifiers kKeyModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

} // namespace macros
