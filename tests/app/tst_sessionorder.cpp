/*
 * Checks the order in which folders and sessions are listed: folders first, then by name with
 * numbers taken by value, and the key as the last resort. Entries are built from short texts,
 * sorted with SessionOrder::lessThan() and turned back into texts for comparison. The default
 * locale is process-wide state, so both tests set it before they create the order object.
 */
#include "app/SessionOrder.h"

#include <QLocale>
#include <QTest>

#include <algorithm>

class SessionOrderTest : public QObject
{
    Q_OBJECT

private slots:
    void sorted_data();
    void sorted();
    void readingOrderDoesNotMatter();
};

namespace {

// "/" before a name marks a folder.
SessionOrder::Entry entry(const QString &text)
{
    SessionOrder::Entry e;
    e.folder = text.startsWith(QLatin1Char('/'));
    e.name = e.folder ? text.mid(1) : text;
    // The key keeps the slash, so the sorted result can be written out in the same notation as the
    // expected list.
    e.key = text;
    return e;
}

QStringList sortedTexts(QStringList texts, const QLocale &locale)
{
    // This has to come before the order object is made: it takes no locale argument, so the
    // default is the only way to give it one.
    QLocale::setDefault(locale);
    const SessionOrder order;
    QList<SessionOrder::Entry> entries;
    for (const QString &text : texts)
        entries << entry(text);
    std::sort(entries.begin(), entries.end(),
              [&order](const SessionOrder::Entry &a, const SessionOrder::Entry &b) {
                  return order.lessThan(a, b);
              });
    QStringList out;
    for (const SessionOrder::Entry &e : entries)
        out << e.key;
    return out;
}

} // namespace

void SessionOrderTest::sorted_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("expected");

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale c = QLocale::c();
    // Both locales must give the same lists. Plain character order in the C locale would put "Zoe"
    // before "edith".
    for (const auto &[name, locale] : {std::pair("en_US", english), std::pair("C", c)}) {
        // "srv-080" counts as 80 and so stands between 10 and 140, in spite of its leading zero.
        QTest::addRow("%s: numbers by value", name)
            << locale << QStringList{"srv-10", "srv-2", "srv-1", "srv-000", "srv-140", "srv-080"}
            << QStringList{"srv-000", "srv-1", "srv-2", "srv-10", "srv-080", "srv-140"};
        QTest::addRow("%s: search results", name)
            << locale << QStringList{"srv-054", "srv-004"} << QStringList{"srv-004", "srv-054"};
        // The letters are compared without case first, which keeps the three spellings of "alpha"
        // together; among equals, capitals come first.
        QTest::addRow("%s: case only breaks ties", name)
            << locale << QStringList{"beta", "alpha", "Alpha", "Beta", "ALPHA"}
            << QStringList{"ALPHA", "Alpha", "alpha", "Beta", "beta"};
        // "Édith" compares as "edith" at first and so comes before "eve". The accent only puts it
        // behind the plain spelling.
        QTest::addRow("%s: accents only break ties", name)
            << locale << QStringList{"eve", QString::fromUtf8("Édith"), "edith", "Zoe"}
            << QStringList{"edith", QString::fromUtf8("Édith"), "eve", "Zoe"};
        QTest::addRow("%s: folders first", name)
            << locale
            << QStringList{"a-session", "/Zulu", "b-session", "/alpha", "/Lab 10", "/Lab 9"}
            << QStringList{"/alpha", "/Lab 9", "/Lab 10", "/Zulu", "a-session", "b-session"};
    }
}

void SessionOrderTest::sorted()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, given);
    QFETCH(QStringList, expected);
    QCOMPARE(sortedTexts(given, locale), expected);
}

void SessionOrderTest::readingOrderDoesNotMatter()
{
    // Two profiles of one name: the key decides, whatever order they were read in.
    QLocale::setDefault(QLocale(QLocale::English));
    const SessionOrder order;
    SessionOrder::Entry first{false, QStringLiteral("web"), QStringLiteral("id-1")};
    SessionOrder::Entry second{false, QStringLiteral("web"), QStringLiteral("id-2")};
    QVERIFY(order.lessThan(first, second));
    QVERIFY(!order.lessThan(second, first));
    // An entry must not be less than itself: std::sort relies on that.
    QVERIFY(!order.lessThan(first, first));
}

QTEST_GUILESS_MAIN(SessionOrderTest)
#include "tst_sessionorder.moc"
