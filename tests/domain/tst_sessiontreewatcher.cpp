#include "domain/SessionTreeWatcher.h"
#include "domain/TreeWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

using domain::SessionTreeWatcher;

namespace {

// Bounded waits only; the watcher itself reports within about a second.
constexpr int kWaitMs = 10000;

using Change = std::function<void(const QString &root, const QString &outside)>;

void writeFile(const QString &path, const QByteArray &content)
{
    // mkpath() creates missing parents and succeeds on existing ones, so a caller can write
    // "/Lab/Linux/b.vmp" into an empty directory.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

void renameEntry(const QString &from, const QString &to)
{
    // On POSIX std::rename() replaces an existing target in one step, while QFile::rename()
    // refuses to. The row that moves a.tmp over a.vmp depends on this.
    QVERIFY(std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) ==
            0);
}

} // namespace

// Lets a Change travel through a QVariant, which addColumn() and QFETCH need.
Q_DECLARE_METATYPE(Change)

class TestSessionTreeWatcher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void changeIsReported_data();
    void changeIsReported();
    void largeFoldersAreWatchedToABound();
    void burstGivesFewReports();
    void steadyStreamIsReportedWhileItGoesOn();

private:
    // Held by pointer so that each row gets new directories; resetting the pointer deletes the
    // directory with its contents.
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<QTemporaryDir> outside;
};

void TestSessionTreeWatcher::init()
{
    root = std::make_unique<QTemporaryDir>();
    outside = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid() && outside->isValid());
    // A tree as the store makes it, with a folder linked to a synced directory.
    writeFile(root->path() + "/a.vmp", "a");
    writeFile(root->path() + "/Lab/Linux/b.vmp", "b");
    writeFile(outside->path() + "/Deep/s.vmp", "s");
    QVERIFY(QFile::link(outside->path(), root->path() + "/Shared"));
}

void TestSessionTreeWatcher::cleanup()
{
    root.reset();
    outside.reset();
}

void TestSessionTreeWatcher::changeIsReported_data()
{
    QTest::addColumn<Change>("first");
    QTest::addColumn<Change>("second");

    // An empty std::function tests as false, which makes changeIsReported() stop after the first
    // change.
    const Change nothing;
    QTest::newRow("file added") << Change([](const QString &r, const QString &) {
        writeFile(r + "/new.vmp", "n");
    }) << nothing;
    QTest::newRow("file changed in place, deep down")
        << Change([](const QString &r, const QString &) { writeFile(r + "/Lab/Linux/b.vmp", "B"); })
        << nothing;
    QTest::newRow("file replaced, then changed in place")
        << Change([](const QString &r, const QString &) {
               // After the rename a.vmp is a different file under the old name, so a watch tied to
               // the old file would miss the second change.
               writeFile(r + "/a.tmp", "A");
               renameEntry(r + "/a.tmp", r + "/a.vmp");
           })
        << Change([](const QString &r, const QString &) { writeFile(r + "/a.vmp", "AA"); });
    QTest::newRow("file removed") << Change([](const QString &r, const QString &) {
        QVERIFY(QFile::remove(r + "/a.vmp"));
    }) << nothing;
    QTest::newRow("file renamed into another folder")
        << Change([](const QString &r, const QString &) {
               renameEntry(r + "/a.vmp", r + "/Lab/a.vmp");
           })
        << nothing;
    QTest::newRow("folder removed") << Change([](const QString &r, const QString &) {
        QVERIFY(QDir(r + "/Lab").removeRecursively());
    }) << nothing;
    QTest::newRow("folder added, then a file in it")
        << Change([](const QString &r, const QString &) { QVERIFY(QDir(r).mkpath("New/Sub")); })
        << Change([](const QString &r, const QString &) { writeFile(r + "/New/Sub/x.vmp", "x"); });
    QTest::newRow("file changed behind the linked folder")
        << Change([](const QString &, const QString &o) { writeFile(o + "/Deep/s.vmp", "S"); })
        << Change([](const QString &, const QString &o) { writeFile(o + "/t.vmp", "t"); });
    QTest::newRow("link pointed elsewhere") << Change([](const QString &r, const QString &o) {
        QVERIFY(QDir(o).mkpath("Elsewhere"));
        // Removes only the link; the directory it points to keeps its files.
        QVERIFY(QFile::remove(r + "/Shared"));
        QVERIFY(QFile::link(o + "/Elsewhere", r + "/Shared"));
    }) << Change([](const QString &, const QString &o) { writeFile(o + "/Elsewhere/e.vmp", "e"); });
}

void TestSessionTreeWatcher::changeIsReported()
{
    QFETCH(Change, first);
    QFETCH(Change, second);
    SessionTreeWatcher watcher(root->path());
    QSignalSpy changed(&watcher, &SessionTreeWatcher::changed);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), kWaitMs);
    // The tree was written just now: the first watches report that; what counts is what follows.
    changed.clear();

    first(root->path(), outside->path());
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, kWaitMs);

    // The watcher follows the tree as it is now: what the first change made is watched too.
    if (!second)
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.watchedPaths().isEmpty(), kWaitMs);
    QTest::qWait(SessionTreeWatcher::kLongestWaitMs); // lets the first burst end
    changed.clear();
    second(root->path(), outside->path());
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, kWaitMs);
}

void TestSessionTreeWatcher::largeFoldersAreWatchedToABound()
{
    // A tree without profile files is watched two levels deep, not further.
    QVERIFY(QDir(root->path()).mkpath("Empty/One/Two/Three"));
    // A link to a large folder (say /usr) stops the walk at its bound.
    QTemporaryDir large;
    QVERIFY(large.isValid());
    for (int i = 0; i <= domain::kMaxTreeFolders / 50; ++i) {
        for (int j = 0; j < 50; ++j)
            QVERIFY(QDir(large.path()).mkpath(QStringLiteral("d%1/e%2").arg(i).arg(j)));
    }
    QVERIFY(QFile::link(large.path(), root->path() + "/Large"));

    SessionTreeWatcher watcher(root->path());
    QSignalSpy problem(&watcher, &SessionTreeWatcher::problemChanged);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), kWaitMs);
    const QStringList watched = watcher.watchedPaths();
    QVERIFY(watched.contains(root->path() + "/Lab/Linux"));
    QVERIFY(watched.contains(root->path() + "/Empty/One"));
    QVERIFY(!watched.contains(root->path() + "/Empty/One/Two"));
    QVERIFY(watched.contains(root->path() + "/Large/d0"));
    QVERIFY(!watched.contains(root->path() + "/Large/d0/e0"));
    QVERIFY2(watched.size() < 200, qPrintable(QString::number(watched.size())));
    QCOMPARE(problem.count(), 1);
    QVERIFY(watcher.problem().contains(
        QStringLiteral("more than %1 folders").arg(domain::kMaxTreeFolders)));
}

void TestSessionTreeWatcher::burstGivesFewReports()
{
    SessionTreeWatcher watcher(root->path());
    QSignalSpy changed(&watcher, &SessionTreeWatcher::changed);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), kWaitMs);
    // The tree was written just now: the first watches report that; what counts is what follows.
    changed.clear();
    // As a checkout of another branch: many files replaced at once.
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
        writeFile(root->path() + QStringLiteral("/Lab/p%1.vmp").arg(i), "p");
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, kWaitMs);
    QVERIFY(changed.count() < kFiles);
    // Folders are watched, not each of their files.
    QVERIFY(watcher.watchedPaths().contains(root->path() + QStringLiteral("/Lab")));
    QVERIFY(!watcher.watchedPaths().contains(root->path() + QStringLiteral("/Lab/p0.vmp")));
}

// A sync client that writes a file every few milliseconds, without the quiet the watcher waits
// for: the changes are reported while the stream goes on, not once it ends.
void TestSessionTreeWatcher::steadyStreamIsReportedWhileItGoesOn()
{
    SessionTreeWatcher watcher(root->path());
    QSignalSpy changed(&watcher, &SessionTreeWatcher::changed);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), kWaitMs);
    changed.clear();
    const int pauseMs = SessionTreeWatcher::kQuietMs / 5;
    // Far longer than the longest wait of a burst, bounded in count.
    const int writes = 20 * SessionTreeWatcher::kLongestWaitMs / pauseMs;
    int written = 0;
    for (; written < writes && changed.isEmpty(); ++written) {
        writeFile(root->path() + QStringLiteral("/Lab/stream.vmp"), QByteArray::number(written));
        QTest::qWait(pauseMs);
    }
    QVERIFY2(!changed.isEmpty(), qPrintable(QStringLiteral("%1 writes").arg(written)));
}

QTEST_GUILESS_MAIN(TestSessionTreeWatcher)
#include "tst_sessiontreewatcher.moc"
