/*
 * Turns a list of steps into one line of text that tests can compare; words are joined by single
 * spaces, and an empty list gives an empty string.
 */
#include "MacroTestSupport.h"

#include "macros/MacroKeys.h"

#include <QStringList>

namespace macrotest {

QString describe(const QList<macros::MacroStep> &steps)
{
    QStringList parts;
    for (const macros::MacroStep &step : steps) {
        parts << (step.kind == macros::MacroStep::Kind::Text
                      ? QStringLiteral("text(%1)").arg(step.text)
                      : QStringLiteral("key(%1)").arg(macros::keyName(step.key, step.modifiers)));
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace macrotest
