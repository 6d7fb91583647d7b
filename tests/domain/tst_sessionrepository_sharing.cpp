// The store under a tree that a team shares through git, rsync or a sync client: the directories
// say where a profile is, reading changes no file, a file that cannot be read is named and never
// written over unasked, an edit changes only what changed, and new files are private in a private
// tree.

#include "StoreTestSupport.h"
#include "domain/SessionRepository.h"
#include "domain/TreeWalk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace domain;
using storetest::makeProfile;

namespace {

QByteArray profileFile(const QString &id, const QString &name, const QString &folder)
{
    return QJsonDocument(QJsonObject{{"id", id}, {"name", name}, {"folderPath", folder}}).toJson();
}

// How many lines of `after` are not lines of `before` and the other way round: the size of a
// line diff, from the longest common subsequence.
int changedLines(const QByteArray &before, const QByteArray &after)
{
    const QList<QByteArray> a = before.split('\n');
    const QList<QByteArray> b = after.split('\n');
    QVector<QVector<int>> common(a.size() + 1, QVector<int>(b.size() + 1, 0));
    for (qsizetype i = a.size() - 1; i >= 0; --i) {
        for (qsizetype j = b.size() - 1; j >= 0; --j)
            common[i][j] = a.at(i) == b.at(j) ? common[i + 1][j + 1] + 1
                                              : std::max(common[i + 1][j], common[i][j + 1]);
    }
    return int(a.size() + b.size()) - 2 * common[0][0];
}

// A file as a team would write it by hand: two-space indent, its own key order, keys this version
// does not know, and a jump chain.
const QByteArray kHandWritten = R"({
  "id": "p005",
  "name": "Initech web",
  "kind": "ssh",
  "host": "web.initech.example",
  "port": 22,
  "team": {"owner": "ops", "ticket": 4711},
  "auth": {
    "username": "deploy",
    "privateKeyPath": "~/.ssh/initech",
    "agentHint": true
  },
  "tunnel": {
    "enabled": true,
    "jumpHost": "bastion1,bastion2",
    "jumpPort": 22,
    "jumpUsername": ""
  },
  "folderPath": "User sessions/customers/initech"
}
)";

using Edit = std::function<void(SessionProfile &)>;

int fileMode(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(UnreadableReason)

class TestSessionRepositorySharing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aFolderRenamedOutsideKeepsItsProfiles();
    void aFileIsListedWhereItLies();
    void readingChangesNoFile();
    void unreadableFilesAreNamed_data();
    void unreadableFilesAreNamed();
    void aConflictedFileIsNeverWrittenOverUnasked_data();
    void aConflictedFileIsNeverWrittenOverUnasked();
    void anEditChangesOnlyWhatChanged_data();
    void anEditChangesOnlyWhatChanged();
    void newFilesTakeTheModesOfTheirTree_data();
    void newFilesTakeTheModesOfTheirTree();
    void existingModesStay();
    void aLargeLinkedFolderIsReadToABound();
    void aLinkedProfileStaysALink();
    void twoGitClonesStayEqual();

private:
    QString root() const { return repo->sessionsRootPath(); }
    QString filePath(const QString &relative) const { return root() + QLatin1Char('/') + relative; }
    void writeFile(const QString &relative, const QByteArray &content) const;
    QByteArray readFile(const QString &relative) const;
    // Every file below the root with its bytes and inode, hidden ones included.
    QHash<QString, QPair<quint64, QByteArray>> snapshot() const;
    QStringList filesOnDisk() const { return sortedKeys(snapshot()); }
    static QStringList sortedKeys(const QHash<QString, QPair<quint64, QByteArray>> &files);
    // "name in folder" of every listed profile, sorted.
    QStringList listing() const;
    void reload() { repo = std::make_unique<SessionRepository>(); }

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SessionRepository> repo;
};

void TestSessionRepositorySharing::init()
{
    ::umask(022);
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    qputenv("HOME", home->path().toUtf8());
    repo = std::make_unique<SessionRepository>();
}

void TestSessionRepositorySharing::cleanup()
{
    repo.reset();
    home.reset();
}

void TestSessionRepositorySharing::writeFile(const QString &relative,
                                             const QByteArray &content) const
{
    const QString path = filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray TestSessionRepositorySharing::readFile(const QString &relative) const
{
    QFile file(filePath(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QHash<QString, QPair<quint64, QByteArray>> TestSessionRepositorySharing::snapshot() const
{
    QHash<QString, QPair<quint64, QByteArray>> files;
    QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/.git/")))
            continue;
        struct stat info = {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        QFile file(path);
        files.insert(QDir(root()).relativeFilePath(path),
                     {quint64(info.st_ino),
                      file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable")});
    }
    return files;
}

QStringList
TestSessionRepositorySharing::sortedKeys(const QHash<QString, QPair<quint64, QByteArray>> &files)
{
    QStringList keys = files.keys();
    keys.sort();
    return keys;
}

QStringList TestSessionRepositorySharing::listing() const
{
    QStringList result;
    for (const SessionProfile &p : repo->loadAll())
        result.append(QStringLiteral("%1 in %2").arg(p.name, p.folderPath));
    result.sort();
    return result;
}

void TestSessionRepositorySharing::aFolderRenamedOutsideKeepsItsProfiles()
{
    QVERIFY(repo->upsert(makeProfile("p005", "customers/initech")));
    QVERIFY(repo->upsert(makeProfile("p006", "customers/initech")));
    // As `git mv customers/initech customers/globex` and a pull leave it, the store running.
    QVERIFY(QDir(root()).rename("customers/initech", "customers/globex"));
    repo->reloadFromDisk();
    QCOMPARE(listing(), QStringList({"Profile p005 in User sessions/customers/globex",
                                     "Profile p006 in User sessions/customers/globex"}));
    const QByteArray untouched = readFile("customers/globex/p006.vmp");

    // An edit stays in the folder's new directory and only then says so in the file.
    SessionProfile edited = *repo->findById("p005");
    edited.name = QStringLiteral("Globex web");
    QVERIFY(repo->upsert(edited));
    QCOMPARE(filesOnDisk(),
             QStringList({"customers/globex/p005.vmp", "customers/globex/p006.vmp"}));
    QVERIFY(!QFileInfo::exists(filePath("customers/initech")));
    const QJsonObject saved =
        QJsonDocument::fromJson(readFile("customers/globex/p005.vmp")).object();
    QCOMPARE(saved.value("folderPath").toString(),
             QStringLiteral("User sessions/customers/globex"));
    QCOMPARE(saved.value("name").toString(), QStringLiteral("Globex web"));
    // A profile saved unchanged keeps its bytes, the old folder name in them included.
    QVERIFY(repo->upsert(*repo->findById("p006")));
    QCOMPARE(readFile("customers/globex/p006.vmp"), untouched);
    // A drop onto the folder it already is in writes nothing either.
    QVERIFY(repo->moveSessionToFolder("p006", "customers/globex"));
    QCOMPARE(readFile("customers/globex/p006.vmp"), untouched);

    reload();
    QCOMPARE(listing(), QStringList({"Globex web in User sessions/customers/globex",
                                     "Profile p006 in User sessions/customers/globex"}));
}

void TestSessionRepositorySharing::aFileIsListedWhereItLies()
{
    // Put there by rsync or by hand: the folder named in the file is not the one it lies in.
    writeFile("Lab/p.vmp", profileFile("p", "P", "Elsewhere"));
    writeFile("q.vmp", profileFile("q", "Q", "Lab/Deep"));
    const auto before = snapshot();
    reload();
    QCOMPARE(listing(), QStringList({"P in User sessions/Lab", "Q in User sessions"}));
    QCOMPARE(snapshot(), before);
    QCOMPARE(repo->loadFolderPaths(), QStringList({"User sessions", "User sessions/Lab"}));

    // Moved by the user, the file then names its folder.
    QVERIFY(repo->moveSessionToFolder("q", "Lab"));
    QCOMPARE(filesOnDisk(), QStringList({"Lab/p.vmp", "Lab/q.vmp"}));
    QCOMPARE(QJsonDocument::fromJson(readFile("Lab/q.vmp")).object().value("folderPath").toString(),
             QStringLiteral("User sessions/Lab"));
}

void TestSessionRepositorySharing::readingChangesNoFile()
{
    QVERIFY(repo->upsert(makeProfile("a", "Work")));
    QVERIFY(repo->upsert(makeProfile("b", "Work/Sub")));
    // `cp -r Work Backup` inside the tree, a copy of one file beside it, and a hard link.
    for (const QString &file : {QStringLiteral("Work/a.vmp"), QStringLiteral("Work/Sub/b.vmp")}) {
        QString copy = file;
        copy.replace(0, 4, QStringLiteral("Backup"));
        QDir().mkpath(QFileInfo(filePath(copy)).path());
        QVERIFY(QFile::copy(filePath(file), filePath(copy)));
    }
    QVERIFY(QFile::copy(filePath("Work/a.vmp"), filePath("Work/a copy.vmp")));
    QVERIFY(::link(QFile::encodeName(filePath("Work/a.vmp")).constData(),
                   QFile::encodeName(filePath("Work/Sub/a-link.vmp")).constData()) == 0);
    const auto before = snapshot();

    QStringList ids;
    for (int round = 0; round < 3; ++round) {
        repo->reloadFromDisk();
        QCOMPARE(snapshot(), before);
        QStringList idsNow;
        for (const SessionProfile &p : repo->loadAll())
            idsNow.append(p.id + QLatin1Char(' ') + p.folderPath);
        idsNow.sort();
        // The same ids at every reload, so that the tree and an open editor keep their place.
        if (round > 0)
            QCOMPARE(idsNow, ids);
        ids = idsNow;
    }
    // Every copy is listed; the hard link is one file, listed once.
    QCOMPARE(
        listing(),
        QStringList({"Profile a in User sessions/Backup", "Profile a in User sessions/Work",
                     "Profile a in User sessions/Work", "Profile b in User sessions/Backup/Sub",
                     "Profile b in User sessions/Work/Sub"}));
    // The files in their own folders keep their ids.
    QCOMPARE(repo->findById("a")->folderPath, QStringLiteral("User sessions/Work"));
    QCOMPARE(repo->findById("b")->folderPath, QStringLiteral("User sessions/Work/Sub"));

    // Saving a copy gives its file the copy's id; the original stays as it was.
    const SessionProfile *copy = nullptr;
    for (const SessionProfile &p : repo->loadAll()) {
        if (p.folderPath == QLatin1String("User sessions/Backup"))
            copy = &p;
    }
    QVERIFY(copy);
    SessionProfile edited = *copy;
    edited.name = QStringLiteral("Backup of a");
    QVERIFY(repo->upsert(edited));
    const auto after = snapshot();
    QCOMPARE(sortedKeys(after), sortedKeys(before));
    QCOMPARE(QJsonDocument::fromJson(after.value("Backup/a.vmp").second).object().value("id"),
             QJsonValue(edited.id));
    QCOMPARE(after.value("Work/a.vmp"), before.value("Work/a.vmp"));
    reload();
    QCOMPARE(repo->findById(edited.id)->name, QStringLiteral("Backup of a"));
    QCOMPARE(repo->findById("a")->folderPath, QStringLiteral("User sessions/Work"));
}

void TestSessionRepositorySharing::unreadableFilesAreNamed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<UnreadableReason>("reason");

    QTest::newRow("merge conflict") << QByteArray("{\n  \"id\": \"p\",\n<<<<<<< HEAD\n  \"name\": "
                                                  "\"Mine\"\n=======\n  \"name\": \"Theirs\"\n"
                                                  ">>>>>>> origin/main\n}\n")
                                    << UnreadableReason::ConflictMarkers;
    QTest::newRow("empty") << QByteArray("  \n") << UnreadableReason::Empty;
    QTest::newRow("not JSON") << QByteArray("{\"id\": \"p\", \"name\": ")
                              << UnreadableReason::NotJson;
    QTest::newRow("an array") << QByteArray("[{\"id\": \"p\", \"name\": \"P\"}]")
                              << UnreadableReason::NotAProfile;
    QTest::newRow("no name") << QByteArray("{\"id\": \"p\"}") << UnreadableReason::NotAProfile;
}

void TestSessionRepositorySharing::unreadableFilesAreNamed()
{
    QFETCH(QByteArray, content);
    QFETCH(UnreadableReason, reason);
    writeFile("Lab/p.vmp", content);
    writeFile("Lab/good.vmp", profileFile("good", "Good", "Lab"));
    const auto before = snapshot();
    reload();
    QCOMPARE(listing(), QStringList{"Good in User sessions/Lab"});
    QCOMPARE(repo->unreadableFiles().size(), 1);
    const UnreadableFile &file = repo->unreadableFiles().first();
    QCOMPARE(file.path, filePath("Lab/p.vmp"));
    QCOMPARE(file.folderPath, QStringLiteral("User sessions/Lab"));
    QCOMPARE(file.reason, reason);
    QCOMPARE(snapshot(), before);
    // Known as it is: no change from outside to react to.
    QVERIFY(!repo->changedOutside());
}

void TestSessionRepositorySharing::aConflictedFileIsNeverWrittenOverUnasked_data()
{
    QTest::addColumn<QByteArray>("damaged");

    QTest::newRow("merge conflict markers")
        << QByteArray("{\n    \"id\": \"p\",\n<<<<<<< HEAD\n    \"name\": \"Mine\"\n=======\n"
                      "    \"name\": \"Theirs\"\n>>>>>>> origin/main\n}\n");
    // Its id is nowhere in it: the store still knows which profile the file was.
    QTest::newRow("cut short without its id") << QByteArray("{\n    \"auth\": {");
}

void TestSessionRepositorySharing::aConflictedFileIsNeverWrittenOverUnasked()
{
    QFETCH(QByteArray, damaged);
    QVERIFY(repo->upsert(makeProfile("p", "A")));
    // An editor opens the profile...
    SessionProfile edited = *repo->findById("p");
    const QByteArray base = repo->fileDigest("p");
    // ...a merge leaves its file damaged, and the tree reloads.
    writeFile("A/p.vmp", damaged);
    repo->reloadFromDisk();
    QVERIFY(!repo->findById("p"));
    QCOMPARE(repo->unreadableFileOf("p"), filePath("A/p.vmp"));

    // The editor's save asks first: nothing written, no second file of the id.
    edited.name = QStringLiteral("Edited");
    QVERIFY(!repo->upsert(edited, base));
    QVERIFY(repo->changedOnDisk("p", base));
    QVERIFY(!repo->upsert(edited));
    repo->reloadFromDisk();
    QVERIFY(!repo->upsert(edited, base));
    QCOMPARE(filesOnDisk(), QStringList{"A/p.vmp"});
    QCOMPARE(readFile("A/p.vmp"), damaged);

    // Written over at the user's word, with what they were shown.
    QVERIFY(repo->upsert(edited, repo->fileDigest("p")));
    QCOMPARE(filesOnDisk(), QStringList{"A/p.vmp"});
    QVERIFY(repo->unreadableFiles().isEmpty());
    reload();
    QCOMPARE(listing(), QStringList{"Edited in User sessions/A"});
}

void TestSessionRepositorySharing::anEditChangesOnlyWhatChanged_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("lines");        // of a line diff of the file
    QTest::addColumn<QStringList>("keys"); // the top-level keys of the file afterwards, in order

    const QStringList keys{"id",   "name", "kind",   "host",      "port",
                           "team", "auth", "tunnel", "folderPath"};
    QTest::newRow("nothing") << Edit([](SessionProfile &) {}) << 0 << keys;
    QTest::newRow("the password, which lives in the keyring")
        << Edit([](SessionProfile &p) { p.auth.password = QStringLiteral("secret"); }) << 0 << keys;
    QTest::newRow("the name") << Edit([](SessionProfile &p) { p.name = "Initech www"; }) << 2
                              << keys;
    QTest::newRow("the user") << Edit([](SessionProfile &p) { p.auth.username = "ops"; }) << 2
                              << keys;
    QTest::newRow("the key file dropped")
        << Edit([](SessionProfile &p) { p.auth.privateKeyPath.reset(); }) << 1 << keys;
    QTest::newRow("notes added") << Edit([](SessionProfile &p) { p.notes = "Call ops first"; }) << 3
                                 << (keys + QStringList{"notes"});
    QTest::newRow("the jump chain switched off")
        << Edit([](SessionProfile &p) { p.tunnel.enabled = false; }) << 2 << keys;
    QTest::newRow("compression on") << Edit([](SessionProfile &p) { p.sshCompression = true; }) << 3
                                    << (keys + QStringList{"sshCompression"});
    QTest::newRow("a port forward added") << Edit([](SessionProfile &p) {
        domain::SshPortForward forward;
        forward.bindPort = 8080;
        forward.host = QStringLiteral("intranet");
        forward.port = 80;
        p.sshForwards = {forward};
    }) << 11 << (keys + QStringList{"sshForwards"});
}

void TestSessionRepositorySharing::anEditChangesOnlyWhatChanged()
{
    QFETCH(Edit, edit);
    QFETCH(int, lines);
    QFETCH(QStringList, keys);
    writeFile("customers/initech/p005.vmp", kHandWritten);
    reload();
    SessionProfile profile = *repo->findById("p005");
    QCOMPARE(profile.tunnel.jumpHost, QStringLiteral("bastion1,bastion2"));
    edit(profile);
    QVERIFY(repo->upsert(profile));

    const QByteArray after = readFile("customers/initech/p005.vmp");
    QCOMPARE(changedLines(kHandWritten, after), lines);
    // Key order and what this version does not know stay.
    QStringList order;
    for (const QByteArray &line : after.split('\n')) {
        if (line.startsWith("  \""))
            order.append(QString::fromUtf8(line.mid(3, line.indexOf('"', 3) - 3)));
    }
    QCOMPARE(order, keys);
    const QJsonObject object = QJsonDocument::fromJson(after).object();
    QCOMPARE(object.value("team").toObject().value("ticket").toInt(), 4711);
    QVERIFY(object.value("auth").toObject().value("agentHint").toBool());
    reload();
    QCOMPARE(repo->findById("p005")->name, profile.name);
    QCOMPARE(repo->findById("p005")->tunnel.enabled, profile.tunnel.enabled);
    QCOMPARE(repo->findById("p005")->notes, profile.notes);
    QCOMPARE(repo->findById("p005")->sshCompression, profile.sshCompression);
    QVERIFY(repo->findById("p005")->sshForwards == profile.sshForwards);
}

void TestSessionRepositorySharing::newFilesTakeTheModesOfTheirTree_data()
{
    QTest::addColumn<int>("rootMode"); // of a root the user made; 0: the store makes it
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");

    QTest::newRow("a root the store makes") << 0 << 0700 << 0600;
    QTest::newRow("a private root") << 0700 << 0700 << 0600;
    QTest::newRow("a root readable by all") << 0755 << 0755 << 0644;
    // setgid keeps new entries in the team's group; the umask (022) still applies.
    QTest::newRow("a root shared with a group") << 02770 << 02750 << 0640;
}

void TestSessionRepositorySharing::newFilesTakeTheModesOfTheirTree()
{
    QFETCH(int, rootMode);
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    repo.reset();
    const QString sessions = home->path() + QStringLiteral("/.velmora/userprofile/sessions");
    if (rootMode != 0) {
        QVERIFY(QDir().mkpath(sessions));
        QVERIFY(::chmod(QFile::encodeName(sessions).constData(), mode_t(rootMode)) == 0);
    }
    reload();
    if (rootMode == 0) {
        for (const QString &made :
             {home->path() + QStringLiteral("/.velmora"),
              home->path() + QStringLiteral("/.velmora/userprofile"), sessions})
            QCOMPARE(::fileMode(made), 0700);
    }
    QVERIFY(repo->upsert(makeProfile("top", "User sessions")));
    QVERIFY(repo->upsert(makeProfile("deep", "Lab/Linux")));
    QVERIFY(repo->ensureFolder("Empty"));
    QCOMPARE(::fileMode(filePath("top.vmp")), fileMode);
    QCOMPARE(::fileMode(filePath("Lab")), folderMode);
    QCOMPARE(::fileMode(filePath("Lab/Linux")), folderMode);
    QCOMPARE(::fileMode(filePath("Empty")), folderMode);
    QCOMPARE(::fileMode(filePath("Lab/Linux/deep.vmp")), fileMode);
}

void TestSessionRepositorySharing::existingModesStay()
{
    writeFile("A/p.vmp", profileFile("p", "P", "A"));
    QVERIFY(::chmod(QFile::encodeName(filePath("A")).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(filePath("A/p.vmp")).constData(), 0664) == 0);
    reload();
    SessionProfile edited = *repo->findById("p");
    edited.name = QStringLiteral("Edited");
    QVERIFY(repo->upsert(edited));
    QCOMPARE(::fileMode(filePath("A/p.vmp")), 0664);
    QVERIFY(repo->moveSessionToFolder("p", "B"));
    QCOMPARE(::fileMode(filePath("B/p.vmp")), 0664);
    QCOMPARE(::fileMode(filePath("A")), 0755);
    QCOMPARE(::fileMode(root()), 0700);
}

void TestSessionRepositorySharing::aLargeLinkedFolderIsReadToABound()
{
    QVERIFY(repo->upsert(makeProfile("top", "User sessions")));
    QVERIFY(repo->upsert(makeProfile("deep", "Lab/Linux")));
    QVERIFY(!repo->treeTruncated());
    // A link to a large folder (say /usr): the walks end at their bound, breadth first, so the
    // folders near the top, where the profiles are, are read whole.
    QTemporaryDir large;
    QVERIFY(large.isValid());
    for (int i = 0; i <= kMaxTreeFolders / 50; ++i) {
        for (int j = 0; j < 50; ++j)
            QVERIFY(QDir(large.path()).mkpath(QStringLiteral("d%1/e%2/f").arg(i).arg(j)));
    }
    QVERIFY(QFile::link(large.path(), filePath("Large")));
    repo->reloadFromDisk();
    QVERIFY(repo->treeTruncated());
    QCOMPARE(listing(), QStringList({"Profile deep in User sessions/Lab/Linux",
                                     "Profile top in User sessions"}));
    QVERIFY(repo->loadFolderPaths().size() <= kMaxTreeFolders + 1);
    QVERIFY(!repo->changedOutside());
}

// A profile kept in a dotfiles repository and linked into the tree: an edit is written where the
// link points, with that file's mode, and the link stays a link.
void TestSessionRepositorySharing::aLinkedProfileStaysALink()
{
    const QString dotfiles = home->path() + QStringLiteral("/dotfiles");
    QVERIFY(QDir().mkpath(dotfiles));
    const QString target = dotfiles + QStringLiteral("/p.vmp");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(profileFile("p", "P", "A"));
    }
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    QVERIFY(QDir().mkpath(filePath("A")));
    QVERIFY(QFile::link(target, filePath("A/p.vmp")));
    reload();

    SessionProfile edited = *repo->findById("p");
    edited.name = QStringLiteral("Edited");
    QVERIFY(repo->upsert(edited));
    QCOMPARE(QFileInfo(filePath("A/p.vmp")).symLinkTarget(), target);
    QCOMPARE(QJsonDocument::fromJson(readFile("A/p.vmp")).object().value("name").toString(),
             QStringLiteral("Edited"));
    QCOMPARE(::fileMode(target), 0640);
    // Nothing left beside the link or the file it points to.
    QCOMPARE(filesOnDisk(), QStringList({"A/p.vmp"}));
    QCOMPARE(QDir(dotfiles).entryList(QDir::Files | QDir::Hidden), QStringList({"p.vmp"}));
}

void TestSessionRepositorySharing::twoGitClonesStayEqual()
{
    const QString gitProgram = QStandardPaths::findExecutable(QStringLiteral("git"));
    QVERIFY2(!gitProgram.isEmpty(), "git is needed (scripts/install-deps.sh --test installs it)");
    const auto git = [&](const QString &directory, const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(directory);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(gitProgram,
                      QStringList{"-c", "user.name=Team", "-c", "user.email=team@example.invalid",
                                  "-c", "init.defaultBranch=main"} +
                          arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            qWarning("git %s: %s", qPrintable(arguments.join(' ')), process.readAll().constData());
        return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput())
                                       : QStringLiteral("failed");
    };

    // One bare repository, and a clone as the sessions directory of each of two accounts.
    repo.reset();
    const QString bare = home->path() + QStringLiteral("/team.git");
    QCOMPARE(git(home->path(), {"init", "-q", "--bare", bare}), QString());
    std::unique_ptr<QTemporaryDir> homes[2] = {std::make_unique<QTemporaryDir>(),
                                               std::make_unique<QTemporaryDir>()};
    std::unique_ptr<SessionRepository> stores[2];
    QString roots[2];
    for (int i = 0; i < 2; ++i) {
        roots[i] = homes[i]->path() + QStringLiteral("/.velmora/userprofile/sessions");
        QVERIFY(QDir().mkpath(QFileInfo(roots[i]).path()));
        QVERIFY(git(homes[i]->path(), {"clone", "-q", bare, roots[i]}) != "failed");
        qputenv("HOME", homes[i]->path().toUtf8());
        stores[i] = std::make_unique<SessionRepository>();
    }
    const auto status = [&](int i) {
        return git(roots[i], {"status", "--porcelain"});
    };
    const auto pull = [&](int i) {
        QVERIFY(git(roots[i], {"pull", "-q", "--rebase"}) != "failed");
        // What the window's watcher does after an outside change.
        stores[i]->reloadFromDisk();
    };

    QVERIFY(stores[0]->upsert(makeProfile("p005", "customers/initech")));
    QVERIFY(stores[0]->upsert(makeProfile("p006", "customers/initech")));
    QVERIFY(stores[0]->upsert(makeProfile("p007", "customers/hooli")));
    QVERIFY(git(roots[0], {"add", "-A"}) != "failed");
    QVERIFY(git(roots[0], {"commit", "-q", "-m", "Customers"}) != "failed");
    QVERIFY(git(roots[0], {"push", "-q", "-u", "origin", "main"}) != "failed");
    QVERIFY(git(roots[1], {"pull", "-q", "origin", "main"}) != "failed");
    stores[1]->reloadFromDisk();
    QCOMPARE(stores[1]->loadAll().size(), 3);

    // One renames a folder with git; the other pulls while running, edits and pushes back.
    QVERIFY(git(roots[0], {"mv", "customers/initech", "customers/globex"}) != "failed");
    QVERIFY(git(roots[0], {"commit", "-q", "-m", "Initech is Globex now"}) != "failed");
    QVERIFY(git(roots[0], {"push", "-q"}) != "failed");
    QVERIFY(git(roots[1], {"branch", "-q", "--set-upstream-to=origin/main"}) != "failed");
    pull(1);
    QCOMPARE(stores[1]->findById("p005")->folderPath,
             QStringLiteral("User sessions/customers/globex"));
    SessionProfile edited = *stores[1]->findById("p005");
    edited.name = QStringLiteral("Globex web");
    QVERIFY(stores[1]->upsert(edited));
    QCOMPARE(status(1), QStringLiteral(" M customers/globex/p005.vmp\n"));
    QVERIFY(git(roots[1], {"commit", "-q", "-am", "Globex web"}) != "failed");
    QVERIFY(git(roots[1], {"push", "-q"}) != "failed");
    pull(0);

    // Both clones equal, nothing left to commit on either side.
    QCOMPARE(status(0), QString());
    QCOMPARE(status(1), QString());
    QCOMPARE(git(roots[0], {"rev-parse", "HEAD"}), git(roots[1], {"rev-parse", "HEAD"}));
    QStringList listings[2];
    for (int i = 0; i < 2; ++i) {
        for (const SessionProfile &p : stores[i]->loadAll())
            listings[i].append(QStringLiteral("%1 %2 in %3").arg(p.id, p.name, p.folderPath));
        listings[i].sort();
    }
    QCOMPARE(listings[0], listings[1]);
    QCOMPARE(listings[0].size(), 3);
    QVERIFY(listings[0].contains("p005 Globex web in User sessions/customers/globex"));
    stores[0].reset();
    stores[1].reset();
    qputenv("HOME", home->path().toUtf8());
    reload();
}

QTEST_GUILESS_MAIN(TestSessionRepositorySharing)
#include "tst_sessionrepository_sharing.moc"
