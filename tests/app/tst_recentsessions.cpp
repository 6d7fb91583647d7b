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
};

void TestRecentSessions::longestList_data()
{
    QTest::addColumn<bool>("fromSettings");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("kept");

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
        for (int i = 0; i < given; ++i) {
            settings.setArrayIndex(i);
            settings.setValue(QStringLiteral("id"), QStringLiteral("p%1").arg(given - 1 - i));
            settings.setValue(QStringLiteral("name"), QStringLiteral("P"));
            settings.setValue(QStringLiteral("kind"), QStringLiteral("ssh"));
            settings.setValue(QStringLiteral("openedAt"), now);
        }
        settings.endArray();
        recent.load(settings);
    } else {
        for (int i = 0; i < given; ++i) {
            domain::SessionProfile profile;
            profile.id = QStringLiteral("p%1").arg(i);
            recent.record(profile, now.addSecs(i));
        }
    }

    QCOMPARE(recent.entries().size(), kept);
    // The newest stay; the oldest go.
    for (int i = 0; i < kept; ++i)
        QCOMPARE(recent.entries().at(i).id, QStringLiteral("p%1").arg(given - 1 - i));
}

QTEST_GUILESS_MAIN(TestRecentSessions)
#include "tst_recentsessions.moc"
