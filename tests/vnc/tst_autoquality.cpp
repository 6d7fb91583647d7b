#include "vnc/AutoQuality.h"

#include <QTest>

using vnc::AutoQuality;
using Band = AutoQuality::Band;

Q_DECLARE_METATYPE(Band)

class TestAutoQuality : public QObject
{
    Q_OBJECT

private slots:
    void startFromRoundTrip_data();
    void startFromRoundTrip();
    void choiceForLink_data();
    void choiceForLink();
    void hysteresis_data();
    void hysteresis();
    void bandsStepDownInQuality();
};

namespace {

constexpr double kMbit = 1e6;
constexpr int kNoRoundTrip = -1;

std::optional<int> roundTrip(int ms)
{
    return ms == kNoRoundTrip ? std::nullopt : std::optional<int>(ms);
}

char letterOf(Band band)
{
    switch (band) {
    case Band::VerySlow:
        return 'V';
    case Band::Slow:
        return 'S';
    case Band::Medium:
        return 'M';
    case Band::Fast:
        return 'F';
    }
    return '?';
}

} // namespace

void TestAutoQuality::startFromRoundTrip_data()
{
    QTest::addColumn<int>("roundTripMs");
    QTest::addColumn<Band>("expected");
    QTest::newRow("unknown (Unix socket)") << kNoRoundTrip << Band::Fast;
    QTest::newRow("loopback") << 0 << Band::Fast;
    QTest::newRow("LAN") << 2 << Band::Fast;
    QTest::newRow("just under wide area") << AutoQuality::kWideAreaRttMs - 1 << Band::Fast;
    QTest::newRow("wide area") << AutoQuality::kWideAreaRttMs << Band::Medium;
    QTest::newRow("satellite") << 600 << Band::Medium;
}

void TestAutoQuality::startFromRoundTrip()
{
    QFETCH(int, roundTripMs);
    QFETCH(Band, expected);
    AutoQuality quality;
    quality.connected(roundTrip(roundTripMs));
    QCOMPARE(quality.band(), expected);
    QCOMPARE(quality.choice(), AutoQuality::choiceFor(expected));
}

void TestAutoQuality::choiceForLink_data()
{
    // A steady link: the same throughput measured twice, a quarter second apart.
    QTest::addColumn<int>("roundTripMs");
    QTest::addColumn<double>("mbitPerSecond");
    QTest::addColumn<int>("qualityLevel");
    QTest::addColumn<int>("compressLevel");
    QTest::newRow("loopback") << 0 << 900.0 << 7 << 2;
    QTest::newRow("gigabit LAN") << 1 << 400.0 << 7 << 2;
    QTest::newRow("20 Mbit/s, 5 ms") << 5 << 20.0 << 7 << 2;
    QTest::newRow("14 Mbit/s stays fast: within the margin") << 5 << 14.0 << 7 << 2;
    QTest::newRow("12 Mbit/s: past the margin") << 5 << 12.0 << 5 << 3;
    QTest::newRow("10 Mbit/s, 40 ms") << 40 << 10.0 << 5 << 3;
    QTest::newRow("2 Mbit/s, 100 ms") << 100 << 2.0 << 4 << 6;
    QTest::newRow("2 Mbit/s, no round trip") << kNoRoundTrip << 2.0 << 4 << 6;
    QTest::newRow("0.5 Mbit/s") << 300 << 0.5 << 2 << 9;
    QTest::newRow("wide area at 18 Mbit/s: under the margin up") << 40 << 18.0 << 5 << 3;
    QTest::newRow("wide area at 25 Mbit/s") << 40 << 25.0 << 7 << 2;
    QTest::newRow("wide area at 3.5 Mbit/s: within the margin down") << 40 << 3.5 << 5 << 3;
    QTest::newRow("wide area at 3 Mbit/s") << 40 << 3.0 << 4 << 6;
}

void TestAutoQuality::choiceForLink()
{
    QFETCH(int, roundTripMs);
    QFETCH(double, mbitPerSecond);
    QFETCH(int, qualityLevel);
    QFETCH(int, compressLevel);
    AutoQuality quality;
    quality.connected(roundTrip(roundTripMs));
    const vnc::QualityChoice before = quality.choice();
    bool changed = quality.measured(mbitPerSecond * kMbit, 0);
    changed = quality.measured(mbitPerSecond * kMbit, 250) || changed;
    QCOMPARE(quality.choice().qualityLevel, qualityLevel);
    QCOMPARE(quality.choice().compressLevel, compressLevel);
    QCOMPARE(changed, quality.choice() != before);
}

void TestAutoQuality::hysteresis_data()
{
    // Measurements of one session started on a LAN (fast), one a line: the time in ms, the
    // throughput, and the band expected after each.
    QTest::addColumn<QList<qint64>>("timesMs");
    QTest::addColumn<QList<double>>("mbitPerSecond");
    QTest::addColumn<QString>("bands");
    const qint64 hold = AutoQuality::kHoldUpMs;
    QTest::newRow("noise around the fast edge does not flap")
        << QList<qint64>{0, 250, 4000, 8000, 12000, 16000, 20000}
        << QList<double>{12, 12, 17, 19.9, 13, 19, 15} << QStringLiteral("FMMMMMM");
    QTest::newRow("noise around the slow edge does not flap")
        << QList<qint64>{0, 250, 4000, 8000, 12000, 16000}
        << QList<double>{3, 3, 4.5, 3.3, 4.9, 3.4} << QStringLiteral("FSSSSS");
    QTest::newRow("within the down margin stays, past it twice goes")
        << QList<qint64>{0, 100, 200, 300, 400} << QList<double>{12, 12, 3.3, 3.1, 3.0}
        << QStringLiteral("FMMMS");
    QTest::newRow("a single dip is no slow link")
        << QList<qint64>{0, 250, 500, 750} << QList<double>{12, 30, 2, 30}
        << QStringLiteral("FFFF");
    QTest::newRow("better waits after a change")
        << QList<qint64>{0, 100, 1000, 100 + hold - 1, 100 + hold}
        << QList<double>{12, 12, 30, 30, 30} << QStringLiteral("FMMMF");
    QTest::newRow("worse does not wait")
        << QList<qint64>{0, 100, 200, 300, 400, 500} << QList<double>{12, 12, 2, 2, 0.5, 0.5}
        << QStringLiteral("FMMSSV");
    QTest::newRow("of two measurements below, the better one counts")
        << QList<qint64>{0, 250} << QList<double>{2, 0.5} << QStringLiteral("FS");
    QTest::newRow("a link that recovers gets the band it measures, not one step")
        << QList<qint64>{0, 100, 100 + hold} << QList<double>{0.3, 0.3, 100}
        << QStringLiteral("FVF");
    QTest::newRow("a steady link changes once")
        << QList<qint64>{0, 250, 500, 750, 1000} << QList<double>{10, 10, 10, 10, 10}
        << QStringLiteral("FMMMM");
}

void TestAutoQuality::hysteresis()
{
    QFETCH(QList<qint64>, timesMs);
    QFETCH(QList<double>, mbitPerSecond);
    QFETCH(QString, bands);
    QCOMPARE(timesMs.size(), mbitPerSecond.size());
    AutoQuality quality;
    quality.connected(2);
    QString seen;
    int changes = 0;
    Band previous = quality.band();
    for (int i = 0; i < timesMs.size(); ++i) {
        const bool changed = quality.measured(mbitPerSecond.at(i) * kMbit, timesMs.at(i));
        QCOMPARE(changed, quality.band() != previous);
        changes += changed ? 1 : 0;
        previous = quality.band();
        seen.append(QLatin1Char(letterOf(quality.band())));
    }
    QCOMPARE(seen, bands);
    // Each change of band is one message to the server, no more.
    int expectedChanges = bands.isEmpty() || bands.front() == QLatin1Char('F') ? 0 : 1;
    for (int i = 1; i < bands.size(); ++i)
        expectedChanges += bands.at(i) != bands.at(i - 1) ? 1 : 0;
    QCOMPARE(changes, expectedChanges);
}

void TestAutoQuality::bandsStepDownInQuality()
{
    // A slower band never asks for a finer picture or less compression.
    const Band order[] = {Band::Fast, Band::Medium, Band::Slow, Band::VerySlow};
    for (int i = 1; i < 4; ++i) {
        const vnc::QualityChoice faster = AutoQuality::choiceFor(order[i - 1]);
        const vnc::QualityChoice slower = AutoQuality::choiceFor(order[i]);
        QVERIFY(slower.qualityLevel < faster.qualityLevel);
        QVERIFY(slower.compressLevel > faster.compressLevel);
    }
}

QTEST_GUILESS_MAIN(TestAutoQuality)
#include "tst_autoquality.moc"
