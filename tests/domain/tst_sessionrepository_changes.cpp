/*
 * Drives the session repository against real files in a throwaway home directory, playing both the
 * store's user and a foreign program that edits the same tree. Helpers write, replace and read raw
 * bytes behind the store's back, and the tests then ask it whether it sees a change, let it try an
 * operation and compare the file with the bytes expected. Many cases are table rows holding a
 * callable, so one test body runs against several operations or changes. Reloading or accepting a
 * change moves the store's baseline, which is why the order of write, check and reload matters
 * throughout.
 */
#include "StoreTestSupport.h"
#include "domain/SessionRepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <functional>
#include <memory>

using namespace domain;
using storetest::makeProfile;

// The store and files changed by other programs: what it notices, what it refuses to write over,
// and the bytes it writes.
namespace {

// The three values go into the JSON text unescaped, so they must not hold quotes or backslashes.
// The result has far fewer keys than a file saved by the store, which makes it easy to tell from
// the store's own output in a byte comparison.
QByteArray profileText(const QString &id, const QString &name, const QString &folder)
{
    return QStringLiteral(R"({"id": "%1", "name": "%2", "folderPath": "%3", "host": "h"})")
        .arg(id, name, folder)
        .toUtf8();
}

// What a save of makeProfile("web") with a key path writes: keys sorted, four blanks of
// indentation, a final newline, no password.
const QByteArray kWebFile = R"({
    "auth": {
        "privateKeyPath": "/home/u/.ssh/id_ed25519",
        "username": "u"
    },
    "favorite": false,
    "folderPath": "User sessions/Lab",
    "host": "host.example",
    "id": "web",
    "kind": "ssh",
    "name": "Profile web",
    "port": 22,
    "tunnel": {
        "enabled": false,
        "jumpHost": "",
        "jumpPort": 22,
        "jumpUsername": ""
    },
    "vnc": {
        "aspectRatioLock": 0,
        "automaticQuality": true,
        "compressLevel": 2,
        "connectTimeoutSeconds": 15,
        "disableClipboard": false,
        "disableEncryption": false,
        "dynamicResolution": false,
        "enableJpeg": true,
        "encodings": "tight zrle hextile copyrect raw",
        "qualityLevel": 6,
        "qualityPreset": 2,
        "repeater": "",
        "requestedDepth": 24,
        "shareDesktop": true,
        "useQualityPreset": true,
        "useRemoteCursor": false,
        "username": "",
        "viewOnly": false
    }
}
)";

using Change = std::function<void(const QString &root)>;
using StoreOperation = std::function<bool(SessionRepository &)>;

// Truncates and rewrites in place, so an existing file keeps its inode, unlike with replaceFile.
// Missing parent folders are made first, and the file is closed on return, so the bytes are on
// disk for the next check. The test macros return from the function they stand in, hence the void
// return type; a failure here is recorded but leaves just this helper.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// As editors and sync clients save: a new file renamed over the old one.
void replaceFile(const QString &path, const QByteArray &content)
{
    // The temporary file lies beside the target, so the rename stays within one directory and
    // swaps the file in a single step. The POSIX call is needed because QFile::rename refuses a
    // target that already exists. Afterwards the path has a new inode.
    writeFile(path + QStringLiteral(".tmp"), content);
    QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".tmp")).constData(),
                     QFile::encodeName(path).constData()) == 0);
}

// A file that is missing or can't be opened gives an empty array, the same as an empty file.
// Comparisons with non-empty content therefore also tell that a file is gone.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Needed so that these callables can be stored in test table columns and fetched again. The macro
// must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(StoreOperation)

class TestSessionRepositoryChanges : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this pair around each test function, and around each row of a table, so no row
    // sees files left by another.
    void init();
    void cleanup();

    void ownChangesAreNotOutsideChanges_data();
    void ownChangesAreNotOutsideChanges();
    void outsideChangesAreSeen_data();
    void outsideChangesAreSeen();
    void changeThatKeepsSizeAndTimesIsSeen();
    void noWriteOverAChangedFile_data();
    void noWriteOverAChangedFile();
    void editorCopyOfAnOlderVersionIsRefused();
    void saveSaysWhatBecameOfIt();
    void writtenBytesAreStable();
    void unchangedSaveKeepsTheBytes_data();
    void unchangedSaveKeepsTheBytes();
    void linkedSharedFolder();

private:
    // Asked of the current repository each time, so paths stay right when a test puts a new
    // repository in place of the first.
    QString root() const { return repo->sessionsRootPath(); }
    QString path(const QString &relative) const { return root() + QLatin1Char('/') + relative; }
    // Two profiles in the root and one in Lab, saved through the store.
    void storeThree();

    // Declared before the repository so that it is destroyed after it: the directory has to
    // outlast the store working in it.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SessionRepository> repo;
};

void TestSessionRepositoryChanges::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    // Must come before the repository is constructed, so that a lookup of the home directory in
    // its constructor already finds the temporary one and not the real home of whoever runs the
    // tests.
    qputenv("HOME", QFile::encodeName(home->path()));
    repo = std::make_unique<SessionRepository>();
}

void TestSessionRepositoryChanges::cleanup()
{
    // The repository goes first, since destroying the QTemporaryDir removes the tree beneath it.
    repo.reset();
    home.reset();
}

void TestSessionRepositoryChanges::storeThree()
{
    // The id becomes the file name: "a" is stored as a.vmp in the root and "c" as Lab/c.vmp. Other
    // tests build their paths on this.
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("a"))));
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("b"))));
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("c"), QStringLiteral("Lab"))));
}

void TestSessionRepositoryChanges::ownChangesAreNotOutsideChanges_data()
{
    QTest::addColumn<StoreOperation>("operation");
    QTest::newRow("new profile") << StoreOperation(
        [](SessionRepository &r) { return r.upsert(makeProfile(QStringLiteral("new"))); });
    QTest::newRow("renamed profile") << StoreOperation([](SessionRepository &r) {
        // A copy is edited, not the entry the pointer leads to, so the new name reaches the store
        // through upsert alone.
        SessionProfile p = *r.findById(QStringLiteral("a"));
        p.name = QStringLiteral("renamed");
        return r.upsert(p);
    });
    QTest::newRow("profile moved") << StoreOperation([](SessionRepository &r) {
        return r.moveSessionToFolder(QStringLiteral("a"), QStringLiteral("Other"));
    });
    QTest::newRow("profile deleted") << StoreOperation(
        [](SessionRepository &r) { return r.deleteSession(QStringLiteral("b")); });
    QTest::newRow("folder moved") << StoreOperation([](SessionRepository &r) {
        // Makes two changes in one row, a new folder and the move of Lab with its profile beneath
        // it. Neither may count as foreign.
        return r.ensureFolder(QStringLiteral("Target")) &&
               r.moveFolder(QStringLiteral("Lab"), QStringLiteral("Target"));
    });
    QTest::newRow("folder deleted") << StoreOperation(
        [](SessionRepository &r) { return r.deleteFolder(QStringLiteral("Lab")); });
    QTest::newRow("reload") << StoreOperation([](SessionRepository &r) {
        // The result column expects a bool and a reload has no outcome to test, so the row reports
        // success itself.
        r.reloadFromDisk();
        return true;
    });
}

void TestSessionRepositoryChanges::ownChangesAreNotOutsideChanges()
{
    QFETCH(StoreOperation, operation);
    storeThree();
    // A damaged file that the reload skips stays a known file, not a change.
    writeFile(path(QStringLiteral("damaged.vmp")), "{ not json");
    // The damaged file was written behind the store's back and would count as an outside change
    // until this reload takes it into the baseline. The check that follows proves the baseline is
    // clear, so a change reported after the operation can come from the operation alone.
    repo->reloadFromDisk();
    QVERIFY(!repo->changedOutside());
    QVERIFY(operation(*repo));
    QVERIFY(!repo->changedOutside());
}

void TestSessionRepositoryChanges::outsideChangesAreSeen_data()
{
    // The column names must match the names fetched in the test body. The rows marked true alter
    // the set of .vmp files or the bytes in one; those marked false leave both as they were.
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("seen");
    QTest::newRow("file added") << Change([](const QString &root) {
        writeFile(root + "/Lab/new.vmp", profileText("new", "New", "Lab"));
    }) << true;
    QTest::newRow("file changed in place") << Change([](const QString &root) {
        writeFile(root + "/a.vmp", profileText("a", "Changed", "User sessions"));
    }) << true;
    QTest::newRow("file replaced") << Change([](const QString &root) {
        replaceFile(root + "/a.vmp", profileText("a", "Changed", "User sessions"));
    }) << true;
    QTest::newRow("file removed") << Change([](const QString &root) {
        QVERIFY(QFile::remove(root + "/b.vmp"));
    }) << true;
    // Lab already exists here because storeThree put "c" there. The bytes stay the same and just
    // the place differs, which still has to count.
    QTest::newRow("file renamed") << Change([](const QString &root) {
        QVERIFY(QFile::rename(root + "/b.vmp", root + "/Lab/b.vmp"));
    }) << true;
    QTest::newRow("damaged file added")
        << Change([](const QString &root) { writeFile(root + "/broken.vmp", "{"); }) << true;
    // The replaced file has a new inode and new times but equal content, so a verdict based on
    // file status alone would be wrong here.
    QTest::newRow("same bytes written again") << Change([](const QString &root) {
        const QByteArray same = readFile(root + "/a.vmp");
        replaceFile(root + "/a.vmp", same);
    }) << false;
    QTest::newRow("time stamp only") << Change([](const QString &root) {
        // Sets access and modification time to a fixed moment in 2001 and leaves the content
        // alone. A differing time may prompt a closer look but must not be reported as a change.
        const utimbuf times{1000000000, 1000000000};
        QVERIFY(::utime(QFile::encodeName(root + "/a.vmp").constData(), &times) == 0);
    }) << false;
    QTest::newRow("other file") << Change([](const QString &root) {
        writeFile(root + "/notes.txt", "not a profile");
    }) << false;
}

void TestSessionRepositoryChanges::outsideChangesAreSeen()
{
    QFETCH(Change, change);
    QFETCH(bool, seen);
    storeThree();
    change(root());
    QCOMPARE(repo->changedOutside(), seen);
    // Reading the tree again has to settle the matter for every row, also for the one whose added
    // file can't be parsed.
    repo->reloadFromDisk();
    QVERIFY(!repo->changedOutside());
}

void TestSessionRepositoryChanges::changeThatKeepsSizeAndTimesIsSeen()
{
    storeThree();
    const QString file = path(QStringLiteral("a.vmp"));
    // Long enough unchanged that the look over the tree goes by the files' status.
    QTest::qWait(2100);
    // Asked twice with nothing in between, so that the answer is also tested when it follows
    // directly on an earlier look.
    QVERIFY(!repo->changedOutside());
    QVERIFY(!repo->changedOutside());

    // Another program writes as many bytes in place and sets the modification time back.
    struct stat before = {};
    // Taken before the file is read or written, so the times put back later are the original ones.
    QVERIFY(::stat(QFile::encodeName(file).constData(), &before) == 0);
    QByteArray content = readFile(file);
    // Both host names have 12 characters, so the size stays equal. If the text were not found, the
    // file would be rewritten with the same bytes and the last check of this test would fail.
    content.replace("host.example", "host.exampla");
    writeFile(file, content);
    // The array order is fixed: access time first, then modification time, both with nanoseconds.
    // Inode, size and modification time now match the earlier status; the kernel's change time
    // can't be set this way and still moves on.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0);
    QVERIFY(repo->changedOutside());
}

void TestSessionRepositoryChanges::noWriteOverAChangedFile_data()
{
    // Each operation runs twice in the test: it has to return false while the file of "a" holds
    // foreign bytes, and true once that change is accepted. Conditions added after && are thus
    // reached just in the second run.
    QTest::addColumn<StoreOperation>("operation");
    QTest::newRow("save") << StoreOperation([](SessionRepository &r) {
        SessionProfile p = *r.findById(QStringLiteral("a"));
        p.host = QStringLiteral("mine.example");
        return r.upsert(p);
    });
    QTest::newRow("move") << StoreOperation([](SessionRepository &r) {
        return r.moveSessionToFolder(QStringLiteral("a"), QStringLiteral("Other"));
    });
    QTest::newRow("delete") << StoreOperation(
        [](SessionRepository &r) { return r.deleteSession(QStringLiteral("a")); });
    // Refused before anything changed: the other profile of the folder stays too.
    QTest::newRow("folder deleted") << StoreOperation([](SessionRepository &r) {
        // The second part makes sure that the accepted deletion took "c" along as well.
        return r.deleteFolder(QStringLiteral("Lab")) && !r.findById(QStringLiteral("c"));
    });
    QTest::newRow("folder moved") << StoreOperation([](SessionRepository &r) {
        // The profile is looked up just after a successful move. Lab goes beneath Other, so the
        // folder path "User sessions/Lab" becomes "User sessions/Other/Lab".
        return r.moveFolder(QStringLiteral("Lab"), QStringLiteral("Other")) &&
               r.findById(QStringLiteral("a"))->folderPath ==
                   QLatin1String("User sessions/Other/Lab");
    });
}

void TestSessionRepositoryChanges::noWriteOverAChangedFile()
{
    QFETCH(StoreOperation, operation);
    storeThree();
    // The profile "a" lies in Lab, beside "c".
    QVERIFY(repo->moveSessionToFolder(QStringLiteral("a"), QStringLiteral("Lab")));
    const QString file = path(QStringLiteral("Lab/a.vmp"));
    const QByteArray theirs = profileText("a", "Theirs", "Lab");
    replaceFile(file, theirs);

    // The question is put per profile: a foreign version of "a" must not mark its neighbour "c" as
    // changed.
    QVERIFY(repo->changedOnDisk(QStringLiteral("a")));
    QVERIFY(!repo->changedOnDisk(QStringLiteral("c")));
    QVERIFY(!operation(*repo));
    // A refusal must leave everything in place: the foreign bytes, both profiles in memory and the
    // neighbour's file.
    QCOMPARE(readFile(file), theirs);
    QVERIFY(repo->findById(QStringLiteral("a")));
    QVERIFY(repo->findById(QStringLiteral("c")));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("Lab/c.vmp"))));

    // Once the user chose their own version, the same operation goes through.
    repo->acceptChangeOnDisk(QStringLiteral("a"));
    QVERIFY(!repo->changedOnDisk(QStringLiteral("a")));
    QVERIFY(operation(*repo));
    // Holds for all rows in two ways. After a save the file has the store's bytes; after a move or
    // deletion the path is empty and readFile returns an empty array, which differs too.
    QVERIFY(readFile(file) != theirs);
}

void TestSessionRepositoryChanges::editorCopyOfAnOlderVersionIsRefused()
{
    storeThree();
    // The editor takes its copy and the digest of the file it came from.
    SessionProfile edited = *repo->findById(QStringLiteral("a"));
    // The digest stands for the version the copy was made from. It has to be fetched together with
    // the copy, before a reload can bring in a newer version.
    const QByteArray base = repo->fileDigest(QStringLiteral("a"));
    QVERIFY(!base.isEmpty());
    edited.host = QStringLiteral("mine.example");

    // Meanwhile another program changes the file and the store reads it again.
    const QByteArray theirs = profileText("a", "Theirs", "User sessions");
    writeFile(path(QStringLiteral("a.vmp")), theirs);
    repo->reloadFromDisk();
    QCOMPARE(repo->findById(QStringLiteral("a"))->name, QStringLiteral("Theirs"));
    // The same file gives two answers. Measured against what the store last read, nothing changed;
    // measured against the digest the editor kept, it did. Without the second form, the reload
    // would hide the conflict from the editor.
    QVERIFY(!repo->changedOnDisk(QStringLiteral("a")));
    QVERIFY(repo->changedOnDisk(QStringLiteral("a"), base));

    // Refused although the store itself is up to date, because the given digest belongs to the
    // older version.
    QVERIFY(!repo->upsert(edited, base));
    QCOMPARE(readFile(path(QStringLiteral("a.vmp"))), theirs);
    // A copy of the version on disk is written.
    QVERIFY(repo->upsert(edited, repo->fileDigest(QStringLiteral("a"))));
    // The edited copy still has its old name, so this save knowingly replaces the foreign version
    // as a whole; fields are not merged.
    QCOMPARE(repo->findById(QStringLiteral("a"))->host, QStringLiteral("mine.example"));
}

void TestSessionRepositoryChanges::saveSaysWhatBecameOfIt()
{
    using Status = domain::SaveResult::Status;
    storeThree();
    SessionProfile edited = *repo->findById(QStringLiteral("a"));
    const QByteArray base = repo->fileDigest(QStringLiteral("a"));
    edited.host = QStringLiteral("mine.example");

    // Another program's version: nothing written, and the result holds that version, read anew.
    const QByteArray theirs = profileText("a", "Theirs", "User sessions");
    writeFile(path(QStringLiteral("a.vmp")), theirs);
    // No reload came before this call, so the store still holds its old version. Unlike the plain
    // refusal of upsert, the result hands back the foreign version, and the store's own entry is
    // brought up to date as well.
    const domain::SaveResult refused = repo->saveEdited(edited, base);
    QCOMPARE(refused.status, Status::ChangedOnDisk);
    QVERIFY(refused.onDisk);
    QCOMPARE(refused.onDisk->name, QStringLiteral("Theirs"));
    QVERIFY(refused.unreadableFile.isEmpty());
    QCOMPARE(readFile(path(QStringLiteral("a.vmp"))), theirs);
    QCOMPARE(repo->findById(QStringLiteral("a"))->name, QStringLiteral("Theirs"));

    // Saved over the version the user saw.
    const domain::SaveResult over = repo->saveEdited(edited, refused.onDiskDigest);
    QCOMPARE(over.status, Status::Saved);
    QCOMPARE(over.saved.host, QStringLiteral("mine.example"));
    QCOMPARE(repo->findById(QStringLiteral("a"))->host, QStringLiteral("mine.example"));

    // A file that can no longer be read is named instead.
    writeFile(path(QStringLiteral("a.vmp")), "<<<<<<< ours\n{}\n=======\n{}\n>>>>>>> theirs\n");
    // Conflict markers make the file invalid JSON, so there is no profile to hand back. The status
    // is the same as for a readable conflict; callers tell the two apart by the empty onDisk and
    // the full path in unreadableFile.
    const domain::SaveResult unreadable =
        repo->saveEdited(edited, repo->fileDigest(QStringLiteral("a")));
    QCOMPARE(unreadable.status, Status::ChangedOnDisk);
    QVERIFY(!unreadable.onDisk);
    QCOMPARE(unreadable.unreadableFile, path(QStringLiteral("a.vmp")));

    // A new profile gets an id and is saved.
    SessionProfile fresh = storetest::makeProfile(QString());
    // A new profile comes from no file, so its base digest is empty. The id is taken from the
    // saved profile in the result, which is where the caller learns it.
    const domain::SaveResult added = repo->saveEdited(fresh, QByteArray());
    QCOMPARE(added.status, Status::Saved);
    QVERIFY(!added.saved.id.isEmpty());
    QVERIFY(repo->findById(added.saved.id));
}

void TestSessionRepositoryChanges::writtenBytesAreStable()
{
    SessionProfile web = makeProfile(QStringLiteral("web"), QStringLiteral("Lab"));
    web.auth.username = QStringLiteral("u");
    web.auth.privateKeyPath = QStringLiteral("/home/u/.ssh/id_ed25519");
    // Set so that the byte comparison below also proves that the password stays out of the file.
    web.auth.password = QStringLiteral("s3cret-in-keyring");
    QVERIFY(repo->upsert(web));
    const QString file = path(QStringLiteral("Lab/web.vmp"));
    QCOMPARE(readFile(file), kWebFile);

    // Read again and changed back and forth: the same bytes each time.
    repo = std::make_unique<SessionRepository>();
    // Comes from the new repository, which had to parse the file, so the comparison covers reading
    // as well as writing.
    SessionProfile again = *repo->findById(QStringLiteral("web"));
    again.port = 2222;
    QVERIFY(repo->upsert(again));
    // Shows that the save with port 2222 really reached the disk. Without it, the final comparison
    // would also pass if neither save had written.
    QVERIFY(readFile(file) != kWebFile);
    again.port = 22;
    QVERIFY(repo->upsert(again));
    QCOMPARE(readFile(file), kWebFile);
    QVERIFY(!readFile(file).contains("s3cret"));
}

void TestSessionRepositoryChanges::unchangedSaveKeepsTheBytes_data()
{
    // The contents share the id "web" and the folder Lab, so that the save is aimed at the very
    // file the test has written. The rows to be kept include layouts and a key that differ from
    // what the store itself writes.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("keptAsItIs");
    QTest::newRow("written by Velmora") << kWebFile << true;
    QTest::newRow("formatted by hand") << QByteArray(R"({"id":"web","name":"Profile web",)"
                                                     R"("folderPath":"Lab","host":"h"})")
                                       << true;
    QTest::newRow("key of a newer version") << QByteArray(R"({"id": "web", "name": "n",)"
                                                          R"( "folderPath": "Lab", "new": 1})")
                                            << true;
    // A password in clear moves into the keyring with the next save, also an unchanged one.
    QTest::newRow("password in clear")
        << QByteArray(R"({"id": "web", "name": "n", "folderPath": "Lab",)"
                      R"( "auth": {"password": "clear-text"}})")
        << false;
}

void TestSessionRepositoryChanges::unchangedSaveKeepsTheBytes()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, keptAsItIs);
    const QString file = path(QStringLiteral("Lab/web.vmp"));
    writeFile(file, content);
    repo->reloadFromDisk();
    // Points at the repository's own entry, hence the copy passed to upsert below, which may alter
    // that entry while it works.
    const SessionProfile *web = repo->findById(QStringLiteral("web"));
    QVERIFY(web);
    struct stat before = {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &before) == 0);

    QVERIFY(repo->upsert(SessionProfile(*web)));
    struct stat after = {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &after) == 0);
    QCOMPARE(readFile(file) == content, keptAsItIs);
    // An equal inode shows that the file was not replaced by one with the same bytes. In the
    // password row it must differ, so the rewrite has to put a new file in place instead of
    // writing into the old one.
    QCOMPARE(after.st_ino == before.st_ino, keptAsItIs);
    // Checked for all rows, though just one has such a text. There it proves that the save removed
    // the password from the file.
    QVERIFY(!readFile(file).contains("clear-text"));
    QVERIFY(!repo->changedOutside());
}

void TestSessionRepositoryChanges::linkedSharedFolder()
{
    // A synced directory outside the tree, linked in as the folder Shared.
    QTemporaryDir synced;
    QVERIFY(synced.isValid());
    writeFile(synced.path() + "/team.vmp", profileText("team", "Team", "Shared"));
    writeFile(synced.path() + "/notes.txt", "not a profile");
    // The first argument is the link's target, the second the link itself. Nothing has been stored
    // yet in this test, so the link can be made just because the root directory exists once the
    // repository is constructed.
    QVERIFY(QFile::link(synced.path(), path(QStringLiteral("Shared"))));
    repo->reloadFromDisk();
    QVERIFY(repo->findById(QStringLiteral("team")));
    QVERIFY(repo->loadFolderPaths().contains(QStringLiteral("User sessions/Shared")));
    QVERIFY(!repo->changedOutside());

    // A colleague's new profile arrives through the sync.
    writeFile(synced.path() + "/colleague.vmp", profileText("colleague", "C", "Shared"));
    // The file was added at the real directory, not through the link, so the look over the tree
    // has to follow the link to find it.
    QVERIFY(repo->changedOutside());
    repo->reloadFromDisk();
    QVERIFY(repo->findById(QStringLiteral("colleague")));

    // Edited here: written behind the link, where the sync picks it up.
    SessionProfile team = *repo->findById(QStringLiteral("team"));
    team.host = QStringLiteral("edited.example");
    QVERIFY(repo->upsert(team));
    QVERIFY(readFile(synced.path() + "/team.vmp").contains("edited.example"));
    // The save must replace the file behind the link and leave the link alone. Were the link
    // turned into a plain folder, later saves would no longer reach the synced directory.
    QVERIFY(QFileInfo(path(QStringLiteral("Shared"))).isSymLink());
    QVERIFY(!repo->changedOutside());

    // Changed by the sync while Velmora still holds the older version: not written over.
    const QByteArray theirs = profileText("team", "Theirs", "Shared");
    replaceFile(synced.path() + "/team.vmp", theirs);
    team.port = 2200;
    // The swapped file has a new inode behind an unchanged link, and no reload took place, so the
    // refusal depends on checking the target file at the time of the save.
    QVERIFY(!repo->upsert(team));
    QCOMPARE(readFile(synced.path() + "/team.vmp"), theirs);
    QCOMPARE(readFile(synced.path() + "/notes.txt"), QByteArray("not a profile"));
}

// Supplies main with a QCoreApplication, so the tests need no display. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSessionRepositoryChanges)
#include "tst_sessionrepository_changes.moc"
