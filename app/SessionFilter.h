#pragma once

#include <QString>
#include <QStringList>

// What the sessions tree's filter field asks for: every word of the query must occur in an
// item's text, ignoring case and accents ("resume" finds "Résumé").
class SessionFilter
{
public:
    explicit SessionFilter(const QString &query = QString());

    bool isEmpty() const { return terms.isEmpty(); }
    // folded: text made with fold(), so that each item is folded once, not per keystroke.
    bool matches(const QString &folded) const;
    // Whether every text this filter matches, other matches too: each of other's words lies
    // within one of this filter's words. Typing on at the end of a query narrows it.
    bool narrows(const SessionFilter &other) const;

    // Lower case without accents or other combining marks, for comparing as a reader would.
    static QString fold(const QString &text);

private:
    QStringList terms;
};
