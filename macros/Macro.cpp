/*
 * Builds macro steps, compares them and appends them to a list. Comparison here decides whether a
 * macro's stored JSON array can stay untouched on saving.
 */
#include "macros/Macro.h"

#include <algorithm>

namespace macros {

MacroStep MacroStep::ofText(const QString &text)
{
    MacroStep step;
    step.kind = Kind::Text;
    step.text = text;
    return step;
}

MacroStep MacroStep::ofKey(int key, Qt::KeyboardModifiers modifiers)
{
    MacroStep step;
    step.kind = Kind::Key;
    step.key = key;
    step.modifiers = modifiers;
    return step;
}

// Only the fields that belong to the kind are compared, so a leftover key in a Text step makes no
// difference.
bool MacroStep::operator==(const MacroStep &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::Text:
        return text == other.text;
    case Kind::Key:
        return key == other.key && modifiers == other.modifiers;
    case Kind::Unknown:
        return unknown == other.unknown;
    }
    return false;
}

void appendStep(QList<MacroStep> &steps, const MacroStep &step)
{
    if (step.kind == MacroStep::Kind::Text && step.text.isEmpty())
        return;
    // Appending "l" and then "s" leaves one step, "ls"; a Key or Unknown step in between keeps the
    // two apart.
    if (step.kind == MacroStep::Kind::Text && !steps.isEmpty() &&
        steps.last().kind == MacroStep::Kind::Text) {
        steps.last().text += step.text;
        return;
    }
    steps.append(step);
}

int Macro::unknownStepCount() const
{
    return int(std::count_if(steps.cbegin(), steps.cend(), [](const MacroStep &step) {
        return step.kind == MacroStep::Kind::Unknown;
    }));
}

} // namespace macros
