/*
 * Feeds lists of changed folder paths to applyFolderChanges and records, through its callback,
 * which moves it asks for and in what order. Changes and moves are written as text with a ">"
 * between the two paths, and a row's refused folders make the callback answer false. A second
 * table covers parentFolderPath on its own.
 */
#include "app/FolderChanges.h"

#include <QSet>
#include <QTest>

class FolderChangesTest : public QObject
{
    Q_OBJECT

private slots:
    void parentFolder_data();
    void parentFolder();
    void moves_data();
    void moves();
};

void FolderChangesTest::parentFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");

    QTest::newRow("below the root") << "User sessions/A"
                                    << "User sessions";
    QTest::newRow("nested") << "User sessions/A/B"
                            << "User sessions/A";
    // From here on the rows share one fallback: with no separator, only a leading one, or no text
    // at all, the parent is the root folder.
    QTest::newRow("no separator") << "A"
                                  << "User sessions";
    QTest::newRow("separator at the start") << "/A"
                                            << "User sessions";
    QTest::newRow("empty") << ""
                           << "User sessions";
}

void FolderChangesTest::parentFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QCOMPARE(parentFolderPath(path), parent);
}

void FolderChangesTest::moves_data()
{
    // Changes as "old>new" in the order the tree lists them; moves as "folder>new parent".
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QStringList>("expectedMoves");
    QTest::addColumn<bool>("expectedResult");

    const QString r = QStringLiteral("User sessions");
    QTest::newRow("nothing changed") << QStringList() << QStringList() << QStringList() << true;
    // The sub-folders are listed before A, yet only A may move: taking A below C already carries
    // "A/B" to "C/A/B" and "A/B/D" to "C/A/B/D".
    QTest::newRow("folder with sub-folders moves once")
        << QStringList{r + "/A/B>" + r + "/C/A/B", r + "/A/B/D>" + r + "/C/A/B/D",
                       r + "/A>" + r + "/C/A"}
        << QStringList() << QStringList{r + "/A>" + r + "/C"} << true;
    QTest::newRow("to the root") << QStringList{r + "/C/A>" + r + "/A", r + "/C/A/B>" + r + "/A/B"}
                                 << QStringList() << QStringList{r + "/C/A>" + r} << true;
    // "AB" begins with "A" but does not lie below it, so a bare prefix comparison would wrongly
    // drop its move.
    QTest::newRow("a name that only begins like a moved folder still moves")
        << QStringList{r + "/A>" + r + "/C/A", r + "/AB>" + r + "/C/AB"} << QStringList()
        << QStringList{r + "/A>" + r + "/C", r + "/AB>" + r + "/C"} << true;
    // With A refused, "A/B" has not been carried along, so it gets its own move to "C/A". That one
    // succeeds, but a single refusal is enough to make the overall result false.
    QTest::newRow("refused outer move: the inner folders are moved on their own")
        << QStringList{r + "/A>" + r + "/C/A", r + "/A/B>" + r + "/C/A/B"} << QStringList{r + "/A"}
        << QStringList{r + "/A>" + r + "/C", r + "/A/B>" + r + "/C/A"} << false;
}

void FolderChangesTest::moves()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, expectedMoves);
    QFETCH(bool, expectedResult);

    QList<FolderChange> input;
    for (const QString &change : changes) {
        const QStringList paths = change.split(QLatin1Char('>'));
        input.append({paths.at(0), paths.at(1)});
    }
    const QSet<QString> refusedFolders(refused.cbegin(), refused.cend());
    QStringList moves;
    const bool result =
        applyFolderChanges(input, [&](const QString &folder, const QString &newParent) {
            // Recorded before answering, so refused attempts appear in the expected moves too.
            moves << folder + QLatin1Char('>') + newParent;
            return !refusedFolders.contains(folder);
        });
    QCOMPARE(moves, expectedMoves);
    QCOMPARE(result, expectedResult);
}

QTEST_GUILESS_MAIN(FolderChangesTest)
#include "tst_folderchanges.moc"
