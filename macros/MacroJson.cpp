/*
 * Converts between a macro and its JSON document without dropping what it does not understand.
 * Reading turns each array element into one step and keeps the whole object in the macro; writing
 * starts from that object and replaces the steps only when they differ. Key names go through
 * parseKeyName and keyName.
 */
#include "macros/MacroJson.h"

#include "macros/MacroKeys.h"

#include <QJsonArray>

namespace macros {

namespace {

const QLatin1String kName("name");
const QLatin1String kSteps("steps");
const QLatin1String kText("text");
const QLatin1String kKey("key");

MacroStep stepFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    // A step holding both "text" and "key" is ambiguous, so it matches neither branch and becomes
    // Unknown.
    if (value.isObject() && object.value(kText).isString() && !object.contains(kKey))
        return MacroStep::ofText(object.value(kText).toString());
    if (value.isObject() && object.value(kKey).isString() && !object.contains(kText)) {
        if (const std::optional<MacroKey> key = parseKeyName(object.value(kKey).toString()))
            return MacroStep::ofKey(key->key, key->modifiers);
    }
    // Also reached when parseKeyName rejects the name; the value is kept whole so stepToJson can
    // return it unchanged.
    MacroStep step;
    step.kind = MacroStep::Kind::Unknown;
    step.unknown = value;
    return step;
}

QList<MacroStep> stepsFromJson(const QJsonArray &array)
{
    QList<MacroStep> steps;
    steps.reserve(array.size());
    for (const QJsonValue &value : array)
        steps.append(stepFromJson(value));
    return steps;
}

QJsonValue stepToJson(const MacroStep &step)
{
    switch (step.kind) {
    case MacroStep::Kind::Text:
        return QJsonObject{{kText, step.text}};
    case MacroStep::Kind::Key:
        return QJsonObject{{kKey, keyName(step.key, step.modifiers)}};
    case MacroStep::Kind::Unknown:
        break;
    }
    return step.unknown;
}

} // namespace

std::optional<Macro> macroFromJson(const QJsonObject &object, QString *error)
{
    // A missing "steps" passes this check and gives a macro without steps.
    if (object.contains(kSteps) && !object.value(kSteps).isArray()) {
        if (error)
            *error = QStringLiteral("\"steps\" is not a list");
        return std::nullopt;
    }
    Macro macro;
    macro.name = object.value(kName).toString();
    // Read as written: the steps are not joined, so that an unchanged macro keeps its array.
    macro.steps = stepsFromJson(object.value(kSteps).toArray());
    macro.document = object;
    return macro;
}

QJsonObject macroToJson(const Macro &macro)
{
    QJsonObject object = macro.document;
    object.insert(kName, macro.name);
    const QJsonValue stored = object.value(kSteps);
    // The stored array is parsed again and compared as steps, not as JSON. A stored {"key":
    // "Return"} equals an Enter step, so its spelling and any extra members survive until some
    // step changes.
    if (!stored.isArray() || stepsFromJson(stored.toArray()) != macro.steps) {
        QJsonArray steps;
        for (const MacroStep &step : macro.steps)
            steps.append(stepToJson(step));
        object.insert(kSteps, steps);
    }
    return object;
}

} // namespace macros
