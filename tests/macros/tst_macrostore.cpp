// The macro store on disk: files written and read back, what other versions and other people
// wrote into them, changes from outside, and a file system that fails the store (a full tmpfs and
// a read-only bind mount, in a mount namespace of this process's own).
#include "macros/MacroJson.h"
#include "macros/MacroStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace macros;

namespace {

// Set in main, before any thread exists.
bool gCanMount = false;

// Opens without O_CREAT, so a missing entry is a failure. The content goes out in one write, since
// the kernel takes an id map as a whole, and a short write counts as failed.
bool writeProcFile(const char *path, const QByteArray &content)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

// Gives the process its own mount table, so that tests can mount without the rest of the system
// seeing it. A plain unshare needs privileges; without them a user namespace is made as well, in
// which the process has the right to mount. False at any step means the mount tests are skipped.
bool enterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        // The ids are read before the unshare: inside a new user namespace without a map, getuid
        // and getgid give the overflow id instead.
        const QByteArray uid = QByteArray::number(::getuid());
        const QByteArray gid = QByteArray::number(::getgid());
        // An unprivileged process must deny setgroups before it may write gid_map. Each map has
        // one line: for uid 1000, "0 1000 1" makes id 0 inside stand for 1000 outside, for a range
        // of one id.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", "0 " + uid + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + gid + " 1"))
            return false;
    }
    // A new namespace can still share mount events with the old one. Making the whole tree private
    // keeps the tests' mounts from spreading out of it.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Rewrites the file in place and does not create its folder. A failed check marks the test as
// failed but returns from this helper alone, so the calling test runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// A file that cannot be opened and an empty one both give an empty array; a test that needs to
// tell them apart must check for it.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Broken JSON or a top-level array gives an empty object, so a later comparison of values fails
// rather than crashes.
QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// One step of each sort: text, a bare key, and a key with a modifier. filePath stays unset, which
// makes save pick a file name.
Macro makeMacro(const QString &name)
{
    Macro macro;
    macro.name = name;
    macro.steps = {MacroStep::ofText(QStringLiteral("uptime")), MacroStep::ofKey(Qt::Key_Return),
                   MacroStep::ofKey(Qt::Key_C, Qt::ControlModifier)};
    return macro;
}

} // namespace

// QtTest runs init and cleanup around each test slot, so every test starts with an empty temporary
// folder. The macros folder inside it does not exist yet: tests that place files before building a
// store create it themselves.
class TestMacroStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void folderBesideTheSessions();
    void roundTrip();
    void keysOfOtherVersionsSurvive();
    void olderAndHandWrittenFiles();
    void unreadableFilesStayAsTheyAre();
    void namesGiveFreeFileNames();
    void changeOnDiskIsNotWrittenOver();
    void deleteRemovesTheFile();
    void outsideChangesAreSeen();
    void permissionsFollowTheFolder();
    void fullFileSystemKeepsTheOldFile();
    void readOnlyFolderRefusesTheSave();

private:
    QString dir() const { return temp->path() + QStringLiteral("/macros"); }
    std::unique_ptr<QTemporaryDir> temp;
    // Mount points still to be undone. A test adds its folder right after a mount succeeds, so
    // that cleanup undoes it even when a later check fails.
    QStringList mounts;
};

void TestMacroStore::init()
{
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
}

void TestMacroStore::cleanup()
{
    // Last mounted, first unmounted, and before the temporary folder is deleted, which could not
    // remove a mount point. MNT_DETACH works even while something still holds the mount open.
    while (!mounts.isEmpty())
        ::umount2(QFile::encodeName(mounts.takeLast()).constData(), MNT_DETACH);
    temp.reset();
}

// This one works on the real default folder under the home directory, not on the temporary one;
// building the store is enough to create it.
void TestMacroStore::folderBesideTheSessions()
{
    QCOMPARE(MacroStore::defaultDirectory(), QDir::homePath() + "/.velmora/userprofile/macros");
    MacroStore store;
    QVERIFY(QFileInfo(MacroStore::defaultDirectory()).isDir());
    // Private, as the sessions folder is.
    QCOMPARE(QFileInfo(MacroStore::defaultDirectory()).permissions() & 0x0077, 0);
}

void TestMacroStore::roundTrip()
{
    MacroStore store(dir());
    const MacroWriteResult saved = store.save(makeMacro(QStringLiteral("Check load")));
    QVERIFY2(saved.ok(), qPrintable(saved.reason));
    QCOMPARE(saved.macro.filePath, dir() + "/Check_load.json");

    const QJsonObject onDisk = readObject(saved.macro.filePath);
    QCOMPARE(onDisk.value("name").toString(), QStringLiteral("Check load"));
    // Pins the exact form on disk: Key_Return is written as "Enter", and a modifier stands before
    // its key with a plus sign.
    QCOMPARE(QJsonDocument(onDisk.value("steps").toArray()).toJson(QJsonDocument::Compact),
             QByteArray(R"([{"text":"uptime"},{"key":"Enter"},{"key":"Ctrl+C"}])"));

    MacroStore again(dir());
    QCOMPARE(again.macros().size(), 1);
    const Macro read = again.macros().first();
    QCOMPARE(read.name, QStringLiteral("Check load"));
    // Only the steps are compared, so the name given here does not matter.
    QVERIFY(read.steps == makeMacro(QString()).steps);
    QCOMPARE(read.filePath, saved.macro.filePath);

    // An unchanged save keeps the file's bytes.
    const QByteArray before = readFile(read.filePath);
    QVERIFY(again.save(read).ok());
    QCOMPARE(readFile(read.filePath), before);
}

void TestMacroStore::keysOfOtherVersionsSurvive()
{
    QDir().mkpath(dir());
    const QString path = dir() + "/deploy.json";
    writeFile(path, R"({
    "name": "Deploy",
    "author": "kim",
    "targets": {"folder": "Prod"},
    "steps": [
        {"text": "cd /srv", "delayMs": 200},
        {"key": "Enter"},
        {"wait": 500},
        "a form of a later version",
        {"key": "Hyper+Q"}
    ]
})");
    MacroStore store(dir());
    QCOMPARE(store.macros().size(), 1);
    Macro macro = store.macros().first();
    // All five entries count as steps. Three are unknown: the "wait" object, the bare string and
    // the key "Hyper+Q". The text step with the extra "delayMs" is still a known one.
    QCOMPARE(macro.steps.size(), 5);
    QCOMPARE(macro.unknownStepCount(), 3);

    // Renamed only: every step stays as it was written.
    macro.name = QStringLiteral("Deploy now");
    QVERIFY(store.save(macro).ok());
    // Read from the same path: a new name changes the content and leaves the file where it was.
    QJsonObject object = readObject(path);
    QCOMPARE(object.value("name").toString(), QStringLiteral("Deploy now"));
    QCOMPARE(object.value("author").toString(), QStringLiteral("kim"));
    QCOMPARE(object.value("targets").toObject().value("folder").toString(), QStringLiteral("Prod"));
    const QJsonArray steps = object.value("steps").toArray();
    QCOMPARE(steps.at(0).toObject().value("delayMs").toInt(), 200);
    QCOMPARE(steps.at(2).toObject().value("wait").toInt(), 500);
    QCOMPARE(steps.at(3).toString(), QStringLiteral("a form of a later version"));
    QCOMPARE(steps.at(4).toObject().value("key").toString(), QStringLiteral("Hyper+Q"));

    // A step added: the steps this version cannot play are still there, in their places.
    macro = *store.find(path);
    macro.steps.append(MacroStep::ofText(QStringLiteral("ls")));
    QVERIFY(store.save(macro).ok());
    object = readObject(path);
    QCOMPARE(object.value("author").toString(), QStringLiteral("kim"));
    const QJsonArray changed = object.value("steps").toArray();
    // Five steps from the file and the appended one, which must land at index 5 behind the unknown
    // ones.
    QCOMPARE(changed.size(), 6);
    QCOMPARE(changed.at(2).toObject().value("wait").toInt(), 500);
    QCOMPARE(changed.at(3).toString(), QStringLiteral("a form of a later version"));
    QCOMPARE(changed.at(5).toObject().value("text").toString(), QStringLiteral("ls"));
}

void TestMacroStore::olderAndHandWrittenFiles()
{
    QDir().mkpath(dir());
    // No name: named after its file. No steps: an empty macro. Keys in any case.
    writeFile(dir() + "/restart-web.json", R"({"steps": [{"key": "ctrl+c"}, {"text": "x"}]})");
    writeFile(dir() + "/empty.json", R"({"name": "Nothing yet"})");
    MacroStore store(dir());
    QCOMPARE(store.macros().size(), 2);
    QCOMPARE(store.macros().at(0).name, QStringLiteral("Nothing yet"));
    QVERIFY(store.macros().at(0).steps.isEmpty());
    QCOMPARE(store.macros().at(1).name, QStringLiteral("restart-web"));
    QVERIFY(store.macros().at(1).steps ==
            (QList<MacroStep>{MacroStep::ofKey(Qt::Key_C, Qt::ControlModifier),
                              MacroStep::ofText(QStringLiteral("x"))}));
    // A missing name or missing steps is accepted; neither makes a file unreadable.
    QVERIFY(store.unreadable().isEmpty());
}

void TestMacroStore::unreadableFilesStayAsTheyAre()
{
    QDir().mkpath(dir());
    // Three ways to be unreadable: text that is not JSON (a merge conflict here), JSON whose top
    // level is an array, and an object whose steps are not an array.
    const QByteArray broken = "<<<<<<< HEAD\n{\"name\": \"a\"}\n=======\n";
    writeFile(dir() + "/broken.json", broken);
    writeFile(dir() + "/list.json", "[1, 2]");
    writeFile(dir() + "/badsteps.json", R"({"name": "x", "steps": "ls"})");
    MacroStore store(dir());
    QVERIFY(store.macros().isEmpty());
    QCOMPARE(store.unreadable().size(), 3);
    QCOMPARE(readFile(dir() + "/broken.json"), broken);
    // A new macro of the same name takes another file.
    const MacroWriteResult saved = store.save(makeMacro(QStringLiteral("broken")));
    QVERIFY(saved.ok());
    // The unreadable file is not among the macros, yet its name counts as taken, so the number 2
    // is added.
    QCOMPARE(saved.macro.filePath, dir() + "/broken-2.json");
    QCOMPARE(readFile(dir() + "/broken.json"), broken);
}

void TestMacroStore::namesGiveFreeFileNames()
{
    MacroStore store(dir());
    // The slash, the colon and the space each become an underscore, hence two in a row before the
    // "c".
    QCOMPARE(store.save(makeMacro(QStringLiteral("a/b: c"))).macro.filePath,
             dir() + "/a_b__c.json");
    // Two macros may share a name; the second gets its own file instead of replacing the first.
    QCOMPARE(store.save(makeMacro(QStringLiteral("a/b: c"))).macro.filePath,
             dir() + "/a_b__c-2.json");
    // A name of dots is accepted, but the loop below checks that it gives no hidden file and no
    // path to the parent folder. A name of blanks is refused.
    QCOMPARE(store.save(makeMacro(QStringLiteral(".."))).ok(), true);
    QCOMPARE(store.save(makeMacro(QStringLiteral("  "))).ok(), false);
    for (const Macro &macro : store.macros())
        QVERIFY(!QFileInfo(macro.filePath).fileName().startsWith(QLatin1Char('.')));
    // The two of the same name and the one named "..", with nothing from the refused save.
    QCOMPARE(store.macros().size(), 3);
}

void TestMacroStore::changeOnDiskIsNotWrittenOver()
{
    MacroStore store(dir());
    const Macro mine = store.save(makeMacro(QStringLiteral("Shared"))).macro;
    // A teammate's version arrives (a sync, a pull).
    const QByteArray theirs = R"({"name": "Shared", "steps": [{"text": "theirs"}]})";
    writeFile(mine.filePath, theirs);

    Macro edited = mine;
    edited.steps = {MacroStep::ofText(QStringLiteral("mine"))};
    // No event loop runs between the outside write and this save, so the refusal cannot wait for a
    // change notice delivered through it. Removing is refused in the same way, and their bytes
    // stay.
    QCOMPARE(store.save(edited).status, MacroWriteResult::Status::ChangedOnDisk);
    QCOMPARE(readFile(mine.filePath), theirs);
    QCOMPARE(store.remove(mine).status, MacroWriteResult::Status::ChangedOnDisk);
    QVERIFY(QFile::exists(mine.filePath));

    // The user chose theirs over it.
    QVERIFY(store.save(edited, true).ok());
    QCOMPARE(readObject(mine.filePath).value("steps").toArray().at(0).toObject().value("text"),
             QJsonValue(QStringLiteral("mine")));
}

void TestMacroStore::deleteRemovesTheFile()
{
    MacroStore store(dir());
    const Macro macro = store.save(makeMacro(QStringLiteral("Gone"))).macro;
    // The spy starts after the save, so what it records comes from the removal. It is read without
    // waiting: the signal must be sent before remove returns.
    QSignalSpy changed(&store, &MacroStore::changed);
    QVERIFY(store.remove(macro).ok());
    QVERIFY(!QFile::exists(macro.filePath));
    QVERIFY(store.macros().isEmpty());
    QVERIFY(!changed.isEmpty());
    // Already gone: still done.
    QVERIFY(store.remove(macro).ok());
}

void TestMacroStore::outsideChangesAreSeen()
{
    // Building the store has to create the folder, or the write below would have nowhere to go.
    MacroStore store(dir());
    QSignalSpy changed(&store, &MacroStore::changed);
    writeFile(dir() + "/new.json", R"({"name": "From a teammate"})");
    QVERIFY(changed.wait(5000));
    QTRY_COMPARE(store.macros().size(), 1);
    QCOMPARE(store.macros().first().name, QStringLiteral("From a teammate"));

    // Written in place by an editor.
    changed.clear();
    // Rewriting in place adds and removes no folder entry, so the store has to notice changed
    // content as well as a changed listing.
    writeFile(dir() + "/new.json", R"({"name": "Renamed by hand"})");
    // The list may be empty for a moment while the store reads again, so that is checked before
    // first() is called.
    QTRY_VERIFY_WITH_TIMEOUT(!store.macros().isEmpty() &&
                                 store.macros().first().name == QLatin1String("Renamed by hand"),
                             5000);

    QVERIFY(QFile::remove(dir() + "/new.json"));
    QTRY_VERIFY_WITH_TIMEOUT(store.macros().isEmpty(), 5000);
}

void TestMacroStore::permissionsFollowTheFolder()
{
    // A folder shared with a group gives its files to the group too; a private one keeps them
    // private, whatever the umask lets through.
    QDir().mkpath(dir());
    // Set with chmod because the mode mkpath gives depends on the umask.
    QVERIFY(::chmod(QFile::encodeName(dir()).constData(), 0750) == 0);
    MacroStore shared(dir());
    // The umask belongs to the whole process, so the old one is put back after the saves. With 022
    // a file created the plain way would get 0644.
    const mode_t old = ::umask(022);
    const QString sharedFile = shared.save(makeMacro(QStringLiteral("team"))).macro.filePath;
    struct stat info = {};
    QVERIFY(::stat(QFile::encodeName(sharedFile).constData(), &info) == 0);
    // Folder 0750 gives file 0640: the group may read, others get nothing, and the execute bits
    // are not carried over.
    QCOMPARE(info.st_mode & 0777, mode_t(0640));

    const QString privateDir = temp->path() + "/private";
    MacroStore own(privateDir);
    const QString ownFile = own.save(makeMacro(QStringLiteral("mine"))).macro.filePath;
    ::umask(old);
    QVERIFY(::stat(QFile::encodeName(privateDir).constData(), &info) == 0);
    // Here the store makes the folder itself. 022 alone would leave 0755 and 0644, so 0700 and
    // 0600 must come from the store.
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
    QVERIFY(::stat(QFile::encodeName(ownFile).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
}

void TestMacroStore::fullFileSystemKeepsTheOldFile()
{
    if (!gCanMount)
        QSKIP("no mount namespace here");
    QDir().mkpath(dir());
    // The tmpfs hides the folder beneath it and holds 64 KiB, enough for the small macro but not
    // for the big one.
    QVERIFY(::mount("tmpfs", QFile::encodeName(dir()).constData(), "tmpfs", 0, "size=64k") == 0);
    mounts << dir();
    MacroStore store(dir());
    const Macro saved = store.save(makeMacro(QStringLiteral("Small"))).macro;
    const QByteArray before = readFile(saved.filePath);
    QVERIFY(!before.isEmpty());

    Macro big = saved;
    // 100 * 1024 letters are 102400 bytes, more than the 65536 of the whole file system, so the
    // write fails however little else is stored.
    big.steps = {MacroStep::ofText(QString(100 * 1024, QLatin1Char('x')))};
    const MacroWriteResult result = store.save(big);
    QCOMPARE(result.status, MacroWriteResult::Status::Failed);
    QVERIFY2(result.reason.contains(QStringLiteral("No space left")), qPrintable(result.reason));
    QCOMPARE(readFile(saved.filePath), before);
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"Small.json"});
}

void TestMacroStore::readOnlyFolderRefusesTheSave()
{
    if (!gCanMount)
        QSKIP("no mount namespace here");
    // Saved while the folder can still be written, so there is a file for the later save and
    // removal to fail on.
    MacroStore writable(dir());
    const Macro saved = writable.save(makeMacro(QStringLiteral("Kept"))).macro;
    const QByteArray path = QFile::encodeName(dir());
    // Binding the folder onto itself makes it a mount of its own, which can turn read-only without
    // touching the rest of the file system.
    QVERIFY(::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0);
    mounts << dir();
    // A second call is needed because the first bind ignores MS_RDONLY. Unlike permission bits, a
    // read-only mount also stops uid 0, which the process may be in its namespace.
    QVERIFY(::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                    nullptr) == 0);
    MacroStore store(dir());
    QCOMPARE(store.macros().size(), 1);
    Macro edited = store.macros().first();
    edited.name = QStringLiteral("Changed");
    const MacroWriteResult result = store.save(edited);
    QCOMPARE(result.status, MacroWriteResult::Status::Failed);
    QVERIFY2(result.reason.contains(QStringLiteral("Read-only")), qPrintable(result.reason));
    // Removing must fail as well, and the file keeps its old name inside.
    QCOMPARE(store.remove(edited).status, MacroWriteResult::Status::Failed);
    QCOMPARE(readObject(saved.filePath).value("name").toString(), QStringLiteral("Kept"));
}

// Written out instead of a QTEST macro because the namespace must come first: unshare with
// CLONE_NEWUSER fails once the process has more than one thread. If it fails, the run goes on and
// the two mount tests are skipped.
int main(int argc, char *argv[])
{
    gCanMount = enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestMacroStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_macrostore.moc"
