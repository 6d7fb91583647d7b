/*
 * Checks that makeUniqueProfileId forms an id from a time in milliseconds and counts that number
 * up until the callback reports the id as free.
 */
#include "app/ProfileId.h"

#include <QSet>
#include <QTest>

class ProfileIdTest : public QObject
{
    Q_OBJECT

private slots:
    void stepsPastTakenIds_data();
    void stepsPastTakenIds();
};

void ProfileIdTest::stepsPastTakenIds_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << QStringList() << "session-1700000000000";
    QTest::newRow("same millisecond")
        << QStringList{"session-1700000000000"} << "session-1700000000001";
    // The ids ending in 000, 001 and 002 are taken, so the search must go on past the first step
    // and stop at 003.
    QTest::newRow("a run of taken ids")
        << QStringList{"session-1700000000000", "session-1700000000001", "session-1700000000002"}
        << "session-1700000000003";
    QTest::newRow("only a later one taken")
        << QStringList{"session-1700000000001"} << "session-1700000000000";
    // One id has an extra digit and the other a capital S; only an identical id blocks the wanted
    // one.
    QTest::newRow("similar ids do not count")
        << QStringList{"session-17000000000000", "Session-1700000000000"}
        << "session-1700000000000";
}

void ProfileIdTest::stepsPastTakenIds()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);
    const QSet<QString> ids(taken.cbegin(), taken.cend());
    QCOMPARE(
        makeUniqueProfileId(1700000000000, [&ids](const QString &id) { return ids.contains(id); }),
        expected);
}

QTEST_GUILESS_MAIN(ProfileIdTest)
#include "tst_profileid.moc"
