#pragma once

#include "macros/Macro.h"

#include <QList>
#include <QString>

// The text form of a macro, for writing one by hand: text stands for itself, a line break for
// Enter, and a special key is written in braces, "{Tab}", "{Ctrl+C}", "{Alt+Left}" (names as in
// MacroKeys). "{{" and "}}" stand for one brace. Read strictly: anything that is not one of
// these is an error with its line and column, so that a typo never becomes typed text.
namespace macros {

struct MacroTextError {
    int line = 0;   // 1-based; 0: no error
    int column = 0; // 1-based, in characters of that line
    QString message;

    bool isError() const { return line > 0; }
    // "Line 2, column 5: unknown key 'Entr'"
    QString toString() const;
};

struct MacroTextParse {
    QList<MacroStep> steps;
    MacroTextError error;
};

MacroTextParse parseMacroText(const QString &text);

// The text form of the steps; steps this version cannot show are left out.
QString formatMacroText(const QList<MacroStep> &steps);

} // namespace macros
