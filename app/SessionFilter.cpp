#include "app/SessionFilter.h"

#include <algorithm>

SessionFilter::SessionFilter(const QString &query)
    : terms(fold(query).split(QLatin1Char(' '), Qt::SkipEmptyParts))
{}

bool SessionFilter::matches(const QString &folded) const
{
    // An empty query has no terms, so the loop does not run and the text matches.
    for (const QString &term : terms) {
        if (!folded.contains(term))
            return false;
    }
    return true;
}

bool SessionFilter::narrows(const SessionFilter &other) const
{
    for (const QString &wider : other.terms) {
        const bool within =
            std::any_of(terms.cbegin(), terms.cend(),
                        [&wider](const QString &term) { return term.contains(wider); });
        if (!within)
            return false;
    }
    return true;
}

QString SessionFilter::fold(const QString &text)
{
    // Most names and hosts are ASCII, which has nothing to decompose: only blanks and case.
    const bool ascii =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        QString folded = text.toLower();
        for (QChar &c : folded) {
            if (c.unicode() >= '\t' && c.unicode() <= '\r')
                c = QLatin1Char(' ');
        }
        return folded;
    }
    // Decomposed, an accented letter is its base letter followed by combining marks.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        folded.append(c.isSpace() ? QChar(QLatin1Char(' ')) : c);
    }
    return folded.toCaseFolded();
}
