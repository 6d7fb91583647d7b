/*
 * Folds a query, splits it into words and accepts a text in which each word occurs, in whatever
 * order and also inside longer words.
 */
#include "app/SessionFilter.h"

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

QString SessionFilter::fold(const QString &text)
{
    // Decomposed, an accented letter is its base letter followed by combining marks.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        // A tab becomes a plain space, the one separator the constructor splits at.
        folded.append(c.isSpace() ? QChar(QLatin1Char(' ')) : c);
    }
    return folded.toCaseFolded();
}
