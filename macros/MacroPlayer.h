#pragma once

#include "macros/Macro.h"

#include <QList>
#include <QString>

class QTermWidget;

// Typing a macro into a terminal as the keyboard would: text as text, and each special key as
// a key event that the terminal turns into the sequence its key bindings give it, so that
// {Up} is "ESC [ A" at a shell prompt and "ESC O A" in an editor that asked for cursor-key mode.
namespace macros {

// The text Qt gives a key event of that key, as the terminal's bindings fall back to it: "\r"
// for Enter, a control character for Ctrl+letter, the character for Alt+letter.
QString keyEventText(int key, Qt::KeyboardModifiers modifiers);

// Steps this version cannot play are passed over.
void playSteps(QTermWidget &terminal, const QList<MacroStep> &steps);

} // namespace macros
