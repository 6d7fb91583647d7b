// The store on a file system that fails it: a really full one (a small tmpfs), read-only folders
// (read-only bind mounts) and a process killed with SIGKILL in the middle of its saves. The mounts
// live in a mount namespace of this process's own, so they vanish with it.

#include "StoreTestSupport.h"
#include "TestMounts.h"
#include "domain/SessionRepository.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

using namespace domain;
using storetest::makeProfile;

namespace {

// Whether this process may mount file systems: set in main, before any thread exists.
bool gCanMount = false;

// An operation on the store and its result.
using StoreOperation = std::function<bool(SessionRepository &)>;

// Returns the operation for later: the data function builds it before any store or profile exists.
// It captures by value, since the arguments are gone when it runs. An empty folder leaves the
// profile where it is.
StoreOperation edit(const QString &id, const QString &folder = QString())
{
    return [=](SessionRepository &r) {
        // Dereferenced without a check, so the id must be one that addProfiles created.
        SessionProfile p = *r.findById(id);
        // The new name makes the file content differ, so the save really has to write.
        p.name = QStringLiteral("Edited");
        if (!folder.isEmpty())
            p.folderPath = folder;
        return r.upsert(p);
    };
}

StoreOperation moveSession(const QString &id, const QString &folder)
{
    return [=](SessionRepository &r) {
        return r.moveSessionToFolder(id, folder);
    };
}

// The second argument is the new parent and not the new path: moving "A" to "C" is meant to give
// "C/A".
StoreOperation moveFolder(const QString &folder, const QString &parent)
{
    return [=](SessionRepository &r) {
        return r.moveFolder(folder, parent);
    };
}

// Works as a new profile only with an id that addProfiles does not use, such as "n".
StoreOperation add(const QString &id, const QString &folder)
{
    return [=](SessionRepository &r) {
        return r.upsert(makeProfile(id, folder));
    };
}

// Matches the end of a path, so whole paths can be tested: "A/a1.vmp.velmora-x3Kq9Z" is a
// temporary file, "A/a1.vmp" is not.
const QRegularExpression kTemporaryName(QStringLiteral("\\.vmp\\.velmora-[A-Za-z0-9]{6}$"));

} // namespace

Q_DECLARE_METATYPE(StoreOperation)

class TestSessionRepositoryFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fullDisk_data();
    void fullDisk();
    void readOnlyFolder_data();
    void readOnlyFolder();
    void failingWrites_data();
    void failingWrites();
    void killedInTheMiddle();

private:
    QString root() const { return repo->sessionsRootPath(); }
    QString filePath(const QString &relative) const { return root() + QLatin1Char('/') + relative; }
    // Builds the new store before the old one is released, so what it lists comes from the disk.
    // It also serves when repo is empty, unlike root() and filePath().
    void reload() { repo = std::make_unique<SessionRepository>(); }
    // The profiles of the fault tables: two folders, a subfolder and one at the top.
    void addProfiles();
    // Every file below the root with its bytes.
    QHash<QString, QByteArray> filesOnDisk() const;
    // "id: name in folder" of every listed profile, sorted.
    QStringList listing() const;
    void mountTmpfs(const QString &relative);
    void makeReadOnly(const QString &relative);
    void fill(const QString &relative);
    void checkNothingChanged(const QHash<QString, QByteArray> &files, const QStringList &listed);

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SessionRepository> repo;
    TestMounts mounts;
};

void TestSessionRepositoryFaults::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    // Set before the store is created, as its tree lies below HOME.
    qputenv("HOME", home->path().toUtf8());
    repo = std::make_unique<SessionRepository>();
}

void TestSessionRepositoryFaults::cleanup()
{
    repo.reset();
    mounts.unmountAll();
    home.reset();
}

// Moving A has to carry three profiles in two levels, so a fault can strike after part of the
// work. B/A exists so that moving A into B meets a folder of the same name, and C is an empty
// target.
void TestSessionRepositoryFaults::addProfiles()
{
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("a1"), QStringLiteral("A"))));
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("a2"), QStringLiteral("A"))));
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("a3"), QStringLiteral("A/Sub"))));
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("b1"), QStringLiteral("B"))));
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("top"), QStringLiteral("User sessions"))));
    QVERIFY(repo->ensureFolder(QStringLiteral("B/A")));
    QVERIFY(repo->ensureFolder(QStringLiteral("C")));
}

QHash<QString, QByteArray> TestSessionRepositoryFaults::filesOnDisk() const
{
    QHash<QString, QByteArray> files;
    // Hidden and system files are included, so a leftover can't escape the comparison by its name
    // or type.
    QDirIterator it(root(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that can't be read still gets an entry with a marker text, so it is not mistaken
        // for a missing or an empty one. Relative keys make the message of a failed check short.
        files.insert(QDir(root()).relativeFilePath(path),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
    }
    return files;
}

// Reads the store's view and not the disk, giving lines such as "a1: Profile a1 in User
// sessions/A". Sorting makes two lists comparable whatever order loadAll() uses.
QStringList TestSessionRepositoryFaults::listing() const
{
    QStringList result;
    for (const SessionProfile &p : repo->loadAll())
        result.append(QStringLiteral("%1: %2 in %3").arg(p.id, p.name, p.folderPath));
    result.sort();
    return result;
}

void TestSessionRepositoryFaults::mountTmpfs(const QString &relative)
{
    const QString path = relative.isEmpty() ? root() : filePath(relative);
    QVERIFY(QDir().mkpath(path));
    QVERIFY2(mounts.mountTmpfs(path), strerror(errno));
}

void TestSessionRepositoryFaults::makeReadOnly(const QString &relative)
{
    QVERIFY2(mounts.makeReadOnly(filePath(relative)), strerror(errno));
    // Root may write anywhere else: make sure this one really refuses.
    QFile probe(filePath(relative) + QStringLiteral("/probe"));
    QVERIFY(!probe.open(QIODevice::WriteOnly));
}

// Uses up the file system to the last byte, so the store's next write fails for lack of space.
void TestSessionRepositoryFaults::fill(const QString &relative)
{
    QFile filler(filePath(relative) + QStringLiteral("/filler"));
    // Without a buffer each write reaches the file system at once, and the lack of space shows in
    // its result instead of at closing.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    // 64 KiB hold 16 blocks; the bound only stops a file system that does not fill.
    int blocks = 0;
    // Stops at the first write that is not taken in full. Fewer than 16 blocks fit where profiles
    // already take up space.
    while (blocks < 1000 && filler.write(block) == block.size())
        ++blocks;
    QVERIFY2(blocks < 1000, "the file system did not fill");
    filler.close();
    // Not even one more byte fits.
    QFile probe(filePath(relative) + QStringLiteral("/probe"));
    // Creating an empty file still works on the full tmpfs, only its data finds no room. A save
    // can thus get as far as making its file before it fails.
    QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(probe.write("x", 1), qint64(-1));
    probe.close();
    // The probe must not show up in the list of files taken later. The filler stays and is
    // compared like any other file.
    QVERIFY(probe.remove());
}

// Shared by the fault tests: a refused operation must leave the disk, the store in memory and a
// newly loaded store as they were.
void TestSessionRepositoryFaults::checkNothingChanged(const QHash<QString, QByteArray> &files,
                                                      const QStringList &listed)
{
    // Every file as it was, byte for byte, and no file more (no copy, no temporary file).
    const QHash<QString, QByteArray> after = filesOnDisk();
    QStringList names = after.keys();
    QStringList namesBefore = files.keys();
    names.sort();
    namesBefore.sort();
    // Comparing the names first reports an extra or a lost file as such. The loop after it may
    // then look only at the old keys.
    QCOMPARE(names, namesBefore);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    // Asked before and after the reload: the first answer shows that the store did not keep a
    // change it failed to write, the second that the files still load to the same profiles.
    QCOMPARE(listing(), listed);
    reload();
    QCOMPARE(listing(), listed);
}

void TestSessionRepositoryFaults::fullDisk_data()
{
    QTest::addColumn<QString>("fullFolder"); // the full file system; empty: the whole store
    QTest::addColumn<StoreOperation>("operation");

    QTest::newRow("edit") << "" << edit("a1");
    QTest::newRow("new profile") << "" << add("n", "A");
    QTest::newRow("move a session") << "" << moveSession("a1", "B");
    QTest::newRow("edit that moves to another folder") << "" << edit("a1", "B");
    QTest::newRow("move a folder") << "" << moveFolder("A", "C");
    QTest::newRow("move a folder into one of its name") << "" << moveFolder("A", "B");
    QTest::newRow("move a subfolder to the top") << "" << moveFolder("A/Sub", "User sessions");
    // Only the target is full here and it is a file system of its own. A plain rename can't cross
    // that border, so the data has to be copied and the fault hits the copy.
    QTest::newRow("move a session into a full folder") << "Full" << moveSession("a1", "Full");
    QTest::newRow("edit that moves into a full folder") << "Full" << edit("a1", "Full");
    QTest::newRow("move a folder into a full folder") << "Full" << moveFolder("A", "Full");
}

// Takes its picture of files and profiles once the disk is full, then expects the operation to
// fail and leave that picture unchanged.
void TestSessionRepositoryFaults::fullDisk()
{
    if (!gCanMount)
        QSKIP("this process may not mount a file system (no mount namespace)");
    QFETCH(QString, fullFolder);
    QFETCH(StoreOperation, operation);

    // The steps depend on each other: the mount gives an empty tree, the reload starts a store on
    // it, and the profiles need space that fill() then takes away.
    mountTmpfs(fullFolder);
    reload();
    addProfiles();
    fill(fullFolder);
    const QHash<QString, QByteArray> files = filesOnDisk();
    const QStringList listed = listing();

    QVERIFY(!operation(*repo));
    checkNothingChanged(files, listed);
}

void TestSessionRepositoryFaults::failingWrites_data()
{
    QTest::addColumn<QByteArray>("fault"); // of store_write_faults, preloaded by CTest
    QTest::addColumn<StoreOperation>("operation");

    for (const char *fault : {"fdatasync", "short"}) {
        const QByteArray name = fault == QByteArray("short") ? "short write" : "failed fdatasync";
        QTest::newRow(name + ", edit") << QByteArray(fault) << edit("a1");
        QTest::newRow(name + ", new profile") << QByteArray(fault) << add("n", "A");
        QTest::newRow(name + ", move a session") << QByteArray(fault) << moveSession("a1", "B");
        QTest::newRow(name + ", edit that moves") << QByteArray(fault) << edit("a1", "B");
    }
}

// A write the disk took only in part, or never synced, is not a saved file: the old one stays.
void TestSessionRepositoryFaults::failingWrites()
{
    if (!qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("store_write_faults")))
        QSKIP("runs with store_write_faults preloaded (through CTest)");
    QFETCH(QByteArray, fault);
    QFETCH(StoreOperation, operation);

    reload();
    addProfiles();
    const QHash<QString, QByteArray> files = filesOnDisk();
    const QStringList listed = listing();

    qputenv("VELMORA_TEST_WRITE_FAULT", fault);
    const bool saved = operation(*repo);
    qunsetenv("VELMORA_TEST_WRITE_FAULT");
    QVERIFY(!saved);
    checkNothingChanged(files, listed);

    // A save says why, in the system's words.
    if (QTest::currentDataTag() == QByteArray("short write, edit")) {
        SessionProfile edited = *repo->findById(QStringLiteral("a1"));
        edited.host = QStringLiteral("elsewhere.example");
        qputenv("VELMORA_TEST_WRITE_FAULT", fault);
        const domain::SaveResult result =
            repo->saveEdited(edited, repo->fileDigest(QStringLiteral("a1")));
        qunsetenv("VELMORA_TEST_WRITE_FAULT");
        QCOMPARE(result.status, domain::SaveResult::Status::Failed);
        QCOMPARE(result.reason, QStringLiteral("cannot write the file: No space left on device"));
    }

    // Without the fault the same operation goes through.
    reload();
    QVERIFY(operation(*repo));
}

void TestSessionRepositoryFaults::readOnlyFolder_data()
{
    QTest::addColumn<QString>("readOnly");
    QTest::addColumn<StoreOperation>("operation");

    QTest::newRow("edit in it") << "A" << edit("a1");
    // Writing the profile into B would work, but the old file in A can't be removed. The operation
    // has to take back its copy, or one profile would lie in two files.
    QTest::newRow("move a session out of it") << "A" << moveSession("a1", "B");
    QTest::newRow("edit that moves out of it") << "A" << edit("a1", "B");
    QTest::newRow("move a session into it") << "B" << moveSession("a1", "B");
    QTest::newRow("edit that moves into it") << "B" << edit("a1", "B");
    QTest::newRow("new profile in it") << "B" << add("n", "B");
    QTest::newRow("move it") << "A" << moveFolder("A", "C");
    // A/Sub has no mount of its own, but lies within the read-only view of A.
    QTest::newRow("move its subfolder") << "A" << moveFolder("A/Sub", "C");
    QTest::newRow("move a folder into it") << "C" << moveFolder("A", "C");
    QTest::newRow("delete a session in it")
        << "A" << StoreOperation([](SessionRepository &r) { return r.deleteSession("a1"); });
    QTest::newRow("delete it") << "A" << StoreOperation([](SessionRepository &r) {
        return r.deleteFolder("A/Sub");
    });
}

// The same scheme as fullDisk(), with folders that refuse changes of any kind, deletions included.
void TestSessionRepositoryFaults::readOnlyFolder()
{
    if (!gCanMount)
        QSKIP("this process may not mount a file system (no mount namespace)");
    QFETCH(QString, readOnly);
    QFETCH(StoreOperation, operation);

    addProfiles();
    makeReadOnly(readOnly);
    const QHash<QString, QByteArray> files = filesOnDisk();
    const QStringList listed = listing();

    QVERIFY(!operation(*repo));
    checkNothingChanged(files, listed);
}

void TestSessionRepositoryFaults::killedInTheMiddle()
{
    // On a tmpfs, where a sync costs nothing, the kills spread over the whole of each operation
    // instead of landing mostly in the wait for the disk.
    if (gCanMount) {
        QVERIFY(mounts.mountTmpfs(root(), "size=16m"));
        reload();
    }
    const QStringList folders{"F0", "F1", "F1/Sub", "F2", "F3"};
    QSet<QString> ids;
    for (int i = 0; i < 50; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        QVERIFY(repo->upsert(makeProfile(id, folders.at(i % folders.size()))));
        ids.insert(id);
    }
    repo.reset();

    // The moments differ from run to run; the seed in the log lets a failure be repeated.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home->path());
    // No keyring: the helper's saves are then file work only, which is where a kill matters.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    const QString storeRoot = home->path() + QStringLiteral("/.velmora/userprofile/sessions");
    const int runs = 100;
    int temporaryLeft = 0;
    int secondFileLeft = 0;
    for (int run = 0; run < runs; ++run) {
        QProcess helper;
        helper.setProcessEnvironment(environment);
        helper.setStandardErrorFile(QProcess::nullDevice());
        helper.start(QStringLiteral(VELMORA_STORE_CRASH_HELPER),
                     {QString::number(random.generate())});
        QVERIFY(helper.waitForStarted(10000));
        const int steps = int(random.bounded(1, 40));
        int done = 0;
        for (int reads = 0; reads < 1000 && done < steps && helper.waitForReadyRead(10000); ++reads)
            done += int(helper.readAllStandardOutput().count('\n'));
        QVERIFY2(done >= steps, "the helper stopped before it was killed");
        // Somewhere inside the next operation.
        QThread::usleep(random.bounded(2000));
        helper.kill();
        QVERIFY(helper.waitForFinished(10000));

        // What the kill left: a temporary file, or one profile in two files.
        QHash<QString, int> filesById;
        bool temporary = false;
        bool second = false;
        QDirIterator it(storeRoot, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (kTemporaryName.match(path).hasMatch()) {
                temporary = true;
                continue;
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            QVERIFY2(!object.isEmpty(), qPrintable(path + " is empty or truncated"));
            second = ++filesById[object.value(QLatin1String("id")).toString()] > 1 || second;
        }
        temporaryLeft += temporary ? 1 : 0;
        secondFileLeft += second ? 1 : 0;

        reload();
        QSet<QString> loaded;
        for (const SessionProfile &p : repo->loadAll())
            loaded.insert(p.id);
        QCOMPARE(repo->loadAll().size(), ids.size());
        QCOMPARE(loaded, ids);
        QDirIterator after(storeRoot, QDir::Files, QDirIterator::Subdirectories);
        while (after.hasNext()) {
            const QString path = after.next();
            QVERIFY2(!kTemporaryName.match(path).hasMatch(), qPrintable(path));
        }
        repo.reset();
    }
    qInfo("of %d kills, %d left a temporary file and %d a second file of a profile", runs,
          temporaryLeft, secondFileLeft);
    // A move is one rename: no kill leaves a profile in two files, which the reload would list
    // twice.
    QCOMPARE(secondFileLeft, 0);
    repo = std::make_unique<SessionRepository>();
}

int main(int argc, char *argv[])
{
    gCanMount = TestMounts::enterPrivateNamespace();
    QCoreApplication app(argc, argv);
    TestSessionRepositoryFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionrepository_faults.moc"
