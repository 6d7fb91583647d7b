/*
 * Types a macro's steps into a terminal in list order: text goes in whole, and a key step becomes
 * a key-press event. The event carries both the masked modifiers and the text that keyEventText()
 * works out from the same pair. An Unknown step sends nothing, and the next one follows at once.
 */
#include "macros/MacroPlayer.h"

#include "macros/MacroKeys.h"

#include <QKeyEvent>

#include <qtermwidget.h>

namespace macros {

QString keyEventText(int key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    case Qt::Key_Delete:
        return QStringLiteral("\x7f");
    case Qt::Key_Space:
        return ctrl ? QString(QChar(0)) : QStringLiteral(" ");
    default:
        break;
    }
    // Named keys such as Qt::Key_Up lie above 0x7e and get no text.
    if (key <= 0x20 || key >= 0x7f)
        return QString();
    if (ctrl) {
        // The control character of the key's column of the ASCII table.
        if (key == '?')
            return QString(QChar(0x7f));
        // 'C' is 0x43 and '@' is 0x40, so Ctrl+C gives 0x03.
        if (key >= '@' && key <= '_')
            return QString(QChar(key - '@'));
        return QString(QChar(key));
    }
    const QChar character(key);
    // Qt's letter codes are the capitals, so Alt+B without Shift must be lowered to "b".
    return shift ? QString(character.toUpper()) : QString(character.toLower());
}

void playSteps(QTermWidget &terminal, const QList<MacroStep> &steps)
{
    for (const MacroStep &step : steps) {
        switch (step.kind) {
        case MacroStep::Kind::Text:
            terminal.sendText(step.text);
            break;
        case MacroStep::Kind::Key: {
            const Qt::KeyboardModifiers modifiers = step.modifiers & kKeyModifiers;
            QKeyEvent event(QEvent::KeyPress, step.key, modifiers,
                            keyEventText(step.key, modifiers));
            terminal.sendKeyEvent(&event);
            break;
        }
        case MacroStep::Kind::Unknown:
            break;
        }
    }
}

} // namespace macros
