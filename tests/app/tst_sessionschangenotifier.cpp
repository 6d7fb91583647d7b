/*
 * Checks that a change to the session store is told once, as an exact list of differences. The
 * tests start from a small store in a temporary home directory. An operation from a data table
 * alters the store, refresh() brings the notifier up to date, and its changed signal is both
 * recorded and fed to a SessionsModel. The signal must read like the table's lines, and the model
 * must end up showing what one filled afresh from the store shows. The notifier has to exist
 * before the operation runs, since it tells differences from the state it knew.
 */
#include "ModelDump.h"
#include "app/SessionsChangeNotifier.h"
#include "app/SessionsModel.h"
#include "app/SessionsProxyModel.h"
#include "domain/SessionRepository.h"

#include "StoreTestSupport.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using domain::SessionRepository;
using storetest::makeProfile;

namespace {

using Operation = std::function<bool(SessionRepository &)>;

// The operations below spell the root out as "User sessions" while the expected lines use this
// constant, so the two must have the same text.
const QString kRoot = domain::kRootFolderName;

// The changes as lines, to compare with a table.
QStringList describe(const SessionsChanges &changes)
{
    // Lines come grouped by kind in this fixed order, not in the order of events; expected lists
    // in the data table must follow it.
    QStringList lines;
    for (const QString &path : changes.foldersAdded)
        lines << QStringLiteral("folder added %1").arg(path);
    for (const auto &rename : changes.foldersRenamed)
        lines << QStringLiteral("folder renamed %1 -> %2").arg(rename.first, rename.second);
    for (const SessionRow &row : changes.sessionsAdded)
        lines << QStringLiteral("added %1 in %2").arg(row.id, row.folderPath);
    for (const SessionRow &row : changes.sessionsMoved)
        lines << QStringLiteral("moved %1 to %2").arg(row.id, row.folderPath);
    for (const SessionRow &row : changes.sessionsChanged)
        lines << QStringLiteral("changed %1 (%2 in %3)").arg(row.id, row.name, row.folderPath);
    for (const QString &id : changes.sessionsRemoved)
        lines << QStringLiteral("removed %1").arg(id);
    // The file name alone is kept, because the full path runs through a temporary directory that
    // differs from run to run.
    for (const QString &path : changes.unreadableRemoved)
        lines << QStringLiteral("unreadable gone %1").arg(QFileInfo(path).fileName());
    for (const domain::UnreadableFile &file : changes.unreadableAdded)
        lines << QStringLiteral("unreadable %1 in %2")
                     .arg(QFileInfo(file.path).fileName(), file.folderPath);
    for (const QString &path : changes.foldersRemoved)
        lines << QStringLiteral("folder removed %1").arg(path);
    return lines;
}

QStringList dump(const QAbstractItemModel &model)
{
    return dumpModel(model);
}

// Makes missing parent folders first. A failed open gives false, and so does a short write, since
// the count written must equal the size of the content.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

} // namespace

// QTest data columns and QFETCH carry values as metatypes, so the std::function needs this
// declaration.
Q_DECLARE_METATYPE(Operation)

class SessionsChangeNotifierTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void toldAsItHappened_data();
    void toldAsItHappened();
    void nothingToldWithoutAChange();

private:
    // Declared before the repository, so that the directory would outlive it even without
    // cleanup().
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SessionRepository> repo;
};

void SessionsChangeNotifierTest::initTestCase()
{
    // A fixed locale keeps texts and ordering that depend on it the same on any machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void SessionsChangeNotifierTest::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    // Must come before the repository is made, so that what it derives from HOME lies in the
    // temporary directory and not in the user's own.
    qputenv("HOME", QFile::encodeName(home->path()));
    repo = std::make_unique<SessionRepository>();
    // Two in the root, one in Lab, one in Lab/inner; an empty folder Spare.
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("a"))));
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("b"))));
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("c"), QStringLiteral("Lab"))));
    QVERIFY(repo->upsert(makeProfile(QStringLiteral("d"), QStringLiteral("Lab/inner"))));
    QVERIFY(repo->ensureFolder(QStringLiteral("Spare")));
}

void SessionsChangeNotifierTest::cleanup()
{
    // The repository goes first; destroying the QTemporaryDir deletes the files it worked on.
    repo.reset();
    home.reset();
}

void SessionsChangeNotifierTest::toldAsItHappened_data()
{
    // The operation returns whether it succeeded. The second column holds the lines describe()
    // must give, in the same order.
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QStringList>("told");

    const QString lab = kRoot + QStringLiteral("/Lab");
    QTest::newRow("new profile") << Operation([](SessionRepository &r) {
        return r.upsert(makeProfile(QStringLiteral("new"), QStringLiteral("Spare")));
    }) << QStringList{"added new in " + kRoot + "/Spare"};
    QTest::newRow("profile renamed") << Operation([](SessionRepository &r) {
        // The dereference relies on init(), which runs before each row and stores "a". Saving the
        // copy under the same id makes this a change and not an addition.
        domain::SessionProfile p = *r.findById(QStringLiteral("a"));
        p.name = QStringLiteral("Renamed");
        return r.upsert(p);
    }) << QStringList{"changed a (Renamed in " + kRoot + ")"};
    QTest::newRow("profile moved") << Operation([](SessionRepository &r) {
        return r.moveSessionToFolder(QStringLiteral("a"), QStringLiteral("User sessions/Lab"));
    }) << QStringList{"moved a to " + lab};
    QTest::newRow("profile deleted")
        << Operation([](SessionRepository &r) { return r.deleteSession(QStringLiteral("b")); })
        << QStringList{"removed b"};
    // The folder below is not told as a rename of its own: one line covers Lab and Lab/inner. The
    // sessions c and d are told as changed, not moved, because their folder paths now read
    // Workshop and Workshop/inner.
    QTest::newRow("folder renamed, with a folder and sessions below")
        << Operation([](SessionRepository &r) {
               return r.renameFolder(QStringLiteral("User sessions/Lab"),
                                     QStringLiteral("Workshop"));
           })
        << QStringList{"folder renamed " + lab + " -> " + kRoot + "/Workshop",
                       "changed c (Profile c in " + kRoot + "/Workshop)",
                       "changed d (Profile d in " + kRoot + "/Workshop/inner)"};
    QTest::newRow("empty folder renamed") << Operation([](SessionRepository &r) {
        return r.renameFolder(QStringLiteral("User sessions/Spare"), QStringLiteral("Reserve"));
    }) << QStringList{"folder renamed " + kRoot + "/Spare -> " + kRoot + "/Reserve"};
    // A moved folder is told as a rename from the old full path to the new one, and the session in
    // it as changed.
    QTest::newRow("folder moved") << Operation([](SessionRepository &r) {
        return r.moveFolder(QStringLiteral("User sessions/Lab/inner"),
                            QStringLiteral("User sessions/Spare"));
    })
                                  << QStringList{"folder renamed " + lab + "/inner -> " + kRoot +
                                                     "/Spare/inner",
                                                 "changed d (Profile d in " + kRoot +
                                                     "/Spare/inner)"};
    // Sessions go before folders and the inner folder before the outer, so a listener can remove
    // rows from the bottom up.
    QTest::newRow("folder deleted")
        << Operation([](SessionRepository &r) {
               return r.deleteFolder(QStringLiteral("User sessions/Lab"));
           })
        << QStringList{"removed c", "removed d", "folder removed " + lab + "/inner",
                       "folder removed " + lab};
    // The file is written past the repository, which takes notice through reloadFromDisk(). The
    // new folder is told before the session in it, so its parent row can exist first.
    QTest::newRow("another program adds a file and a folder")
        << Operation([](SessionRepository &r) {
               const bool written =
                   writeFile(r.sessionsRootPath() + QStringLiteral("/Lab/Far/e.vmp"),
                             R"({"id": "e", "name": "Far away", "host": "far.example"})");
               r.reloadFromDisk();
               return written;
           })
        << QStringList{"folder added " + lab + "/Far", "added e in " + lab + "/Far"};
    QTest::newRow("another program leaves conflict markers") << Operation([](SessionRepository &r) {
        QString file;
        // The listing does not descend, so it finds the file of c and not that of d in Lab/inner.
        for (const QString &name : QDir(r.sessionsRootPath() + QStringLiteral("/Lab"))
                                       .entryList({QStringLiteral("*.vmp")}, QDir::Files))
            file = r.sessionsRootPath() + QStringLiteral("/Lab/") + name;
        // The text is no longer a readable profile: the id c disappears and the same file comes
        // back as an unreadable one.
        const bool written = writeFile(file, "<<<<<<< ours\n{}\n=======\n{}\n>>>>>>> theirs\n");
        r.reloadFromDisk();
        return written;
    }) << QStringList{"removed c", "unreadable c.vmp in " + lab};
}

void SessionsChangeNotifierTest::toldAsItHappened()
{
    QFETCH(Operation, operation);
    QFETCH(QStringList, told);

    // Notifier and model both start from the store as it is before the operation; the changes
    // applied later make sense only on top of that state.
    SessionsChangeNotifier notifier(*repo);
    SessionsModel model;
    model.reset(notifier.told());
    SessionsProxyModel proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    connect(&notifier, &SessionsChangeNotifier::changed, &model, &SessionsModel::apply);
    QSignalSpy spy(&notifier, &SessionsChangeNotifier::changed);
    // Attached after the first filling, so that a later reset is what would be counted.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    QVERIFY(operation(*repo));
    notifier.refresh();

    // One signal carries the whole operation, even when it touches a folder and several sessions.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(describe(spy.at(0).at(0).value<SessionsChanges>()), told);
    QCOMPARE(reset.count(), 0);
    // The model followed the store to what a model built anew shows.
    SessionsModel fresh;
    // Read from the store itself and not through the notifier, so an incomplete set of changes
    // would show as a difference.
    fresh.reset(SessionsSnapshot::of(*repo));
    SessionsProxyModel freshProxy;
    freshProxy.setSourceModel(&fresh);
    QCOMPARE(dump(proxy), dump(freshProxy));
}

void SessionsChangeNotifierTest::nothingToldWithoutAChange()
{
    SessionsChangeNotifier notifier(*repo);
    QSignalSpy spy(&notifier, &SessionsChangeNotifier::changed);
    // A save of what the file holds writes nothing and changes nothing.
    QVERIFY(repo->upsert(*repo->findById(QStringLiteral("a"))));
    // The count is read after the save, the reload and the refresh, so none of the three may have
    // caused a signal.
    repo->reloadFromDisk();
    notifier.refresh();
    QCOMPARE(spy.count(), 0);
}

QTEST_MAIN(SessionsChangeNotifierTest)
#include "tst_sessionschangenotifier.moc"
