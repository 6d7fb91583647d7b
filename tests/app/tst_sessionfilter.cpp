/*
 * Checks the text search used for sessions in three steps: folding text to a plain form, matching
 * a query against folded text, and telling whether one query narrows another. Folding is the base
 * of the other two, since it makes case and accents irrelevant to them. The tables need no window
 * or stored sessions.
 */
#include "app/SessionFilter.h"

#include <QTest>

class SessionFilterTest : public QObject
{
    Q_OBJECT

private slots:
    void fold_data();
    void fold();
    void matches_data();
    void matches();
    void narrows_data();
    void narrows();
};

void SessionFilterTest::fold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("ascii") << "Web-01.Example"
                           << "web-01.example";
    // An accented letter becomes its base letter, so a user can find "Résumé" by typing "resume".
    QTest::newRow("acute and grave") << QString::fromUtf8("Résumé à") << "resume a";
    QTest::newRow("umlaut and cedilla") << QString::fromUtf8("Zürich Façade") << "zurich facade";
    QTest::newRow("tilde") << QString::fromUtf8("São Paulo") << "sao paulo";
    // Simple case folding: one letter stays one letter.
    QTest::newRow("sharp s stays") << QString::fromUtf8("STRAßE") << QString::fromUtf8("straße");
    QTest::newRow("capital dotted I") << QString::fromUtf8("İzmir") << "izmir";
    QTest::newRow("full-width letters") << QString::fromUtf8("ＤＢ") << "db";
    QTest::newRow("tab and newline become blanks") << "a\tb"
                                                   << "a b";
    // The stroke in "Ø" is not a separate accent in Unicode, so there is no base letter to fall
    // back to. Only the case changes.
    QTest::newRow("letters without a base stay")
        << QString::fromUtf8("Øst") << QString::fromUtf8("øst");
}

void SessionFilterTest::fold()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(SessionFilter::fold(text), folded);
}

void SessionFilterTest::matches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("match");
    // A query without words asks for nothing, so no text can fail it. Blanks alone count as such a
    // query.
    QTest::newRow("empty query matches all") << ""
                                             << "anything" << true;
    QTest::newRow("blanks only") << "  \t "
                                 << "anything" << true;
    QTest::newRow("part of a word") << "rod"
                                    << "production" << true;
    // Each word is looked for by itself, in any order and also inside longer words: "db" and
    // "prod" are both found in "production db".
    QTest::newRow("all words") << "db prod"
                               << "production db" << true;
    QTest::newRow("one word missing") << "db test"
                                      << "production db" << false;
    QTest::newRow("accent in the query")
        << QString::fromUtf8("RÉS") << QString::fromUtf8("Résumé") << true;
    QTest::newRow("not across lines") << "db2 admin"
                                      << "db2\nadmin" << true;
    // Folding turns the line break into a blank, so the text reads "db2 admin" and the joined word
    // is not in it.
    QTest::newRow("a word may not span two fields") << "db2admin"
                                                    << "db2\nadmin" << false;
}

void SessionFilterTest::matches()
{
    QFETCH(QString, query);
    QFETCH(QString, text);
    QFETCH(bool, match);
    // The filter takes the query as typed, but matches() is given text that the caller has already
    // folded.
    QCOMPARE(SessionFilter(query).matches(SessionFilter::fold(text)), match);
}

// If a query narrows a wider one, whatever it matches is matched by the wider one too. So "db"
// narrows "d", but not the other way round.
void SessionFilterTest::narrows_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("wider");
    QTest::addColumn<bool>("narrows");
    QTest::newRow("a letter typed on") << "db"
                                       << "d" << true;
    QTest::newRow("a word added") << "db prod"
                                  << "db" << true;
    QTest::newRow("a letter deleted") << "d"
                                      << "db" << false;
    QTest::newRow("another word") << "web"
                                  << "db" << false;
    // A query narrows itself; the relation does not ask for a real difference.
    QTest::newRow("the same") << "db"
                              << "db" << true;
    QTest::newRow("anything narrows the empty query") << "x"
                                                      << "" << true;
    QTest::newRow("the empty query narrows nothing") << ""
                                                     << "x" << false;
    // Queries are compared in folded form: "RÉSU" folds to "resu", which makes the two equal.
    QTest::newRow("case and accents do not count") << QString::fromUtf8("RÉSU") << "resu" << true;
}

void SessionFilterTest::narrows()
{
    QFETCH(QString, query);
    QFETCH(QString, wider);
    QFETCH(bool, narrows);
    QCOMPARE(SessionFilter(query).narrows(SessionFilter(wider)), narrows);
}

QTEST_GUILESS_MAIN(SessionFilterTest)
#include "tst_sessionfilter.moc"
