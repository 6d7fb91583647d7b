/*
 * Checks the list of recently opened sessions: its length limit, its order with the newest first,
 * and what it writes to and reads from a settings file. Entries come in through record() for
 * stored profiles, through recordUnstored() for the others, or through load(). The tests use an
 * ini file in a temporary directory, so the user's own settings are not touched. Times are passed
 * in rather than taken from the clock by the list, which makes the order predictable.
 */
#include "app/RecentSessions.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The recent list keeps its maximum however it grows: by opening profiles or from a settings file
// written by hand (or by an older version).
class TestRecentSessions : public QObject
{
    Q_OBJECT

private slots:
    void longestList_data();
    void longestList();
    void unstoredSessionsRoundTrip();
};

void TestRecentSessions::longestList_data()
{
    QTest::addColumn<bool>("fromSettings");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("kept");

    // The limit is read from the class, so the rows stay on both sides of the boundary if it
    // changes.
    const int max = RecentSessions::kMaximum;
    QTest::newRow("opened: one short of the maximum") << false << max - 1 << max - 1;
    QTest::newRow("opened: the maximum") << false << max << max;
    QTest::newRow("opened: one more than the maximum") << false << max + 1 << max;
    QTest::newRow("read: the maximum") << true << max << max;
    QTest::newRow("read: one more than the maximum") << true << max + 1 << max;
    QTest::newRow("read: far more than the maximum") << true << 3 * max << max;
}

void TestRecentSessions::longestList()
{
    QFETCH(bool, fromSettings);
    QFETCH(int, given);
    QFETCH(int, kept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings settings(dir.filePath(QStringLiteral("recent.conf")), QSettings::IniFormat);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    RecentSessions recent;
    if (fromSettings) {
        // Newest first, as saved.
        settings.beginWriteArray(QStringLiteral("RecentSessions"), given);
        // Ids fall as the index grows: with given = 3 the array holds p2, p1, p0. That is the
        // order which recording p0, p1, p2 in turn must give, so both ways share the final check.
        for (int i = 0; i < given; ++i) {
            settings.setArrayIndex(i);
            settings.setValue(QStringLiteral("id"), QStringLiteral("p%1").arg(given - 1 - i));
            settings.setValue(QStringLiteral("name"), QStringLiteral("P"));
            settings.setValue(QStringLiteral("kind"), QStringLiteral("ssh"));
            // All entries carry the same time, so it cannot decide between them; the order checked
            // below has to come from their place in the array.
            settings.setValue(QStringLiteral("openedAt"), now);
        }
        settings.endArray();
        recent.load(settings);
    } else {
        for (int i = 0; i < given; ++i) {
            domain::SessionProfile profile;
            profile.id = QStringLiteral("p%1").arg(i);
            // Each profile is opened one second after the one before, so the highest number is the
            // newest.
            recent.record(profile, now.addSecs(i));
        }
    }

    // With one more than the maximum opened, p0 is the one that falls out and the last opened is
    // at index 0.
    QCOMPARE(recent.entries().size(), kept);
    // The newest stay; the oldest go.
    for (int i = 0; i < kept; ++i)
        QCOMPARE(recent.entries().at(i).id, QStringLiteral("p%1").arg(given - 1 - i));
}

void TestRecentSessions::unstoredSessionsRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("recent.conf"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        // This list and its settings object end with the block, so the second list can know the
        // entries only through what was saved.
        RecentSessions recent;
        domain::SessionProfile stored;
        stored.id = QStringLiteral("p1");
        stored.name = QStringLiteral("stored");
        recent.record(stored, now);
        // The third argument, "box", comes back as the entry's name; the full endpoint is kept as
        // its target.
        recent.recordUnstored(RecentSessions::Origin::QuickConnect, QStringLiteral("me@box:2222"),
                              QStringLiteral("box"), domain::SessionKind::Ssh, now.addSecs(1));
        recent.recordUnstored(RecentSessions::Origin::SshConfig, QStringLiteral("web"),
                              QStringLiteral("web"), domain::SessionKind::Ssh, now.addSecs(2));
        // The same endpoint again is one entry, put first.
        recent.recordUnstored(RecentSessions::Origin::QuickConnect, QStringLiteral("me@box:2222"),
                              QStringLiteral("box"), domain::SessionKind::Ssh, now.addSecs(3));
        // An alias that happens to be a stored profile's id is another entry.
        recent.recordUnstored(RecentSessions::Origin::SshConfig, QStringLiteral("p1"),
                              QStringLiteral("p1"), domain::SessionKind::Ssh, now.addSecs(4));
        // Five calls give four entries, because the repeated quick connect moves its old entry to
        // the front instead of adding one.
        QCOMPARE(recent.entries().size(), 4);
        // No stored profile exists any more: only the stored entry goes.
        QVERIFY(recent.prune([](const QString &) { return false; }));
        QSettings settings(path, QSettings::IniFormat);
        recent.save(settings);
    }
    QSettings settings(path, QSettings::IniFormat);
    RecentSessions reread;
    reread.load(settings);
    const QList<RecentSessions::Entry> entries = reread.entries();
    // Four entries less the pruned one. Newest first means the alias "p1" at 4 seconds, the
    // endpoint at its second time of 3, then "web" at 2.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0).origin, RecentSessions::Origin::SshConfig);
    QCOMPARE(entries.at(0).target, QStringLiteral("p1"));
    QCOMPARE(entries.at(1).origin, RecentSessions::Origin::QuickConnect);
    QCOMPARE(entries.at(1).target, QStringLiteral("me@box:2222"));
    QCOMPARE(entries.at(1).name, QStringLiteral("box"));
    QCOMPARE(entries.at(2).origin, RecentSessions::Origin::SshConfig);
    QCOMPARE(entries.at(2).target, QStringLiteral("web"));
    // An unstored session has no profile id; its origin and target identify it instead.
    for (const RecentSessions::Entry &entry : entries)
        QVERIFY(entry.id.isEmpty());
}

QTEST_GUILESS_MAIN(TestRecentSessions)
#include "tst_recentsessions.moc"
