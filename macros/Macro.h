#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <Qt>

namespace macros {

// One thing a macro types: a piece of text, or one special key with its modifiers (Enter, Tab,
// the arrows, Ctrl+C, ...). A step a newer version wrote and this one cannot play is kept as it
// was read, so that saving the macro again does not lose it.
struct MacroStep {
    enum class Kind { Text, Key, Unknown };

    Kind kind = Kind::Text;
    QString text;                                     // Text
    int key = 0;                                      // Key: a Qt::Key
    Qt::KeyboardModifiers modifiers = Qt::NoModifier; // Key: Ctrl, Alt, Shift, Meta only
    QJsonValue unknown;                               // Unknown: the step as read

    static MacroStep ofText(const QString &text);
    static MacroStep ofKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    bool operator==(const MacroStep &other) const;
    bool operator!=(const MacroStep &other) const { return !(*this == other); }
};

// Appends a step, joining text to text before it so that a typed word is one step.
void appendStep(QList<MacroStep> &steps, const MacroStep &step);

// A named list of steps, as one file of the macro store holds it.
struct Macro {
    QString name;
    QList<MacroStep> steps;

    // Where it was read from and what the file held then (MacroStore fills them): a save writes
    // that file again, refused when someone else changed it since.
    QString filePath;
    QByteArray digest;
    // The whole document as read: the keys this version does not know are written back.
    QJsonObject document;

    // Steps this version cannot play or show as text.
    int unknownStepCount() const;
};

} // namespace macros
