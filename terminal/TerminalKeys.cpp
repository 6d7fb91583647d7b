#include "terminal/TerminalKeys.h"

#include <QKeyEvent>

namespace TerminalKeys {

bool claimsKey(const QKeyEvent &key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::ControlModifier && key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z;
}

} // namespace TerminalKeys
