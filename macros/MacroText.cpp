/*
 * Converts between a macro's steps and its hand-written text form. The parser walks the text once,
 * gathering ordinary characters until a line break, a key in braces or the end turns them into a
 * text step, and it stops at the first error. The formatter does the reverse, doubling braces so
 * that the parser takes them as text.
 */
#include "macros/MacroText.h"

#include "macros/MacroKeys.h"

namespace macros {

QString MacroTextError::toString() const
{
    // The message goes in last: it can quote what the user typed, and a "%1" in it must not be
    // taken for a placeholder.
    return isError() ? QStringLiteral("Line %1, column %2: %3").arg(line).arg(column).arg(message)
                     : QString();
}

MacroTextParse parseMacroText(const QString &text)
{
    MacroTextParse result;
    QString pending;
    const auto flush = [&] {
        appendStep(result.steps, MacroStep::ofText(pending));
        pending.clear();
    };
    int line = 1;
    int column = 1;
    const auto fail = [&](int atColumn, const QString &message) {
        // Steps gathered so far are dropped, so a result never holds both steps and an error.
        result.steps.clear();
        result.error = {line, atColumn, message};
        return result;
    };
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i, ++column) {
        const QChar c = text.at(i);
        // The column still advances here, but the line feed resets it. A carriage return without a
        // line feed falls through to the control character error.
        if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            continue; // one line break, as "\n"
        if (c == QLatin1Char('\n')) {
            flush();
            result.steps.append(MacroStep::ofKey(Qt::Key_Return));
            ++line;
            // The loop's ++column makes this 1 for the first character of the next line.
            column = 0;
            continue;
        }
        if (c == QLatin1Char('}')) {
            if (i + 1 < size && text.at(i + 1) == QLatin1Char('}')) {
                pending += c;
                ++i;
                ++column;
                continue;
            }
            return fail(column, QStringLiteral("a '}' without '{' (write '}}' for a brace)"));
        }
        if (c == QLatin1Char('{')) {
            if (i + 1 < size && text.at(i + 1) == QLatin1Char('{')) {
                pending += c;
                ++i;
                ++column;
                continue;
            }
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
            const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), i + 1);
            if (close < 0 || (lineEnd >= 0 && lineEnd < close))
                return fail(column, QStringLiteral("a '{' without '}' on its line (write '{{' "
                                                   "for a brace)"));
            const QString name = text.mid(i + 1, close - i - 1);
            const qsizetype nested = name.indexOf(QLatin1Char('{'));
            // In "a{F{5}" the name is "F{5" and nested is 1, so the error points at column 2 + 1 +
            // 1 = 4.
            if (nested >= 0)
                return fail(column + int(nested) + 1, QStringLiteral("a '{' inside a key name"));
            QString why;
            const std::optional<MacroKey> key = parseKeyName(name, &why);
            if (!key)
                return fail(column + 1, why);
            flush();
            result.steps.append(MacroStep::ofKey(key->key, key->modifiers));
            // Moves to the closing brace; the loop then steps past it. For "ab{Tab}" column goes
            // from 3 to 7 and i from 2 to 6.
            column += int(close - i);
            i = close;
            continue;
        }
        // Any other control character would be typed unseen; a tab is seen as a gap and typed as
        // the Tab key sends it.
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t'))
            return fail(column, QStringLiteral("a control character (write a key such as "
                                               "{Ctrl+C} instead)"));
        pending += c;
    }
    flush();
    return result;
}

QString formatMacroText(const QList<MacroStep> &steps)
{
    QString out;
    for (const MacroStep &step : steps) {
        switch (step.kind) {
        case MacroStep::Kind::Text: {
            QString text = step.text;
            text.replace(QLatin1Char('{'), QLatin1String("{{"));
            text.replace(QLatin1Char('}'), QLatin1String("}}"));
            out += text;
            break;
        }
        case MacroStep::Kind::Key:
            // Masking lets an Enter that carries the keypad flag still become a line break; with
            // Ctrl it takes the braces instead.
            if (step.key == Qt::Key_Return && !(step.modifiers & kKeyModifiers))
                out += QLatin1Char('\n');
            else
                out += QLatin1Char('{') + keyName(step.key, step.modifiers) + QLatin1Char('}');
            break;
        case MacroStep::Kind::Unknown:
            break;
        }
    }
    return out;
}

} // namespace macros
