/*
 * Runs the session store against a real directory tree and, for passwords, against the real
 * keyring through its command-line client. Before each test init points HOME at a fresh temporary
 * directory and builds a SessionRepository there; cleanup drops both again. A test changes the
 * store through its methods or writes files behind its back, then compares three views: the
 * profiles in memory, the files on disk and the keyring's entries. A file written by hand becomes
 * a listed profile once reload puts a new store in place of the old one, which also stands for a
 * restart. Slots ending in _data supply the rows for the test of the same name.
 */
#include "StoreTestSupport.h"
#include "domain/SessionPaths.h"
#include "domain/SessionRepository.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace domain;
using storetest::makeProfile;

namespace {

// What the keyring holds for a profile id, read with the keyring's own command-line client.
std::optional<QString> keyringPassword(const QString &id,
                                       const QString &schema = "app.velmora.SessionPassword")
{
    // A client that cannot start, runs longer than five seconds or exits with a non-zero code
    // gives nullopt. A successful lookup without output gives a present, empty string, so the
    // caller can tell an empty value from no entry.
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("xdg:schema"), schema,
                  QStringLiteral("profile-id"), id});
    if (!lookup.waitForFinished(5000) || lookup.exitCode() != 0)
        return std::nullopt;
    // Taken whole and not trimmed, because a password may itself hold spaces and line breaks, as
    // the one in passwordsLiveInTheKeyring does.
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

// The label of the keyring's entry for a profile id, as a keyring manager shows it.
QString keyringLabel(const QString &id)
{
    // Searches by profile id alone, without a schema, and returns the first label printed. A
    // failed search and output without a label line both give an empty string.
    QProcess search;
    search.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("search"), QStringLiteral("profile-id"), id});
    if (!search.waitForFinished(5000) || search.exitCode() != 0)
        return QString();
    const QString prefix = QStringLiteral("label = ");
    for (const QString &line : QString::fromUtf8(search.readAllStandardOutput()).split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return QString();
}

// The ids of the files lookUpFollowsEveryChange writes; a second file with "a1" gets an id of its
// own.
const QStringList kWrittenIds{"a1", "a2", "b1", "top"};

// A change to the store; returns the ids it took out of it.
using StoreChange = std::function<QStringList(SessionRepository &)>;

// An operation on the store and its result.
using StoreOperation = std::function<bool(SessionRepository &)>;

// Files written by hand, by path below the sessions root, oldest first.
using HandWrittenFiles = QList<QPair<QString, QByteArray>>;

// "id in folder" for every listed profile, sorted; a copy given a fresh id shows as "copy".
QStringList listing(const SessionRepository &repo, const QStringList &knownIds)
{
    // Sorted, so that the order in which the store lists its profiles does not matter. Both values
    // go in by a single arg call, which keeps a percent sign in an id from being taken for a
    // placeholder.
    QStringList result;
    for (const SessionProfile &p : repo.loadAll())
        result.append(
            QStringLiteral("%1 in %2").arg(knownIds.contains(p.id) ? p.id : "copy", p.folderPath));
    result.sort();
    return result;
}

} // namespace

// Test data travels through Qt's meta-type system, so the column types have to be known to it. The
// macro specialises a template of the global namespace and therefore stands outside the unnamed
// one.
Q_DECLARE_METATYPE(StoreChange)
Q_DECLARE_METATYPE(StoreOperation)
Q_DECLARE_METATYPE(HandWrittenFiles)

class TestSessionRepository : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init before and cleanup after each test function, and for a function with data
    // once per row, so no row sees the files of the row before.
    void init();
    void cleanup();

    // QTest finds these slots by reflection. One whose name ends in _data is not run as a test of
    // its own; it fills the table from which the slot without that ending reads its row.
    void emptyStore();
    void saveCreatesFoldersAndFileNamedAfterId();
    void renameRewritesInPlaceAndMoveLeavesOldDirectory();
    void upsertReportsAFailedWrite();
    void emptyIdGetsGeneratedId();
    void fileIsIndentedJsonWithoutPassword();
    void folderPathsFromDirectories();
    void reloadSkipsWhatItCannotAccept();
    void profileListedInTheFolderItsFileLiesIn();
    void deleteSession();
    void ensureFolderStaysBelowRoot_data();
    void ensureFolderStaysBelowRoot();
    void moveSessionToFolder();
    void moveSessionToFolderWritesOnlyWhatIsNotInPlace_data();
    void moveSessionToFolderWritesOnlyWhatIsNotInPlace();
    void deleteFolder();
    void deleteFolderKeepsFilesItCannotRead();
    void moveFolderRefusals_data();
    void moveFolderRefusals();
    void moveFolderMovesSubtree();
    void moveFolderCarriesWhatWasNotRewritten();
    void moveFolderMergesIntoExistingFolder();
    void stemCollisionNeverOverwrites();
    void hiddenNamesBecomeVisible();
    void duplicateIdsKeepTheirOwnFiles();
    void lookUpFollowsEveryChange_data();
    void lookUpFollowsEveryChange();
    void passwordsLiveInTheKeyring();
    void passwordInFileMovesToKeyring();
    void passwordsArriveInTheBackground();
    void oddIdsMakeSafeFileNames_data();
    void oddIdsMakeSafeFileNames();
    void leftoversOfAnInterruptedWrite_data();
    void leftoversOfAnInterruptedWrite();
    void linkedFolders_data();
    void linkedFolders();
    void linkLoopsAndTwoLinksToOneFolder();

private:
    // Asks the live store, so the path helpers and the file helpers built on them need a repo that
    // is not null. Between repo.reset() and reload() in passwordsArriveInTheBackground they cannot
    // be used.
    QString root() const { return repo->sessionsRootPath(); }
    QString filePath(const QString &relative) const { return root() + QLatin1Char('/') + relative; }
    void writeFile(const QString &relative, const QByteArray &content) const;
    QJsonObject readJson(const QString &relative) const;
    QStringList filesOnDisk() const;
    // Inode and bytes of a file: a save replaces the file, so both stay only when it was left
    // alone.
    QPair<quint64, QByteArray> fileIdentity(const QString &relative) const;
    // The new store is built, and has read the disk, before the assignment destroys the old one. A
    // pointer that findById gave out earlier is dead afterwards and has to be fetched again.
    void reload() { repo = std::make_unique<SessionRepository>(); }

    // Declared before repo: members are destroyed in reverse order, so the store goes before the
    // directory it works in.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SessionRepository> repo;
};

// A failed check in here makes QTest skip the test function, so no test runs on a half-built
// fixture.
void TestSessionRepository::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    // Has to come before the store is made, because the store finds its root below HOME, as the
    // comparison at the end shows. Set later, the store would work in whatever home the process
    // had before.
    qputenv("HOME", home->path().toUtf8());
    repo = std::make_unique<SessionRepository>();
    QCOMPARE(root(),
             QDir::cleanPath(home->path() + QStringLiteral("/.velmora/userprofile/sessions")));
}

void TestSessionRepository::cleanup()
{
    // Same order as on destruction: first the store, then the directory, which QTemporaryDir
    // removes with its content.
    repo.reset();
    home.reset();
}

// Writes behind the store's back, making missing parent directories and replacing an existing
// file. The file is closed when the function returns, so a reload right after it sees the full
// content. A failed check returns from this helper only: the test is marked as failed but runs on.
void TestSessionRepository::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString path = filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A missing file, text that is not valid JSON and a document whose top level is no object all give
// an empty object. stemCollisionNeverOverwrites uses this to see that a damaged file is still
// damaged.
QJsonObject TestSessionRepository::readJson(const QString &relative) const
{
    QFile file(filePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Lists hidden files too, so that a stray dot file would show up in a comparison. Directories are
// not listed, so an empty one has to be checked separately, and the iterator does not go into
// linked directories.
QStringList TestSessionRepository::filesOnDisk() const
{
    QStringList files;
    QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root()).relativeFilePath(it.next()));
    // Sorted by character code, which the expected lists have to follow: "-" comes before ".", so
    // "web_1-2.vmp" stands before "web_1.vmp", and "/" comes before "B", so "A/x/ax.vmp" stands
    // before "AB/ab.vmp".
    files.sort();
    return files;
}

// The bytes alone would not show a rewrite with equal content, hence the inode. A missing file
// gives zero and no bytes.
QPair<quint64, QByteArray> TestSessionRepository::fileIdentity(const QString &relative) const
{
    struct stat info = {};
    if (::stat(QFile::encodeName(filePath(relative)).constData(), &info) != 0)
        return {};
    QFile file(filePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {quint64(info.st_ino), file.readAll()};
}

void TestSessionRepository::emptyStore()
{
    // Nothing has been saved yet, so the constructor itself has to make the directory.
    QVERIFY(QFileInfo(root()).isDir());
    QVERIFY(repo->loadAll().isEmpty());
    // "User sessions" is the root as the user sees it, not a directory below it: its directory is
    // root() itself, and it is listed even when the store is empty.
    QCOMPARE(repo->loadFolderPaths(), QStringList{QStringLiteral("User sessions")});
    QVERIFY(!repo->findById(QStringLiteral("nothing")));
}

void TestSessionRepository::saveCreatesFoldersAndFileNamedAfterId()
{
    // The folder is given without the root, and the store adds it: "Lab/Linux" is listed as "User
    // sessions/Lab/Linux". The id "web server 1" turns into the file name "web_server_1.vmp", yet
    // the look-up further down still takes the id with its spaces.
    repo->upsert(makeProfile(QStringLiteral("web server 1"), QStringLiteral("Lab/Linux")));
    QCOMPARE(filesOnDisk(), QStringList{QStringLiteral("Lab/Linux/web_server_1.vmp")});
    QCOMPARE(repo->loadFolderPaths(),
             QStringList({"User sessions", "User sessions/Lab", "User sessions/Lab/Linux"}));
    const SessionProfile *saved = repo->findById(QStringLiteral("web server 1"));
    QVERIFY(saved);
    QCOMPARE(saved->folderPath, QStringLiteral("User sessions/Lab/Linux"));
}

void TestSessionRepository::renameRewritesInPlaceAndMoveLeavesOldDirectory()
{
    SessionProfile p = makeProfile(QStringLiteral("p1"), QStringLiteral("Lab/Linux"));
    repo->upsert(p);
    // The file is named after the id and not after the name, so a new name has to end up in the
    // same file instead of leaving a second one behind.
    p.name = QStringLiteral("Renamed");
    repo->upsert(p);
    QCOMPARE(filesOnDisk(), QStringList{QStringLiteral("Lab/Linux/p1.vmp")});
    QCOMPARE(readJson(QStringLiteral("Lab/Linux/p1.vmp")).value(QLatin1String("name")).toString(),
             QStringLiteral("Renamed"));
    QCOMPARE(repo->loadAll().size(), 1);

    // A changed folder in an upsert is a move: the file appears in Lab and is gone from Lab/Linux.
    // filesOnDisk lists no directories, so the emptied Lab/Linux plays no part in this comparison.
    p.folderPath = QStringLiteral("Lab");
    repo->upsert(p);
    QCOMPARE(filesOnDisk(), QStringList{QStringLiteral("Lab/p1.vmp")});
    QCOMPARE(repo->loadAll().size(), 1);
    QCOMPARE(repo->loadAll().first().folderPath, QStringLiteral("User sessions/Lab"));
}

void TestSessionRepository::upsertReportsAFailedWrite()
{
    SessionProfile p = makeProfile(QStringLiteral("p1"));
    QVERIFY(repo->upsert(p));
    // A file where the target folder's directory would have to be.
    writeFile(QStringLiteral("Blocked"), QByteArray());
    p.folderPath = QStringLiteral("Blocked");
    p.name = QStringLiteral("moved");
    // Folder and name change in one call, so the two checks that follow show that a failed save
    // takes over neither of them into memory.
    QVERIFY(!repo->upsert(p));
    QCOMPARE(repo->findById(QStringLiteral("p1"))->folderPath, QStringLiteral("User sessions"));
    QCOMPARE(repo->findById(QStringLiteral("p1"))->name, makeProfile(QStringLiteral("p1")).name);
    // The old file may only go once the new one is written. Removed earlier, the profile would be
    // lost here, since "Blocked" can never become a directory while the file is there.
    QCOMPARE(filesOnDisk(), QStringList({"Blocked", "p1.vmp"}));
}

void TestSessionRepository::emptyIdGetsGeneratedId()
{
    const SessionProfile p = makeProfile(QString());
    repo->upsert(p);
    // The generated id is not handed back through the argument. A caller who saves a profile
    // without an id has to read the new one from the store.
    QVERIFY(p.id.isEmpty());
    QCOMPARE(repo->loadAll().size(), 1);
    const QString id = repo->loadAll().first().id;
    // The part after "session-" has the length of a UUID without braces: 32 hexadecimal digits and
    // 4 dashes make 36.
    QVERIFY2(QRegularExpression(QStringLiteral("^session-[0-9a-f-]{36}$")).match(id).hasMatch(),
             qPrintable(id));
    QCOMPARE(filesOnDisk(), QStringList{id + QStringLiteral(".vmp")});
}

void TestSessionRepository::fileIsIndentedJsonWithoutPassword()
{
    SessionProfile p = makeProfile(QStringLiteral("p1"));
    p.auth.password = QStringLiteral("hunter2");
    repo->upsert(p);
    QFile file(filePath(QStringLiteral("p1.vmp")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Indented JSON starts with a brace, a line break and four spaces before the first key; the
    // compact form would have the key right after the brace.
    QVERIFY(content.startsWith("{\n    \""));
    QVERIFY(!content.contains("hunter2"));
    // The key has to be missing as well as the value, so that a file does not even tell that a
    // password exists.
    QVERIFY(!content.contains("\"password\""));
}

void TestSessionRepository::folderPathsFromDirectories()
{
    // "a" and "A" are meant as two folders, which needs a file system that tells case apart. All
    // these directories are made after the store was built and no reload follows, so the list
    // cannot rest on what the store read at its start.
    QDir().mkpath(filePath(QStringLiteral("a")));
    QDir().mkpath(filePath(QStringLiteral("A/B")));
    QDir().mkpath(filePath(QStringLiteral("A B")));
    QDir().mkpath(filePath(QStringLiteral("odd:name")));
    QDir().mkpath(filePath(QStringLiteral(".hidden/inner")));
    // A profile naming a folder that has no directory adds no folder.
    repo->upsert(makeProfile(QStringLiteral("p"), QStringLiteral("A")));
    writeFile(QStringLiteral("A/q.vmp"), R"({"id": "q", "name": "Q", "folderPath": "Ghost"})");

    // The order is by character code: a space comes before "/", so "A B" stands before "A/B", and
    // capitals come before small letters. "odd:name" is listed under its cleaned form "odd_name",
    // and the hidden directory is left out with everything below it.
    QCOMPARE(repo->loadFolderPaths(),
             QStringList({"User sessions", "User sessions/A", "User sessions/A B",
                          "User sessions/A/B", "User sessions/a", "User sessions/odd_name"}));
}

void TestSessionRepository::reloadSkipsWhatItCannotAccept()
{
    // Apart from "good" and "deep", each entry is refused for a reason of its own: cut-off JSON,
    // an array at the top level, a name of blanks only, a missing id, another extension, a hidden
    // directory. "good" shows that a file without a folderPath is accepted.
    const QList<QPair<QString, QByteArray>> files = {
        {QStringLiteral("good.vmp"), R"({"id": "good", "name": "Good"})"},
        {QStringLiteral("broken.vmp"), R"({"id": "broken", "name": )"},
        {QStringLiteral("array.vmp"), R"([{"id": "array", "name": "Array"}])"},
        {QStringLiteral("blank.vmp"), R"({"id": "blank", "name": "   "})"},
        {QStringLiteral("noid.vmp"), R"({"name": "No id"})"},
        {QStringLiteral("other.json"), R"({"id": "other", "name": "Other"})"},
        {QStringLiteral(".hidden/inner.vmp"), R"({"id": "inner", "name": "Inner"})"},
        {QStringLiteral("Lab/deep.vmp"), R"({"id": "deep", "name": "Deep", "folderPath": "Lab"})"},
    };
    for (const auto &[name, content] : files)
        writeFile(name, content);
    const QStringList before = filesOnDisk();

    reload();
    QStringList ids;
    for (const SessionProfile &p : repo->loadAll())
        ids.append(p.id);
    ids.sort();
    QCOMPARE(ids, QStringList({"deep", "good"}));
    QCOMPARE(filesOnDisk(), before); // skipped files stay on disk untouched
}

void TestSessionRepository::profileListedInTheFolderItsFileLiesIn()
{
    // The file names Y but lies in X. The directory wins, so what the tree shows always agrees
    // with where the file is.
    writeFile(QStringLiteral("X/p.vmp"), R"({"id": "p", "name": "P", "folderPath": "Y"})");
    reload();
    QCOMPARE(repo->findById(QStringLiteral("p"))->folderPath, QStringLiteral("User sessions/X"));
    // Saved unchanged, it is left alone; edited, it stays and names its folder.
    const auto before = fileIdentity(QStringLiteral("X/p.vmp"));
    // The profile passed equals the one in memory, so nothing is to be saved. The text on disk
    // still names Y, and that difference alone must not cause a write.
    QVERIFY(repo->upsert(*repo->findById(QStringLiteral("p"))));
    QCOMPARE(fileIdentity(QStringLiteral("X/p.vmp")), before);
    SessionProfile edited = *repo->findById(QStringLiteral("p"));
    edited.name = QStringLiteral("Edited");
    QVERIFY(repo->upsert(edited));
    QCOMPARE(filesOnDisk(), QStringList{QStringLiteral("X/p.vmp")});
    // Only a save for another reason brings the text in line, and it writes the folder in full,
    // with the root in front.
    QCOMPARE(readJson(QStringLiteral("X/p.vmp")).value(QLatin1String("folderPath")).toString(),
             QStringLiteral("User sessions/X"));
}

void TestSessionRepository::deleteSession()
{
    // An id the store does not know gives false, and so does deleting the same profile a second
    // time further down.
    QVERIFY(!repo->deleteSession(QStringLiteral("unknown")));

    repo->upsert(makeProfile(QStringLiteral("a")));
    repo->upsert(makeProfile(QStringLiteral("b")));
    QVERIFY(repo->deleteSession(QStringLiteral("a")));
    QCOMPARE(filesOnDisk(), QStringList{QStringLiteral("b.vmp")});
    QVERIFY(!repo->findById(QStringLiteral("a")));
    QVERIFY(!repo->deleteSession(QStringLiteral("a")));

    // A file deleted by hand counts as deleted.
    QVERIFY(QFile::remove(filePath(QStringLiteral("b.vmp"))));
    // What counts is that the profile is gone afterwards. The missing file is no failure, and the
    // entry leaves the list as well.
    QVERIFY(repo->deleteSession(QStringLiteral("b")));
    QVERIFY(repo->loadAll().isEmpty());
}

void TestSessionRepository::ensureFolderStaysBelowRoot_data()
{
    QTest::addColumn<QString>("folder");
    // The directory expected for the folder, relative to the root; empty stands for the root
    // itself.
    QTest::addColumn<QString>("directory");
    QTest::newRow("root") << "User sessions"
                          << "";
    QTest::newRow("nested") << "Lab/Linux"
                            << "Lab/Linux";
    // Parent segments are dropped rather than followed, so "../../../tmp" becomes "tmp" below the
    // root. In the same way the leading slash of "/etc" does not lead to the system directory.
    QTest::newRow("parent segments") << "../../../tmp"
                                     << "tmp";
    QTest::newRow("absolute-looking") << "/etc"
                                      << "etc";
}

void TestSessionRepository::ensureFolderStaysBelowRoot()
{
    QFETCH(QString, folder);
    QFETCH(QString, directory);
    QVERIFY(repo->ensureFolder(folder));
    QVERIFY(repo->ensureFolder(folder)); // existing is fine
    QVERIFY(QFileInfo(directory.isEmpty() ? root() : filePath(directory)).isDir());
}

void TestSessionRepository::moveSessionToFolder()
{
    QVERIFY(!repo->moveSessionToFolder(QStringLiteral("unknown"), QStringLiteral("A")));
    repo->upsert(makeProfile(QStringLiteral("p"), QStringLiteral("A")));
    // B/C does not exist yet, so the move has to make both directories on the way.
    QVERIFY(repo->moveSessionToFolder(QStringLiteral("p"), QStringLiteral("B/C")));
    QCOMPARE(repo->findById(QStringLiteral("p"))->folderPath, QStringLiteral("User sessions/B/C"));
    QCOMPARE(filesOnDisk(), QStringList{QStringLiteral("B/C/p.vmp")});
}

void TestSessionRepository::moveSessionToFolderWritesOnlyWhatIsNotInPlace_data()
{
    QTest::addColumn<QString>("file");    // written by hand, for profile "p"
    QTest::addColumn<QString>("folder");  // its "folderPath"
    QTest::addColumn<bool>("removeFile"); // deleted after the store has read it
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expectedFolder");
    QTest::addColumn<QString>("expectedFile");
    // Whether the move has to put a file in place. Where this is false, inode and bytes must be
    // the same afterwards, so even a rewrite with equal content would fail the row.
    QTest::addColumn<bool>("written");

    const QString a = QStringLiteral("User sessions/A");
    QTest::newRow("another folder") << "A/p.vmp" << a << false << "B"
                                    << "User sessions/B"
                                    << "B/p.vmp" << true;
    // The target is compared after being brought into normal form: in the following row "//A/"
    // stands for the same folder as "User sessions/A", and further down an empty target stands for
    // the root.
    QTest::newRow("its own folder") << "A/p.vmp" << a << false << a << a << "A/p.vmp" << false;
    QTest::newRow("its own folder, not in normal form")
        << "A/p.vmp" << a << false << "//A/" << a << "A/p.vmp" << false;
    QTest::newRow("the root") << "p.vmp"
                              << "User sessions" << false << ""
                              << "User sessions"
                              << "p.vmp" << false;
    // Read as User sessions/A; a save would change only the file's text.
    QTest::newRow("file names its folder without the root")
        << "A/p.vmp"
        << "A" << false << a << a << "A/p.vmp" << false;
    // Read in the folder it lies in, whatever it names: a move is one rename.
    QTest::newRow("file in another folder's directory")
        << "X/p.vmp"
        << "A" << false << a << a << "A/p.vmp" << true;
    // A file keeps the name a person gave it.
    QTest::newRow("file not named after the id")
        << "A/other.vmp"
        << "A" << false << a << a << "A/other.vmp" << false;
    // The profile is still in memory in the right folder, but its file is gone. Comparing folders
    // alone would find nothing to do, so the move also has to see that the file is missing and
    // write it again.
    QTest::newRow("file gone") << "A/p.vmp"
                               << "A" << true << a << a << "A/p.vmp" << true;
}

void TestSessionRepository::moveSessionToFolderWritesOnlyWhatIsNotInPlace()
{
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(bool, removeFile);
    QFETCH(QString, target);
    QFETCH(QString, expectedFolder);
    QFETCH(QString, expectedFile);
    QFETCH(bool, written);

    writeFile(
        file,
        QStringLiteral(R"({"id": "p", "name": "P", "folderPath": "%1"})").arg(folder).toUtf8());
    reload();
    QVERIFY(repo->findById(QStringLiteral("p")));
    // Removed only after the reload, so that the store still believes the file to be there.
    if (removeFile)
        QVERIFY(QFile::remove(filePath(file)));
    // Taken before the move. For the row whose file was removed this is the empty pair, which does
    // no harm because that row expects a write and does not look at it.
    const auto before = fileIdentity(file);

    QVERIFY(repo->moveSessionToFolder(QStringLiteral("p"), target));
    QCOMPARE(repo->findById(QStringLiteral("p"))->folderPath, expectedFolder);
    QCOMPARE(filesOnDisk(), QStringList{expectedFile});
    // The file may name its folder with or without the root, so the path from the file is
    // normalised before it is compared with the full one.
    if (written)
        QCOMPARE(normalizeFolderPath(
                     readJson(expectedFile).value(QLatin1String("folderPath")).toString()),
                 expectedFolder);
    else
        QCOMPARE(fileIdentity(expectedFile), before);

    // A fresh store has to reach the same folder from the disk alone, which shows that memory and
    // disk did not drift apart in the move.
    reload();
    QCOMPARE(repo->findById(QStringLiteral("p"))->folderPath, expectedFolder);
}

void TestSessionRepository::deleteFolder()
{
    // The root cannot be deleted, and an empty path means the root, so both are refused.
    QVERIFY(!repo->deleteFolder(QStringLiteral("User sessions")));
    QVERIFY(!repo->deleteFolder(QString()));

    repo->upsert(makeProfile(QStringLiteral("top")));
    repo->upsert(makeProfile(QStringLiteral("a"), QStringLiteral("A")));
    repo->upsert(makeProfile(QStringLiteral("ax"), QStringLiteral("A/x")));
    // "User sessions/AB" begins with the text "User sessions/A". The folder survives only if paths
    // are matched by whole segments and not by a plain prefix.
    repo->upsert(makeProfile(QStringLiteral("ab"), QStringLiteral("AB")));
    QVERIFY(repo->ensureFolder(QStringLiteral("A/empty")));

    QVERIFY(repo->deleteFolder(QStringLiteral("A")));
    QCOMPARE(filesOnDisk(), QStringList({"AB/ab.vmp", "top.vmp"}));
    // The empty subfolder A/empty holds no profile, so deleting profiles one by one would leave it
    // behind. Its absence here shows that the directories go too.
    QCOMPARE(repo->loadFolderPaths(), QStringList({"User sessions", "User sessions/AB"}));
    QCOMPARE(repo->loadAll().size(), 2);
    // As with a session file removed by hand, a folder that is not there counts as deleted.
    QVERIFY(repo->deleteFolder(QStringLiteral("Never existed")));
}

void TestSessionRepository::deleteFolderKeepsFilesItCannotRead()
{
    writeFile(QStringLiteral("A/p.vmp"), R"({"id": "p", "name": "P", "folderPath": "A"})");
    writeFile(QStringLiteral("A/damaged.vmp"), "{ not json");
    writeFile(QStringLiteral("A/sub/foreign.vmp"),
              R"({"id": "f", "name": "F", "folderPath": "B"})");
    writeFile(QStringLiteral("A/gone/q.vmp"),
              R"({"id": "q", "name": "Q", "folderPath": "A/gone"})");
    reload();

    // The profile that names another folder lies in this one, where the tree shows it.
    QVERIFY(!repo->deleteFolder(QStringLiteral("A")));
    QCOMPARE(filesOnDisk(), QStringList({"A/damaged.vmp"}));
    QVERIFY(!repo->findById(QStringLiteral("p")));
    QVERIFY(!repo->findById(QStringLiteral("f")));
    QVERIFY(!QFileInfo::exists(filePath(QStringLiteral("A/gone"))));
}

void TestSessionRepository::moveFolderRefusals_data()
{
    QTest::addColumn<QString>("source");
    // The new parent and not the new path: moving "A" to "C" gives "C/A".
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("result");
    QTest::newRow("root as source") << "User sessions"
                                    << "A" << false;
    QTest::newRow("into itself") << "A"
                                 << "A" << false;
    QTest::newRow("into its subtree") << "A"
                                      << "A/B" << false;
    // The parent of A/B is A already. The wish is fulfilled, so the result is true although
    // nothing changes.
    QTest::newRow("already there") << "A/B"
                                   << "A" << true;
}

void TestSessionRepository::moveFolderRefusals()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, result);
    // One profile in A/B serves all rows: it lies below each source, so a move that should not
    // have happened would show in its file and in its folder.
    repo->upsert(makeProfile(QStringLiteral("b"), QStringLiteral("A/B")));
    const QStringList before = filesOnDisk();
    QCOMPARE(repo->moveFolder(source, target), result);
    QCOMPARE(filesOnDisk(), before);
    QCOMPARE(repo->findById(QStringLiteral("b"))->folderPath, QStringLiteral("User sessions/A/B"));
}

void TestSessionRepository::moveFolderMovesSubtree()
{
    repo->upsert(makeProfile(QStringLiteral("a"), QStringLiteral("A")));
    repo->upsert(makeProfile(QStringLiteral("ax"), QStringLiteral("A/x")));
    repo->upsert(makeProfile(QStringLiteral("ab"), QStringLiteral("AB")));
    QVERIFY(repo->ensureFolder(QStringLiteral("C")));

    // The last segment of the source is kept and hung below the target, and the subtree follows: A
    // becomes C/A and A/x becomes C/A/x. AB only shares the first letter and stays.
    QVERIFY(repo->moveFolder(QStringLiteral("A"), QStringLiteral("C")));
    QCOMPARE(repo->findById(QStringLiteral("a"))->folderPath, QStringLiteral("User sessions/C/A"));
    QCOMPARE(repo->findById(QStringLiteral("ax"))->folderPath,
             QStringLiteral("User sessions/C/A/x"));
    QCOMPARE(repo->findById(QStringLiteral("ab"))->folderPath, QStringLiteral("User sessions/AB"));
    QCOMPARE(filesOnDisk(), QStringList({"AB/ab.vmp", "C/A/a.vmp", "C/A/x/ax.vmp"}));
    // The full list also shows that the old directories A and A/x are gone and do not stay behind
    // as empty folders.
    QCOMPARE(repo->loadFolderPaths(),
             QStringList({"User sessions", "User sessions/AB", "User sessions/C",
                          "User sessions/C/A", "User sessions/C/A/x"}));

    // And back to the root.
    QVERIFY(repo->moveFolder(QStringLiteral("C/A"), QStringLiteral("User sessions")));
    QCOMPARE(filesOnDisk(), QStringList({"A/a.vmp", "A/x/ax.vmp", "AB/ab.vmp"}));
}

void TestSessionRepository::moveFolderCarriesWhatWasNotRewritten()
{
    writeFile(QStringLiteral("A/p.vmp"), R"({"id": "p", "name": "P", "folderPath": "A"})");
    writeFile(QStringLiteral("A/damaged.vmp"), "{ not json");
    writeFile(QStringLiteral("A/notes.txt"), "keep me");
    writeFile(QStringLiteral("A/sub/foreign.vmp"),
              R"({"id": "f", "name": "F", "folderPath": "B"})");
    QDir().mkpath(filePath(QStringLiteral("A/empty/deeper")));
    // This is no collision: the damaged file from A lands in C/A, one level below this one, so
    // both keep their names.
    writeFile(QStringLiteral("C/damaged.vmp"), "{ another damaged file");
    reload();

    // The store cannot parse the damaged file and the notes, and the empty directories hold no
    // profile at all. The move still has to take them along, or removing A would lose them.
    QVERIFY(repo->moveFolder(QStringLiteral("A"), QStringLiteral("C")));
    QCOMPARE(filesOnDisk(), QStringList({"C/A/damaged.vmp", "C/A/notes.txt", "C/A/p.vmp",
                                         "C/A/sub/foreign.vmp", "C/damaged.vmp"}));
    QVERIFY(QFileInfo(filePath(QStringLiteral("C/A/empty/deeper"))).isDir());
    QVERIFY(!QFileInfo::exists(filePath(QStringLiteral("A"))));

    // A profile that names another folder moves with the one it lies in.
    QCOMPARE(repo->findById(QStringLiteral("f"))->folderPath,
             QStringLiteral("User sessions/C/A/sub"));
    // Checks that the store knows the file's new place. Since a missing file counts as deleted, a
    // stale path would also give true here, so the check that follows looks at the file itself.
    QVERIFY(repo->deleteSession(QStringLiteral("f")));
    QVERIFY(!QFileInfo::exists(filePath(QStringLiteral("C/A/sub/foreign.vmp"))));
}

void TestSessionRepository::moveFolderMergesIntoExistingFolder()
{
    repo->upsert(makeProfile(QStringLiteral("one"), QStringLiteral("A")));
    repo->upsert(makeProfile(QStringLiteral("two"), QStringLiteral("C/A")));
    writeFile(QStringLiteral("A/notes.txt"), "from A");
    writeFile(QStringLiteral("C/A/notes.txt"), "from C/A");
    reload();

    // C/A exists already, so the two folders are merged file by file. The profiles have different
    // names and simply lie side by side; of the two notes.txt one gets the name notes-2.txt, and
    // neither is lost.
    QVERIFY(repo->moveFolder(QStringLiteral("A"), QStringLiteral("C")));
    QCOMPARE(filesOnDisk(),
             QStringList({"C/A/notes-2.txt", "C/A/notes.txt", "C/A/one.vmp", "C/A/two.vmp"}));
}

void TestSessionRepository::stemCollisionNeverOverwrites()
{
    // Both ids lead to the stem "web_1", because a space becomes an underscore. The first one
    // saved gets web_1.vmp, the second web_1-2.vmp.
    SessionProfile spaced = makeProfile(QStringLiteral("web 1"));
    SessionProfile underscored = makeProfile(QStringLiteral("web_1"));
    repo->upsert(spaced);
    repo->upsert(underscored);
    QCOMPARE(filesOnDisk(), QStringList({"web_1-2.vmp", "web_1.vmp"}));

    // Later saves of each keep to their own file.
    spaced.name = QStringLiteral("Spaced again");
    underscored.name = QStringLiteral("Underscored again");
    // Saved in the opposite order on purpose. A file name worked out anew from the id on each save
    // could swap the two files, so the store has to remember which file belongs to which profile.
    repo->upsert(underscored);
    repo->upsert(spaced);
    QCOMPARE(filesOnDisk(), QStringList({"web_1-2.vmp", "web_1.vmp"}));
    QCOMPARE(readJson(QStringLiteral("web_1.vmp")).value(QLatin1String("id")).toString(),
             QStringLiteral("web 1"));
    QCOMPARE(readJson(QStringLiteral("web_1-2.vmp")).value(QLatin1String("id")).toString(),
             QStringLiteral("web_1"));

    // Also after a restart, and a file the reload skipped is never written over.
    writeFile(QStringLiteral("Lab/web_1.vmp"), "{ damaged");
    reload();
    QCOMPARE(repo->loadAll().size(), 2);
    repo->upsert(*repo->findById(QStringLiteral("web_1")));
    QCOMPARE(filesOnDisk(), QStringList({"Lab/web_1.vmp", "web_1-2.vmp", "web_1.vmp"}));
    SessionProfile moved = *repo->findById(QStringLiteral("web 1"));
    moved.folderPath = QStringLiteral("Lab");
    // The damaged Lab/web_1.vmp is not among the listed profiles, so a free name can only be found
    // by looking at the disk. The moved profile takes web_1-2.vmp in Lab, while the file of that
    // name in the root belongs to the other id and stays.
    repo->upsert(moved);
    QCOMPARE(filesOnDisk(), QStringList({"Lab/web_1-2.vmp", "Lab/web_1.vmp", "web_1-2.vmp"}));
    QCOMPARE(readJson(QStringLiteral("Lab/web_1.vmp")), QJsonObject());
}

void TestSessionRepository::hiddenNamesBecomeVisible()
{
    // A leading dot is preceded by an underscore, in folders and file names alike. Left as it is,
    // ".config" would be a hidden directory, and the reload skips those, so the profile would be
    // gone after a restart.
    repo->upsert(makeProfile(QStringLiteral(".secret"), QStringLiteral(".config/.local")));
    QCOMPARE(filesOnDisk(), QStringList{QStringLiteral("_.config/_.local/_.secret.vmp")});
    reload();
    QCOMPARE(repo->loadAll().size(), 1);
    QCOMPARE(repo->loadAll().first().folderPath, QStringLiteral("User sessions/_.config/_.local"));
    QVERIFY(repo->loadFolderPaths().contains(QStringLiteral("User sessions/_.config/_.local")));
}

void TestSessionRepository::duplicateIdsKeepTheirOwnFiles()
{
    writeFile(QStringLiteral("A/copy.vmp"), R"({"id": "dup", "name": "First", "folderPath": "A"})");
    writeFile(QStringLiteral("B/copy.vmp"),
              R"({"id": "dup", "name": "Second", "folderPath": "B"})");
    reload();
    QCOMPARE(repo->loadAll().size(), 2);
    // Copies, because the saves and the deletion below change the store's own list. The reload
    // gave one of the two a fresh id, as an id has to be unique in memory.
    const SessionProfile first = repo->loadAll().at(0);
    const SessionProfile second = repo->loadAll().at(1);
    QVERIFY(first.id != second.id);

    // Saving one never removes the other's file...
    repo->upsert(first);
    repo->upsert(second);
    QCOMPARE(repo->loadAll().size(), 2);
    QCOMPARE(filesOnDisk().size(), 2);

    // ...and deleting one folder leaves the other profile alone.
    const QString inB = first.folderPath.endsWith(QLatin1String("/B")) ? first.id : second.id;
    QVERIFY(repo->deleteFolder(QStringLiteral("B")));
    QCOMPARE(repo->loadAll().size(), 1);
    QVERIFY(!repo->findById(inB));
    QCOMPARE(filesOnDisk().size(), 1);
    QVERIFY(filesOnDisk().first().startsWith(QLatin1String("A/")));
}

void TestSessionRepository::lookUpFollowsEveryChange_data()
{
    QTest::addColumn<StoreChange>("change");

    // Changes nothing, so that the row tests the look-up as the reload itself has built it,
    // including the fresh id for the copied file.
    const auto none = [](SessionRepository &) {
        return QStringList();
    };
    QTest::newRow("reload with a copied file") << StoreChange(none);
    QTest::newRow("insert") << StoreChange([](SessionRepository &r) {
        r.upsert(makeProfile(QStringLiteral("new"), QStringLiteral("B")));
        return QStringList();
    });
    // Name and folder change together: the entry is replaced in the list and its file moves as
    // well.
    QTest::newRow("replace") << StoreChange([](SessionRepository &r) {
        SessionProfile p = *r.findById(QStringLiteral("a2"));
        p.name = QStringLiteral("Renamed");
        p.folderPath = QStringLiteral("C");
        r.upsert(p);
        return QStringList();
    });
    // Deleting the first profile moves up the ones behind it. A look-up that kept old positions
    // would now find the neighbour. The id is copied first, because the profile it belongs to
    // disappears.
    QTest::newRow("delete the first") << StoreChange([](SessionRepository &r) {
        const QString first = r.loadAll().first().id;
        r.deleteSession(first);
        return QStringList{first};
    });
    QTest::newRow("delete the copy") << StoreChange([](SessionRepository &r) {
        for (const SessionProfile &p : r.loadAll()) {
            if (!kWrittenIds.contains(p.id)) {
                // The id is copied and the loop left right after the deletion, since deleting
                // changes the list the loop runs over.
                const QString copy = p.id;
                r.deleteSession(copy);
                return QStringList{copy};
            }
        }
        return QStringList();
    });
    QTest::newRow("delete a folder") << StoreChange([](SessionRepository &r) {
        // Collected before the deletion, because afterwards the store can no longer tell who was
        // in A. Whether "a1" or the copy with the fresh id lies there does not matter this way.
        QStringList inA;
        for (const SessionProfile &p : r.loadAll()) {
            if (p.folderPath == QLatin1String("User sessions/A"))
                inA.append(p.id);
        }
        r.deleteFolder(QStringLiteral("A"));
        return inA;
    });
    QTest::newRow("move a folder") << StoreChange([](SessionRepository &r) {
        r.moveFolder(QStringLiteral("A"), QStringLiteral("B"));
        return QStringList();
    });
    QTest::newRow("move a session") << StoreChange([](SessionRepository &r) {
        r.moveSessionToFolder(QStringLiteral("top"), QStringLiteral("A"));
        return QStringList();
    });
    // Reads the disk again within the same object, whereas reload() builds a new one, so an old
    // look-up table could survive here.
    QTest::newRow("reload in place") << StoreChange([](SessionRepository &r) {
        r.reloadFromDisk();
        return QStringList();
    });
}

void TestSessionRepository::lookUpFollowsEveryChange()
{
    QFETCH(StoreChange, change);
    writeFile(QStringLiteral("A/a1.vmp"), R"({"id": "a1", "name": "A1", "folderPath": "A"})");
    writeFile(QStringLiteral("A/a2.vmp"), R"({"id": "a2", "name": "A2", "folderPath": "A"})");
    writeFile(QStringLiteral("B/b1.vmp"), R"({"id": "b1", "name": "B1", "folderPath": "B"})");
    writeFile(QStringLiteral("B/copy.vmp"), R"({"id": "a1", "name": "Copy", "folderPath": "B"})");
    writeFile(QStringLiteral("top.vmp"), R"({"id": "top", "name": "Top"})");
    // "a1" occurs twice among the files, so five profiles are expected but only four written ids;
    // the fifth profile has a fresh id.
    reload();
    QCOMPARE(repo->loadAll().size(), 5);

    const QStringList gone = change(*repo);
    QSet<QString> ids;
    for (const SessionProfile &p : repo->loadAll()) {
        // Compares addresses: the look-up has to return the very element of the list, not an equal
        // profile elsewhere.
        QCOMPARE(repo->findById(p.id), &p);
        ids.insert(p.id);
    }
    // A set holds a repeated id once, so equal sizes mean that the ids are unique.
    QCOMPARE(ids.size(), repo->loadAll().size());
    // An id that was taken out must not be found, and the other written ones must still lead to a
    // profile with that id. The fresh id is covered by the loop above as long as it is listed.
    for (const QString &id : kWrittenIds + gone) {
        const SessionProfile *found = repo->findById(id);
        QVERIFY2(gone.contains(id) ? !found : found && found->id == id, qPrintable(id));
    }
}

void TestSessionRepository::passwordsLiveInTheKeyring()
{
    SessionProfile p = makeProfile(QStringLiteral("keyring-1"));
    // Holds a space, a line break and a character outside ASCII, so any trimming, splitting into
    // lines or wrong encoding on the way would show.
    p.auth.password = QStringLiteral("pa ss\nword é");
    repo->upsert(p);
    // Asked at once, without waitForKeyring: with this way of constructing the store, the entry
    // has to be there when upsert returns.
    QCOMPARE(keyringPassword(p.id), p.auth.password);
    QCOMPARE(keyringLabel(p.id),
             QStringLiteral("Velmora session password: %1 (%2)").arg(p.name, p.id));

    reload();
    QCOMPARE(repo->findById(p.id)->auth.password, p.auth.password);

    // A rename with the same password renames the entry too.
    p.name = QStringLiteral("Renamed");
    // The label holds the profile's name. Skipping the keyring because the password is the same
    // would leave the old name in it.
    QVERIFY(repo->upsert(p));
    QCOMPARE(keyringLabel(p.id),
             QStringLiteral("Velmora session password: Renamed (%1)").arg(p.id));
    QCOMPARE(keyringPassword(p.id), p.auth.password);

    // A present empty password is an entry with an empty value.
    p.auth.password = QString();
    repo->upsert(p);
    reload();
    QVERIFY(repo->findById(p.id)->auth.password.has_value());
    // The password is an optional with two different empty cases, and both have to survive a
    // restart: present but empty, checked here, and absent, checked next.
    QCOMPARE(*repo->findById(p.id)->auth.password, QString());

    // Absent removes the entry.
    p.auth.password.reset();
    repo->upsert(p);
    QCOMPARE(keyringPassword(p.id), std::nullopt);
    reload();
    QVERIFY(!repo->findById(p.id)->auth.password);

    // Deleting the profile removes its entry.
    p.auth.password = QStringLiteral("again");
    repo->upsert(p);
    QCOMPARE(keyringPassword(p.id), std::optional<QString>(QStringLiteral("again")));
    QVERIFY(repo->deleteSession(p.id));
    QCOMPARE(keyringPassword(p.id), std::nullopt);
}

void TestSessionRepository::passwordInFileMovesToKeyring()
{
    writeFile(QStringLiteral("legacy.vmp"),
              R"({"id": "keyring-legacy", "name": "Legacy", "auth": {"password": "from-file"}})");
    reload();
    SessionProfile p = *repo->findById(QStringLiteral("keyring-legacy"));
    QCOMPARE(p.auth.password, std::optional<QString>(QStringLiteral("from-file")));

    // Reading alone has given the profile its password. The save is the step that writes it to the
    // keyring and leaves the key out of the file.
    repo->upsert(p);
    QVERIFY(!readJson(QStringLiteral("legacy.vmp"))
                 .value(QLatin1String("auth"))
                 .toObject()
                 .contains(QLatin1String("password")));
    // The file keeps its own name although the id is "keyring-legacy": a save goes back to the
    // file the profile was read from.
    QCOMPARE(filesOnDisk(), QStringList{QStringLiteral("legacy.vmp")});
    QCOMPARE(keyringPassword(p.id), std::optional<QString>(QStringLiteral("from-file")));
    // cleanup only drops the store and the temporary home, so the entry is removed from the
    // keyring through the store.
    QVERIFY(repo->deleteSession(p.id));
}

void TestSessionRepository::passwordsArriveInTheBackground()
{
    SessionProfile kept = makeProfile(QStringLiteral("keyring-kept"), QStringLiteral("A"));
    kept.auth.password = QStringLiteral("kept");
    kept.tunnel.jumpPassword = QStringLiteral("jump");
    QVERIFY(repo->upsert(kept));
    // The first store has to be gone before the second one opens, so that just one works on the
    // directory and the keyring.
    repo.reset();

    SessionRepository background(SessionRepository::PasswordLoading::InBackground);
    QSignalSpy arrived(&background, &SessionRepository::passwordsArrived);
    // Listed at once, its password not known yet; a move meanwhile keeps it in the keyring.
    QVERIFY(!background.passwordsKnown());
    // Absent means "not known yet" here. In passwordsLiveInTheKeyring saving an absent password
    // removes the entry; while the keyring is still being read, the move must not do so, or the
    // password would be lost.
    QVERIFY(!background.findById(kept.id)->auth.password);
    QVERIFY(background.moveSessionToFolder(kept.id, QStringLiteral("B")));
    // A profile saved with a new password while the keyring is read keeps the new one.
    SessionProfile changed = makeProfile(QStringLiteral("keyring-changed"), QStringLiteral("A"));
    changed.auth.password = QStringLiteral("new");
    QVERIFY(background.upsert(changed));

    // Runs the event loop for ten seconds at most. Only a signal that comes during the wait ends
    // it with true.
    QVERIFY(arrived.wait(10000));
    QVERIFY(background.passwordsKnown());
    QCOMPARE(background.findById(kept.id)->auth.password, kept.auth.password);
    // The jump password comes back by the same way but has an entry of its own under another
    // schema, which is why keyringPassword takes the schema as an argument.
    QCOMPARE(background.findById(kept.id)->tunnel.jumpPassword, kept.tunnel.jumpPassword);
    QCOMPARE(background.findById(kept.id)->folderPath, QStringLiteral("User sessions/B"));
    QCOMPARE(background.findById(changed.id)->auth.password, changed.auth.password);
    // This store may still have keyring work in hand when a call returns. Without waiting, the
    // separate client process could read the state before it.
    background.waitForKeyring();
    QCOMPARE(keyringPassword(kept.id), kept.auth.password);
    QCOMPARE(keyringPassword(kept.id, "app.velmora.JumpHostPassword"), kept.tunnel.jumpPassword);
    QCOMPARE(keyringPassword(changed.id), changed.auth.password);
    QVERIFY(background.deleteSession(kept.id));
    QVERIFY(background.deleteSession(changed.id));
    background.waitForKeyring();
    QCOMPARE(keyringPassword(kept.id), std::nullopt);
    // repo has been null since the first store was dropped; this leaves the fixture with a working
    // store again.
    reload();
}

void TestSessionRepository::oddIdsMakeSafeFileNames_data()
{
    QTest::addColumn<QString>("id");
    // Joined on as a character, because a C string literal would end at the NUL and the id would
    // lose it.
    const QChar nul(0);
    QTest::newRow("NUL at the end") << QStringLiteral("srv") + nul;
    QTest::newRow("NUL inside") << QStringLiteral("a") + nul + QStringLiteral("b");
    QTest::newRow("only NUL") << QString(nul);
    QTest::newRow("slash") << "lab/web";
    QTest::newRow("only slashes") << "///";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("parent path") << "../../../etc/passwd";
    QTest::newRow("control characters")
        << QStringLiteral("a%1%2%3%4b").arg(QChar(0x01), QChar(0x1f), QChar(0x7f), QChar(0x9b));
    QTest::newRow("escape sequence") << QStringLiteral("%1[31mred%1[0m").arg(QChar(0x1b));
    QTest::newRow("line break and tab") << "a\nb\tc";
    // Far longer than a file name may be, so the stem has to be cut while the id in the file keeps
    // all 1000 characters.
    QTest::newRow("very long") << QString(1000, QLatin1Char('x'));
    // 118 characters of two bytes and 3 of one byte make 239 bytes, 243 with ".vmp", though the id
    // has only 121 characters. The limit therefore has to be counted in bytes of the encoded name.
    QTest::newRow("two-byte characters near the limit") << QString(118, QChar(0xe9)) + "xyz";
    QTest::newRow("three-byte characters near the limit") << QString(80, QChar(0x20ac));
    // Each of these characters takes two units in a QString and four bytes on disk: 60 of them and
    // the "x" make 241 bytes. A cut between the two units would leave half a character, which the
    // round trip in checkNames would reveal.
    QTest::newRow("four-byte characters near the limit")
        << QString::fromUtf8("\xf0\x9f\x96\xa5").repeated(60) + "x";
}

void TestSessionRepository::oddIdsMakeSafeFileNames()
{
    QFETCH(QString, id);
    // Takes the number of files expected and checks the name of each. A failed check returns from
    // the lambda only, so the test runs on but is marked as failed.
    const auto checkNames = [this](int count) {
        const QStringList files = filesOnDisk();
        QCOMPARE(files.size(), count);
        for (const QString &file : files) {
            // The profiles of this test lie in the root, so a slash in the relative path would
            // mean that an id had made a directory.
            QVERIFY2(!file.contains(QLatin1Char('/')), qPrintable(file));
            const QByteArray name = QFile::encodeName(file);
            QVERIFY2(name.endsWith(".vmp"), name.constData());
            // File systems common on Linux allow 255 bytes for one name, so the encoded form is
            // measured and not the QString.
            QVERIFY2(name.size() <= 255, name.constData());
            // Where char is signed, the bytes of characters outside ASCII are negative. The cast
            // turns them into values from 0x80 up, so they pass the comparison with 0x20.
            for (const char c : name)
                QVERIFY2(quint8(c) >= 0x20 && c != 0x7f, name.toHex().constData());
            // Still a valid name after a round trip through the file system's encoding.
            QCOMPARE(QFile::encodeName(QFile::decodeName(name)), name);
        }
    };

    // A file written by another program with that id loads, and its next save keeps one file.
    writeFile(QStringLiteral("hand.vmp"),
              QJsonDocument(QJsonObject{{"id", id}, {"name", "Hand"}}).toJson());
    reload();
    QVERIFY(repo->findById(id));
    SessionProfile edited = *repo->findById(id);
    edited.name = QStringLiteral("Edited");
    QVERIFY(repo->upsert(edited));
    checkNames(1);
    QCOMPARE(readJson(filesOnDisk().first()).value(QLatin1String("id")).toString(), id);

    // Another id that cleans to the same stem gets a numbered name that fits as well.
    QVERIFY(repo->upsert(makeProfile(id + QChar(0))));
    checkNames(2);

    // The ids keep their values, in memory and in the files, also after a restart and a save.
    reload();
    QCOMPARE(repo->loadAll().size(), 2);
    QCOMPARE(repo->findById(id)->name, QStringLiteral("Edited"));
    QVERIFY(repo->findById(id + QChar(0)));
    QVERIFY(repo->upsert(*repo->findById(id)));
    checkNames(2);
    QStringList ids;
    for (const QString &file : filesOnDisk())
        ids.append(readJson(file).value(QLatin1String("id")).toString());
    ids.sort();
    // Sorted in the same way as the ids read from the files, because the order of the file names
    // says nothing about the order of the ids.
    QStringList expected{id, id + QChar(0)};
    expected.sort();
    QCOMPARE(ids, expected);
}

void TestSessionRepository::leftoversOfAnInterruptedWrite_data()
{
    QTest::addColumn<HandWrittenFiles>("files");
    QTest::addColumn<QStringList>("expectedListing"); // name and folder of each profile
    QTest::addColumn<QStringList>("expectedFiles");

    // Takes the folder first and the name second. The id is always "p", so whichever files of a
    // row are read have to compete for it.
    const auto profile = [](const QString &folder, const QString &name) {
        return QStringLiteral(R"({"id": "p", "name": "%1", "folderPath": "%2"})")
            .arg(name, folder)
            .toUtf8();
    };
    // Reading removes nothing but the store's own temporary files: a profile found in two
    // folders (a copy, a teammate's file) is listed twice, and the user decides.
    QTest::newRow("one profile in two folders")
        << HandWrittenFiles{{"A/p.vmp", profile("A", "P")}, {"B/p.vmp", profile("A", "P")}}
        << QStringList{"P in User sessions/A", "P in User sessions/B"}
        << QStringList{"A/p.vmp", "B/p.vmp"};
    QTest::newRow("one profile in two folders, found in the other order")
        << HandWrittenFiles{{"B/p.vmp", profile("B", "P")}, {"A/p.vmp", profile("B", "P")}}
        << QStringList{"P in User sessions/A", "P in User sessions/B"}
        << QStringList{"A/p.vmp", "B/p.vmp"};
    QTest::newRow("two different profiles with one id both stay")
        << HandWrittenFiles{{"A/p.vmp", profile("A", "One")}, {"B/p.vmp", profile("B", "Two")}}
        << QStringList{"One in User sessions/A", "Two in User sessions/B"}
        << QStringList{"A/p.vmp", "B/p.vmp"};
    // Only the store's own temporary names go; a user's backup of six letters stays.
    QTest::newRow("temporary file of an interrupted save")
        << HandWrittenFiles{{"A/p.vmp", profile("A", "P")},
                            {"A/p.vmp.velmora-Xy12Zq", profile("A", "Half")},
                            {"A/p.vmp.backup", profile("A", "Kept by the user")},
                            {"A/p.vmp.bak", "a backup of the user's"},
                            {"A/notes.vmp.txt", "notes"}}
        << QStringList{"P in User sessions/A"}
        << QStringList{"A/notes.vmp.txt", "A/p.vmp", "A/p.vmp.backup", "A/p.vmp.bak"};
}

void TestSessionRepository::leftoversOfAnInterruptedWrite()
{
    QFETCH(HandWrittenFiles, files);
    QFETCH(QStringList, expectedListing);
    QFETCH(QStringList, expectedFiles);

    // Each file a second newer than the one before, whatever the file system's clock granularity.
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-100);
    // The times run from 100 seconds ago upwards in steps of one, so the order of a row's list is
    // the order of age and none lies in the future.
    for (int i = 0; i < files.size(); ++i) {
        writeFile(files.at(i).first, files.at(i).second);
        QFile file(filePath(files.at(i).first));
        // ReadWrite keeps the content just written, where WriteOnly would empty the file; setting
        // the time needs an open file.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime));
    }
    // If two profiles share an id, a text that matches no expected listing comes back, so the
    // comparison fails with the reason in its message.
    const auto names = [this] {
        QStringList result;
        QSet<QString> ids;
        for (const SessionProfile &p : repo->loadAll()) {
            result.append(QStringLiteral("%1 in %2").arg(p.name, p.folderPath));
            ids.insert(p.id);
        }
        result.sort();
        return ids.size() == result.size() ? result : QStringList{"ids not unique"};
    };
    reload();
    QCOMPARE(names(), expectedListing);
    // "p.vmp.backup" holds a readable profile and still is neither listed nor removed: it does not
    // end in ".vmp", and it lacks the ".velmora-" mark of the store's own temporary files.
    QCOMPARE(filesOnDisk(), expectedFiles);

    // A reload and a save of each change nothing else.
    reload();
    QCOMPARE(names(), expectedListing);
    // Runs over a copy, since saving may change the list while the loop is on it.
    for (const SessionProfile &p : QList<SessionProfile>(repo->loadAll()))
        QVERIFY(repo->upsert(p));
    QCOMPARE(filesOnDisk(), expectedFiles);
}

void TestSessionRepository::linkedFolders_data()
{
    QTest::addColumn<QString>("linkAt"); // where the link to the outside folder is made
    QTest::addColumn<StoreOperation>("operation");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("linkAfter");    // where the link is afterwards; empty: gone
    QTest::addColumn<QStringList>("expected"); // the profiles afterwards

    const auto none = [](SessionRepository &) {
        return true;
    };
    // The operation runs after this function has returned, so the lambda inside captures by value
    // and holds its own copies of the two paths.
    const auto move = [](const QString &folder, const QString &parent) {
        return StoreOperation([=](SessionRepository &r) { return r.moveFolder(folder, parent); });
    };
    const auto remove = [](const QString &folder) {
        return StoreOperation([=](SessionRepository &r) { return r.deleteFolder(folder); });
    };
    const QStringList unchanged{"p in User sessions/Linked", "q in User sessions/Linked/Sub"};
    QTest::newRow("read like any folder")
        << "Linked" << StoreOperation(none) << true << "Linked" << unchanged;
    QTest::newRow("moved as the link")
        << "Linked" << move("Linked", "C") << true << "C/Linked"
        << QStringList{"p in User sessions/C/Linked", "q in User sessions/C/Linked/Sub"};
    // A link cannot be merged with the real folder C/Linked without taking the user's files out of
    // the folder behind it, so the move is refused and the link stays in place.
    QTest::newRow("not merged into a folder of its name")
        << "Linked" << StoreOperation([](SessionRepository &r) {
               return r.ensureFolder(QStringLiteral("C/Linked")) &&
                      r.moveFolder(QStringLiteral("Linked"), QStringLiteral("C"));
           })
        << false << "Linked" << unchanged;
    QTest::newRow("deleted as the link with its profiles")
        << "Linked" << remove("Linked") << true << "" << QStringList();
    // Sub belongs to the user's own folder and holds notes.txt besides the profile. Moving or
    // deleting it would reach through the link, so both are refused, although the link itself may
    // be moved and deleted.
    QTest::newRow("a folder behind the link is not moved")
        << "Linked" << move("Linked/Sub", "User sessions") << false << "Linked" << unchanged;
    QTest::newRow("a folder behind the link is not deleted")
        << "Linked" << remove("Linked/Sub") << false << "Linked" << unchanged;
    QTest::newRow("a profile saved into it")
        << "Linked" << StoreOperation([](SessionRepository &r) {
               return r.upsert(makeProfile(QStringLiteral("r"), QStringLiteral("Linked")));
           })
        << true << "Linked" << (unchanged + QStringList{"r in User sessions/Linked"});
    QTest::newRow("a profile moved out of it")
        << "Linked" << StoreOperation([](SessionRepository &r) {
               return r.moveSessionToFolder(QStringLiteral("p"), QStringLiteral("B"));
           })
        << true << "Linked" << QStringList{"p in User sessions/B", "q in User sessions/Linked/Sub"};

    const QStringList inA{"p in User sessions/A/Linked", "q in User sessions/A/Linked/Sub"};
    QTest::newRow("inside a moved folder")
        << "A/Linked" << move("A", "C") << true << "C/A/Linked"
        << QStringList{"p in User sessions/C/A/Linked", "q in User sessions/C/A/Linked/Sub"};
    // The link lies deeper here and the merge meets it only on the way. The refusal has to cover
    // the whole move: both profiles and the link are expected where they were, with nothing half
    // moved.
    QTest::newRow("inside a folder merged into another")
        << "A/Linked" << StoreOperation([](SessionRepository &r) {
               return r.ensureFolder(QStringLiteral("C/A")) &&
                      r.moveFolder(QStringLiteral("A"), QStringLiteral("C"));
           })
        << false << "A/Linked" << inA;
    QTest::newRow("inside a deleted folder")
        << "A/Linked" << remove("A") << true << "" << QStringList();
}

void TestSessionRepository::linkedFolders()
{
    QFETCH(QString, linkAt);
    QFETCH(StoreOperation, operation);
    QFETCH(bool, result);
    QFETCH(QString, linkAfter);
    QFETCH(QStringList, expected);

    // A folder of the user's outside the sessions tree, with files that are not profiles.
    const QString outside = home->path() + QStringLiteral("/Synced");
    const QHash<QString, QByteArray> userFiles{{"thesis.tex", "\\chapter{Results}"},
                                               {"Reports/report.txt", "quarterly"},
                                               {"Sub/notes.txt", "notes"}};
    for (auto it = userFiles.cbegin(); it != userFiles.cend(); ++it) {
        QVERIFY(QDir().mkpath(QFileInfo(outside + '/' + it.key()).path()));
        QFile file(outside + '/' + it.key());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(it.value());
    }
    // An empty directory, which the comparison of the files could not miss; it is checked by
    // itself at the end.
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/Drafts")));
    const auto writeProfile = [&](const QString &relative, const QString &id,
                                  const QString &folder) {
        QFile file(outside + '/' + relative);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            QJsonDocument(QJsonObject{{"id", id}, {"name", id}, {"folderPath", folder}}).toJson());
    };
    writeProfile(QStringLiteral("p.vmp"), QStringLiteral("p"), linkAt);
    writeProfile(QStringLiteral("Sub/q.vmp"), QStringLiteral("q"), linkAt + QStringLiteral("/Sub"));
    // Makes only the parent of the link, A for "A/Linked", because a link cannot be made where
    // something exists already.
    QVERIFY(QDir().mkpath(QFileInfo(filePath(linkAt)).path()));
    // The first argument is what the link points to, the second where the link is made.
    QVERIFY(QFile::link(outside, filePath(linkAt)));
    reload();

    QCOMPARE(operation(*repo), result);
    // All three ids are given as known, so a profile that got a fresh id, for instance because it
    // was read twice, would show as "copy".
    QCOMPARE(listing(*repo, {"p", "q", "r"}), expected);

    // Whatever happened, the user's folder and its other files are as they were.
    for (auto it = userFiles.cbegin(); it != userFiles.cend(); ++it) {
        QFile file(outside + '/' + it.key());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(it.key()));
        QCOMPARE(file.readAll(), it.value());
    }
    QVERIFY(QFileInfo(outside + QStringLiteral("/Drafts")).isDir());
    // The link is where the store says, and no copy of what it points to is in the tree.
    QDirIterator links(root(), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    QStringList linksFound;
    // The iterator was made without following links, so it lists the link but does not enter it. A
    // thesis.tex found here would thus be a real copy within the tree.
    while (links.hasNext()) {
        const QString path = links.next();
        QVERIFY2(!path.endsWith(QLatin1String("thesis.tex")), qPrintable(path));
        if (QFileInfo(path).isSymLink())
            linksFound.append(QDir(root()).relativeFilePath(path));
    }
    // Compares the whole list, so a second link left behind at the old place would fail too.
    QCOMPARE(linksFound, linkAfter.isEmpty() ? QStringList() : QStringList{linkAfter});
    if (!linkAfter.isEmpty())
        QCOMPARE(QFileInfo(filePath(linkAfter)).symLinkTarget(), outside);

    // The disk says the same after a restart.
    reload();
    QCOMPARE(listing(*repo, {"p", "q", "r"}), expected);
}

void TestSessionRepository::linkLoopsAndTwoLinksToOneFolder()
{
    writeFile(QStringLiteral("A/p.vmp"), R"({"id": "p", "name": "P", "folderPath": "A"})");
    // This link leads from A back to the root and the next one from A to itself. A search that
    // follows links without noting where it has been would go on through A/loop/A/loop without
    // end.
    QVERIFY(QFile::link(root(), filePath(QStringLiteral("A/loop"))));
    QVERIFY(QFile::link(filePath(QStringLiteral("A")), filePath(QStringLiteral("A/self"))));
    const QString outside = home->path() + QStringLiteral("/Synced");
    QVERIFY(QDir().mkpath(outside));
    QFile shared(outside + QStringLiteral("/s.vmp"));
    QVERIFY(shared.open(QIODevice::WriteOnly));
    shared.write(R"({"id": "s", "name": "S", "folderPath": "One"})");
    // Unlike the files in the helpers, this object lives until the end of the test, so it has to
    // be closed for the content to be on disk before the reload.
    shared.close();
    QVERIFY(QFile::link(outside, filePath(QStringLiteral("One"))));
    QVERIFY(QFile::link(outside, filePath(QStringLiteral("Two"))));

    reload();
    // Each profile is listed once: p not again through the two loops, and s under One but not
    // under Two. A second reading would show up as an additional "copy" line.
    QCOMPARE(listing(*repo, {"p", "s"}),
             QStringList({"p in User sessions/A", "s in User sessions/One"}));
    // Seen twice through two links, the one file is not taken for a leftover and stays.
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/s.vmp")));
    QVERIFY(repo->loadFolderPaths().contains(QStringLiteral("User sessions/One")));
}

// Supplies a main with a QCoreApplication, which the event loop of the signal spy needs, but
// without a GUI. The moc output has to be included after it because the class with Q_OBJECT is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSessionRepository)
#include "tst_sessionrepository.moc"
