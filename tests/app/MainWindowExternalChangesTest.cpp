/*
 * Drives a main window while the session files below it are changed behind its back, and checks
 * that the tree, the open tabs, the store in memory and the bytes on disk agree afterwards. The
 * tests put profile files in place, build the window, then write, rename or pull files and look at
 * how the window follows. Where a dialog is part of the case, its ModalHandler is set up before
 * the call that opens it, since that call returns only when the dialog is done. File-local helpers
 * write the files, list the tree as sorted strings and run git.
 */
#include "MainWindowTest.h"
#include "WindowDriving.h"

#include "ModalHandler.h"
#include "app/SessionsChangeNotifier.h"
#include "domain/SessionProfileJson.h"
#include "domain/SessionRepository.h"
#include "domain/SessionTreeWatcher.h"
#include "editor/SessionEditorDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <functional>
#include <sys/stat.h>

using domain::SessionKind;
using domain::SessionProfile;

// The window and files changed by other programs: a git pull, a sync client, a colleague's
// editor. Each wait is bounded; the watcher reports within about a second.
namespace {

// An upper bound, not a delay: the QTRY macros poll and go on as soon as the condition holds, so a
// large value costs time only when a test fails.
constexpr int kWaitMs = 15000;
// Folder path of the tree's top item. Folders below it are written here both with this prefix and
// without it ("User sessions/Lab", "Lab"), and the tree lists both under the root.
const QString kRoot = QStringLiteral("User sessions");

using TreeChange = std::function<void(const QString &sessions)>;

int closedLoopbackPort()
{
    // Port 0 lets the system choose a free port. The server goes out of scope on return and closes
    // it, so the number is a real one but a connection to it is refused at once.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    return server.serverPort();
}

// A port of -1 is one that nobody listens on, so that a tab opened for the profile ends at once.
QByteArray profileFile(const QString &id, const QString &name, const QString &folder, int port = -1)
{
    if (port < 0)
        port = closedLoopbackPort();
    // Just these six keys: no password and no auth block. A password found later for a profile
    // written this way must therefore come from somewhere else than its file.
    return QJsonDocument(QJsonObject{{"id", id},
                                     {"name", name},
                                     {"folderPath", folder},
                                     {"kind", "ssh"},
                                     {"host", "127.0.0.1"},
                                     {"port", port}})
        .toJson();
}

void writeFile(const QString &path, const QByteArray &content)
{
    // Parent folders are made as needed, so a test can write into a folder that does not exist
    // yet. In a helper a failed QVERIFY marks the test as failed but returns only from the helper,
    // so the caller runs on.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// As sync clients and many editors save: a new file renamed over the old one.
void replaceFile(const QString &path, const QByteArray &content)
{
    // writeFile() has closed the file by the time it returns, so the rename does not put half a
    // file under the real name. std::rename is used because it replaces an existing target, which
    // QFile::rename refuses to do.
    writeFile(path + QStringLiteral(".part"), content);
    QVERIFY(std::rename(QFile::encodeName(path + QStringLiteral(".part")).constData(),
                        QFile::encodeName(path).constData()) == 0);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every session the view shows as "folder path/name", sorted; folders without sessions as
// "folder path/".
QStringList treeListing(const QTreeView *tree)
{
    const QAbstractItemModel *model = tree->model();
    QStringList listing;
    // An explicit stack in place of recursion. takeLast() visits the branches in no useful order,
    // which the sort at the end makes irrelevant.
    QModelIndexList pending;
    for (int row = 0; row < model->rowCount(); ++row)
        pending.append(model->index(row, 0));
    while (!pending.isEmpty()) {
        const QModelIndex index = pending.takeLast();
        if (index.data(MainWindow::IsFolderRole).toBool()) {
            if (model->rowCount(index) == 0)
                listing.append(index.data(MainWindow::FolderPathRole).toString() + "/");
        } else {
            listing.append(index.parent().data(MainWindow::FolderPathRole).toString() + "/" +
                           index.data().toString());
        }
        for (int row = 0; row < model->rowCount(index); ++row)
            pending.append(model->index(row, 0, index));
    }
    // Plain code-unit order, capitals before small letters: "Lab/Deep/gamma" comes before
    // "Lab/beta", and both before "alpha". Expected lists must be written in this order.
    listing.sort();
    return listing;
}

QModelIndex findByRole(const QTreeView *tree, int role, const QString &value)
{
    const QAbstractItemModel *model = tree->model();
    const QModelIndexList found =
        model->match(model->index(0, 0), role, value, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

void clickButton(QMessageBox *box, const QString &text)
{
    // The whole label has to match. The loop is left with the click, because the click can close
    // the box whose buttons are being walked.
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return button->click();
    }
    QFAIL(qPrintable(QStringLiteral("no button %1").arg(text)));
}

bool runGit(const QString &directory, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess git;
    git.setWorkingDirectory(directory);
    git.setProcessChannelMode(QProcess::MergedChannels);
    git.start(QStringLiteral("git"), arguments);
    // False after 30 seconds and also when git could not be started, so a machine without git
    // fails here and not later with an empty result.
    const bool finished = git.waitForFinished(30000);
    const QByteArray text = git.readAll();
    if (output)
        *output = text;
    if (!finished || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0) {
        qWarning("git %s: %s", qPrintable(arguments.join(' ')), text.constData());
        return false;
    }
    return true;
}

bool setUpClone(const QString &origin, const QString &directory)
{
    // Each step runs only if the one before it succeeded. Name and address are set in the clone
    // itself, so commits work on a machine with no git identity, and pull.rebase is off so that a
    // later pull merges whatever the user's own settings say.
    return QDir().mkpath(QFileInfo(directory).path()) &&
           runGit(QFileInfo(directory).path(), {"clone", "-q", origin, directory}) &&
           runGit(directory, {"config", "user.name", "Velmora Test"}) &&
           runGit(directory, {"config", "user.email", "test@velmora.invalid"}) &&
           runGit(directory, {"config", "pull.rebase", "false"});
}

} // namespace

// Lets Qt Test carry a std::function as a data column and fetch it back by type.
Q_DECLARE_METATYPE(TreeChange)

void MainWindowTest::outsideChangesShowInTheTree_data()
{
    // Each row changes the files and gives the whole tree expected after it. The test needs the
    // profile with id beta and the folder Lab to outlive every row, as it checks selection and
    // expansion on them.
    QTest::addColumn<TreeChange>("change");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("added") << TreeChange([](const QString &s) {
        writeFile(s + "/Lab/delta.vmp", profileFile("delta", "delta", "Lab"));
    })
                           << QStringList{"User sessions/Lab/Deep/gamma", "User sessions/Lab/beta",
                                          "User sessions/Lab/delta", "User sessions/alpha"};
    // The same file truncated and written again. The row after this one puts a new file under the
    // same name instead, which a watcher can see in a different way.
    QTest::newRow("changed in place")
        << TreeChange([](const QString &s) {
               writeFile(s + "/alpha.vmp", profileFile("alpha", "alpha two", kRoot));
           })
        << QStringList{"User sessions/Lab/Deep/gamma", "User sessions/Lab/beta",
                       "User sessions/alpha two"};
    QTest::newRow("replaced") << TreeChange([](const QString &s) {
        replaceFile(s + "/Lab/beta.vmp", profileFile("beta", "beta two", "Lab"));
    })
                              << QStringList{"User sessions/Lab/Deep/gamma",
                                             "User sessions/Lab/beta two", "User sessions/alpha"};
    // The folder stays on disk without a session, so the listing shows it as "Lab/Deep/".
    QTest::newRow("removed") << TreeChange([](const QString &s) {
        QVERIFY(QFile::remove(s + "/Lab/Deep/gamma.vmp"));
    }) << QStringList{"User sessions/Lab/Deep/", "User sessions/Lab/beta", "User sessions/alpha"};
    // First the content, then the place: once moved, the folder named in the file and the one it
    // lies in agree. The window may look in between; the test waits for the final state.
    QTest::newRow("renamed into another folder")
        << TreeChange([](const QString &s) {
               writeFile(s + "/Lab/Deep/gamma.vmp", profileFile("gamma", "gamma", kRoot));
               QVERIFY(QFile::rename(s + "/Lab/Deep/gamma.vmp", s + "/gamma.vmp"));
           })
        << QStringList{"User sessions/Lab/Deep/", "User sessions/Lab/beta", "User sessions/alpha",
                       "User sessions/gamma"};
    QTest::newRow("folder added") << TreeChange([](const QString &s) {
        QVERIFY(QDir(s).mkpath("Lab/New"));
    })
                                  << QStringList{"User sessions/Lab/Deep/gamma",
                                                 "User sessions/Lab/New/", "User sessions/Lab/beta",
                                                 "User sessions/alpha"};
    // As a checkout of another branch: every file and folder replaced at once.
    QTest::newRow("whole tree replaced") << TreeChange([](const QString &s) {
        QVERIFY(QDir(s + "/Lab").removeRecursively());
        QVERIFY(QFile::remove(s + "/alpha.vmp"));
        writeFile(s + "/Lab/beta.vmp", profileFile("beta", "beta", "Lab"));
        // Numbers are padded to two digits, t00 to t39, so the expected list built below in
        // counting order is also in sorted order; without the padding t10 would come before t2.
        for (int i = 0; i < 40; ++i) {
            const QString id = QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
            writeFile(s + "/Team/" + id + ".vmp", profileFile(id, id, "Team"));
        }
    }) <<
        [] {
            QStringList expected{"User sessions/Lab/beta"};
            for (int i = 0; i < 40; ++i)
                expected.append(
                    QStringLiteral("User sessions/Team/t%1").arg(i, 2, 10, QLatin1Char('0')));
            return expected;
        }();
}

void MainWindowTest::outsideChangesShowInTheTree()
{
    QFETCH(TreeChange, change);
    QFETCH(QStringList, expected);
    storeProfile(
        makeProfile(QStringLiteral("alpha"), QStringLiteral("alpha"), kRoot, SessionKind::Vnc));
    // The password makes a reload visible: the rows that rewrite beta write no password, so one
    // found at the end was not read from there.
    SessionProfile beta = makeProfile(QStringLiteral("beta"), QStringLiteral("beta"),
                                      QStringLiteral("User sessions/Lab"));
    beta.auth.password = QStringLiteral("beta-password");
    storeProfile(beta);
    storeProfile(makeProfile(QStringLiteral("gamma"), QStringLiteral("gamma"),
                             QStringLiteral("User sessions/Lab/Deep")));
    const auto window = makeWindow();
    QTreeView *tree = sessionsTreeOf(*window);

    // What the user made of the tree: a folder collapsed, a session current, a tab open.
    const QModelIndex deep = findByRole(tree, MainWindow::FolderPathRole, "User sessions/Lab/Deep");
    QVERIFY(deep.isValid());
    tree->collapse(deep);
    openFromTree(*window, QStringLiteral("alpha"));
    tree->setCurrentIndex(findTreeItem(tree, QStringLiteral("beta")));
    // Tab 0 is there before any session is opened, so the session just opened is tab 1. The
    // QPointer turns null if the widget is deleted, which the last tab check would notice.
    QPointer<QWidget> tab = workspaceTabsOf(*window)->widget(1);
    QVERIFY(tab);

    change(sessionsDirectory());
    QTRY_COMPARE_WITH_TIMEOUT(treeListing(tree), expected, kWaitMs);

    const QModelIndex stillDeep =
        findByRole(tree, MainWindow::FolderPathRole, "User sessions/Lab/Deep");
    // Deep is gone in the row that replaces the whole tree, and empty where gamma was removed or
    // moved. Its collapsed state counts only while it still has rows to hide.
    if (stillDeep.isValid())
        QVERIFY(!tree->isExpanded(stillDeep) || tree->model()->rowCount(stillDeep) == 0);
    QVERIFY(tree->isExpanded(findByRole(tree, MainWindow::FolderPathRole, "User sessions/Lab")));
    QVERIFY(tree->currentIndex().isValid());
    QCOMPARE(tree->currentIndex().data(MainWindow::SessionIdRole).toString(),
             QStringLiteral("beta"));
    // Current and selected are separate in Qt; a rebuild could restore one without the other.
    QVERIFY(tree->selectionModel()->isSelected(tree->currentIndex()));
    QCOMPARE(workspaceTabsOf(*window)->count(), 2);
    // The very same widget, not a new tab for the same session. In the row that removes alpha's
    // file its tab stays as well.
    QCOMPARE(workspaceTabsOf(*window)->widget(1), tab.data());
    // Passwords come from the keyring again, not from the files.
    QCOMPARE(window->repository.findById(QStringLiteral("beta"))->auth.password,
             std::optional<QString>(QStringLiteral("beta-password")));
}

void MainWindowTest::ownWritesDoNotReloadTheTree()
{
    storeProfile(makeProfile(QStringLiteral("alpha"), QStringLiteral("alpha"), kRoot));
    const auto window = makeWindow();
    QSignalSpy looked(window->sessionsWatcher, &domain::SessionTreeWatcher::changed);

    // The program's own saves and delete: the watcher sees them, the tree stays as it is.
    SessionProfile edited = *window->repository.findById(QStringLiteral("alpha"));
    edited.host = QStringLiteral("127.0.0.2");
    QVERIFY(window->repository.upsert(edited));
    QVERIFY(window->repository.upsert(makeProfile("beta", "beta", kRoot)));
    QVERIFY(window->repository.deleteSession(QStringLiteral("beta")));
    window->followStore();
    // Nothing of the tree changes: no row comes or goes, no item is redrawn or reset.
    QAbstractItemModel *model = sessionsTreeOf(*window)->model();
    // Persistent indexes turn invalid when their row is removed, so they reveal a tree that was
    // rebuilt with the same content.
    const QPersistentModelIndex root = model->index(0, 0);
    const QPersistentModelIndex alpha =
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("alpha"));
    QVERIFY(root.isValid() && alpha.isValid());
    // These spies start after followStore(), so what it does to the model is not counted; only
    // what the watcher's report sets off is.
    QSignalSpy told(window->sessionsNotifier, &SessionsChangeNotifier::changed);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy redrawn(model, &QAbstractItemModel::dataChanged);
    // QSignalSpy keeps arguments as QVariant and needs both layoutChanged types registered before
    // it is built.
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    QSignalSpy laidOut(model, &QAbstractItemModel::layoutChanged);
    // Zero counts mean something only once the watcher has reported. processEvents() then lets
    // queued follow-ups run before the counting.
    QTRY_VERIFY_WITH_TIMEOUT(looked.count() >= 1, kWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(told.count(), 0);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(redrawn.count(), 0);
    QCOMPARE(laidOut.count(), 0);
    QVERIFY(root.isValid() && alpha.isValid());
    QCOMPARE(treeListing(sessionsTreeOf(*window)), QStringList({"User sessions/alpha"}));

    // Another program's change reloads it.
    writeFile(sessionsDirectory() + "/gamma.vmp", profileFile("gamma", "gamma", kRoot));
    QTRY_VERIFY_WITH_TIMEOUT(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("gamma")).isValid(), kWaitMs);
    // Counterpart of the zeros above: the same spies do fire when the tree really changes.
    QVERIFY(told.count() >= 1);
    QVERIFY(inserted.count() >= 1);
}

void MainWindowTest::editOfAProfileChangedOutside_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("profiles"); // "name:port" of every stored profile
    QTest::addColumn<QString>("message");      // an edit saves and opens no tab

    QTest::newRow("take the file's version")
        << QStringLiteral("Take the file's version") << QStringList{"theirs:2"}
        << QStringLiteral("Saved theirs");
    QTest::newRow("keep mine") << QStringLiteral("Keep mine") << QStringList{"edited:1"}
                               << QStringLiteral("Saved edited");
    // Keeping both is the one choice that leaves two profiles: the outside version under its own
    // name, and the edit with "(mine)" added to its name.
    QTest::newRow("keep both") << QStringLiteral("Keep both")
                               << QStringList{"edited (mine):1", "theirs:2"}
                               << QStringLiteral("Saved edited (mine)");
}

void MainWindowTest::editOfAProfileChangedOutside()
{
    QFETCH(QString, choice);
    QFETCH(QStringList, profiles);
    QFETCH(QString, message);
    // Ports stand for the versions: 1 is the one in Velmora, 2 the one written outside.
    const int mine = closedLoopbackPort();
    const int theirs = closedLoopbackPort();
    SessionProfile original = makeProfile(QStringLiteral("srv"), QStringLiteral("server"), kRoot);
    original.host = QStringLiteral("127.0.0.1");
    original.port = mine;
    storeProfile(original);
    const QString file = sessionsDirectory() + "/srv.vmp";
    const QByteArray theirFile = profileFile("srv", "theirs", kRoot, theirs);

    const auto window = makeWindow();
    QSignalSpy looked(window->sessionsWatcher, &domain::SessionTreeWatcher::changed);
    QString asked;
    QString shownOnDisk;
    const auto box = ModalHandler::on<QMessageBox>([&](QMessageBox *shown) {
        asked = shown->text();
        shownOnDisk = shown->informativeText();
        clickButton(shown, choice);
    });
    // Handlers for both dialogs exist before editSession() is called: the editor blocks there, and
    // its OK brings up the question while the call is still running.
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("sshNameEdit"))
            ->setText(QStringLiteral("edited"));
        // A colleague's change arrives while the editor is open; the window notices it first.
        replaceFile(file, theirFile);
        // The wait runs the event loop inside the open editor, which is what lets the watcher
        // report before OK is clicked.
        QTRY_VERIFY_WITH_TIMEOUT(looked.count() >= 1, kWaitMs);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    editSession(*window, QStringLiteral("srv"));
    QVERIFY(editor->wasHandled());
    QVERIFY(box->wasHandled());
    // The question names the profile as the tree showed it, and says what the file holds now.
    QVERIFY(asked.contains(QStringLiteral("'server' was changed on disk")));
    QVERIFY(shownOnDisk.contains(
        QStringLiteral("'theirs' in User sessions, 127.0.0.1:%1").arg(theirs)));

    // Real port numbers differ from run to run. Mapping mine to 1 and anything else to 2 lets the
    // rows hold fixed text such as "edited:1".
    const auto described = [&](const QList<SessionProfile> &list) {
        QStringList result;
        for (const SessionProfile &p : list)
            result.append(QStringLiteral("%1:%2").arg(p.name).arg(p.port == mine ? 1 : 2));
        result.sort();
        return result;
    };
    QCOMPARE(described(window->repository.loadAll()), profiles);
    // A second repository reads the files afresh, so a choice applied only in memory would show up
    // here.
    domain::SessionRepository reread;
    QCOMPARE(described(reread.loadAll()), profiles);
    // With Keep both, srv.vmp holds the outside version byte for byte, so the edit must have gone
    // to a file of its own.
    if (choice != QLatin1String("Keep mine"))
        QCOMPARE(readFile(file), theirFile);
    QCOMPARE(window->statusBar()->currentMessage(), message);
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
    QVERIFY(!window->repository.changedOutside());
}

void MainWindowTest::untouchedEditOfAProfileChangedOutside()
{
    storeProfile(makeProfile(QStringLiteral("srv"), QStringLiteral("server"), kRoot));
    const QString file = sessionsDirectory() + "/srv.vmp";
    const QByteArray theirFile = profileFile("srv", "theirs", kRoot);
    const auto window = makeWindow();
    // A guard: should the question come after all, it is dismissed and noted, so the test fails on
    // wasHandled() rather than hanging in a modal box.
    const auto box = ModalHandler::on<QMessageBox>([](QMessageBox *shown) { shown->reject(); });
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        writeFile(file, theirFile);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    editSession(*window, QStringLiteral("srv"));
    QVERIFY(editor->wasHandled());
    // OK without an edit: no question, the file's version stays.
    QVERIFY(!box->wasHandled());
    QCOMPARE(readFile(file), theirFile);
    QCOMPARE(window->repository.findById(QStringLiteral("srv"))->name, QStringLiteral("theirs"));
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
}

void MainWindowTest::editOfAProfileWhoseFileGotConflictMarkers_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<bool>("fileKept"); // the file with the markers, as the merge left it
    QTest::addColumn<QString>("message");

    // The tree item's text is the file name with the reason in brackets, since no profile name can
    // be read from the broken file.
    const QString marked = QStringLiteral("User sessions/srv.vmp (has merge conflict markers)");
    QTest::newRow("take the file's version")
        << QStringLiteral("Take the file's version") << QStringList{marked} << true
        << QStringLiteral("srv.vmp has merge conflict markers: it is marked in the sessions tree");
    QTest::newRow("keep mine") << QStringLiteral("Keep mine") << QStringList{"User sessions/edited"}
                               << false << QStringLiteral("Saved edited");
    QTest::newRow("keep both") << QStringLiteral("Keep both")
                               << QStringList{"User sessions/edited (mine)", marked} << true
                               << QStringLiteral("Saved edited (mine)");
}

void MainWindowTest::editOfAProfileWhoseFileGotConflictMarkers()
{
    QFETCH(QString, choice);
    QFETCH(QStringList, tree);
    QFETCH(bool, fileKept);
    QFETCH(QString, message);
    storeProfile(makeProfile(QStringLiteral("srv"), QStringLiteral("server"), kRoot));
    const QString file = sessionsDirectory() + "/srv.vmp";
    // What git leaves after a conflict in one field. The marker lines make the whole file invalid
    // JSON, so QJsonDocument gives back no field of it, not even the id that stands above the
    // markers.
    const QByteArray conflicted = "{\n    \"id\": \"srv\",\n<<<<<<< HEAD\n    \"name\": \"ours\"\n"
                                  "=======\n    \"name\": \"theirs\"\n>>>>>>> origin/main\n}\n";

    const auto window = makeWindow();
    QSignalSpy looked(window->sessionsWatcher, &domain::SessionTreeWatcher::changed);
    QString shownOnDisk;
    const auto box = ModalHandler::on<QMessageBox>([&](QMessageBox *shown) {
        shownOnDisk = shown->informativeText();
        clickButton(shown, choice);
    });
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("sshNameEdit"))
            ->setText(QStringLiteral("edited"));
        // A pull that ends in a conflict, while the editor is open.
        writeFile(file, conflicted);
        QTRY_VERIFY_WITH_TIMEOUT(looked.count() >= 1, kWaitMs);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    editSession(*window, QStringLiteral("srv"));
    QVERIFY(editor->wasHandled());
    // The save asks, as for a file changed outside, and says what is wrong with the file.
    QVERIFY(box->wasHandled());
    QVERIFY2(shownOnDisk.contains(QStringLiteral("srv.vmp has merge conflict markers")),
             qPrintable(shownOnDisk));

    QCOMPARE(treeListing(sessionsTreeOf(*window)), tree);
    if (fileKept)
        QCOMPARE(readFile(file), conflicted);
    // Never a second file of the id: while the marked file stays, no readable one holds it.
    QDirIterator it(sessionsDirectory(), {"*.vmp"}, QDir::Files, QDirIterator::Subdirectories);
    int readable = 0;
    while (it.hasNext()) {
        // Parsing the marked file gives a null document and so an empty object, which is not
        // counted. Keep both therefore expects 0, and the saved copy has to carry another id than
        // srv; Keep mine expects 1, the overwritten file.
        const QJsonObject object = QJsonDocument::fromJson(readFile(it.next())).object();
        readable += object.value("id") == QJsonValue("srv") ? 1 : 0;
    }
    QCOMPARE(readable, fileKept ? 0 : 1);
    QCOMPARE(window->statusBar()->currentMessage(), message);
    domain::SessionRepository reread;
    QCOMPARE(reread.unreadableFiles().size(), fileKept ? 1 : 0);
}

void MainWindowTest::unreadableFileIsNamedInItsFolder()
{
    storeProfile(
        makeProfile(QStringLiteral("good"), QStringLiteral("good"), QStringLiteral("Lab")));
    const QString file = sessionsDirectory() + "/Lab/p.vmp";
    writeFile(file, "{\n<<<<<<< HEAD\n\"id\": \"p\"\n=======\n\"id\": \"q\"\n>>>>>>> theirs\n}\n");
    const auto window = makeWindow();
    QCOMPARE(treeListing(sessionsTreeOf(*window)),
             QStringList({"User sessions/Lab/good", "User sessions/Lab/p.vmp (has merge conflict "
                                                    "markers)"}));
    QCOMPARE(
        window->statusBar()->currentMessage(),
        QStringLiteral("Lab/p.vmp has merge conflict markers: it is marked in the sessions tree"));
    const QModelIndex item =
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("p.vmp (has merge conflict markers)"));
    QVERIFY(item.isValid());
    // The entry stands for no session, so it can be neither selected nor dragged into another
    // folder.
    QVERIFY(!(item.flags() & (Qt::ItemIsSelectable | Qt::ItemIsDragEnabled)));
    QCOMPARE(item.data(MainWindow::UnreadableFileRole).toString(), file);
    QVERIFY(item.data(Qt::ToolTipRole).toString().contains(file));

    // Mended outside, it shows as the session it is.
    replaceFile(file, profileFile("p", "mended", "Lab"));
    QTRY_COMPARE_WITH_TIMEOUT(treeListing(sessionsTreeOf(*window)),
                              QStringList({"User sessions/Lab/good", "User sessions/Lab/mended"}),
                              kWaitMs);
}

void MainWindowTest::editAfterAFolderWasRenamedOutside()
{
    // The file goes on naming customers/initech as its folder after the rename below, so the
    // listing shows that the directory decides and not the field. The last part of
    // "customers/globex/initech" is the profile's name.
    writeFile(sessionsDirectory() + "/customers/initech/p005.vmp",
              profileFile("p005", "initech", "customers/initech"));
    const auto window = makeWindow();
    // As a pull of a teammate's `git mv customers/initech customers/globex` leaves it.
    QVERIFY(QDir(sessionsDirectory()).rename("customers/initech", "customers/globex"));
    QTRY_COMPARE_WITH_TIMEOUT(treeListing(sessionsTreeOf(*window)),
                              QStringList{"User sessions/customers/globex/initech"}, kWaitMs);

    // The word globex is nowhere in the file as first written, so finding it there later shows
    // that a save reached the moved file.
    const auto editor = ModalHandler::on<SessionEditorDialog>([](SessionEditorDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("sshNameEdit"))
            ->setText(QStringLiteral("globex"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    editSession(*window, QStringLiteral("p005"));
    QVERIFY(editor->wasHandled());
    // Saved where it lies; the old folder is not made again.
    QVERIFY(readFile(sessionsDirectory() + "/customers/globex/p005.vmp").contains("globex"));
    QVERIFY(!QFileInfo::exists(sessionsDirectory() + "/customers/initech"));
    QCOMPARE(treeListing(sessionsTreeOf(*window)),
             QStringList{"User sessions/customers/globex/globex"});
}

void MainWindowTest::editOfAHandWrittenSshProfileChangesOneLine()
{
    // As a teammate wrote it: another indentation and key order, a key this version does not
    // know, a jump chain the SSH page does not show.
    const QByteArray handWritten = "{\n"
                                   "  \"id\": \"p005\",\n"
                                   "  \"name\": \"Initech web\",\n"
                                   "  \"kind\": \"ssh\",\n"
                                   "  \"host\": \"127.0.0.1\",\n"
                                   "  \"port\": 22,\n"
                                   "  \"team\": {\"owner\": \"ops\"},\n"
                                   "  \"auth\": {\"username\": \"deploy\"},\n"
                                   "  \"tunnel\": {\"enabled\": true, \"jumpHost\": "
                                   "\"bastion1,bastion2\"},\n"
                                   "  \"folderPath\": \"User sessions/customers/initech\"\n"
                                   "}\n";
    const QString file = sessionsDirectory() + "/customers/initech/p005.vmp";
    writeFile(file, handWritten);
    const auto window = makeWindow();
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("sshNameEdit"))
            ->setText(QStringLiteral("Initech www"));
        // The password is edited as well, yet it must not turn up in the file: the byte comparison
        // below allows the new name and nothing else.
        dialog->findChild<QLineEdit *>(QStringLiteral("sshPasswordEdit"))
            ->setText(QStringLiteral("secret"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    editSession(*window, QStringLiteral("p005"));
    QVERIFY(editor->wasHandled());
    // Replacing the quoted name in the original gives the exact bytes expected: indentation, key
    // order, the unknown team key and the jump chain all have to survive.
    QCOMPARE(readFile(file), QByteArray(handWritten).replace("\"Initech web\"", "\"Initech www\""));
    const SessionProfile *saved = window->repository.findById(QStringLiteral("p005"));
    QVERIFY(saved->tunnel.enabled);
    QCOMPARE(saved->tunnel.jumpHost, QStringLiteral("bastion1,bastion2"));
    // The file has a user name under auth; saving must not copy it into the VNC settings.
    QVERIFY(saved->vnc.username.isEmpty());
    QCOMPARE(saved->auth.password, std::optional<QString>(QStringLiteral("secret")));
}

void MainWindowTest::deleteOfAProfileChangedOutside_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("keep the file's version") << QStringLiteral("Keep the file's version") << false;
    QTest::newRow("delete anyway") << QStringLiteral("Delete anyway") << true;
}

void MainWindowTest::deleteOfAProfileChangedOutside()
{
    QFETCH(QString, choice);
    QFETCH(bool, deleted);
    storeProfile(makeProfile(QStringLiteral("srv"), QStringLiteral("server"), kRoot));
    const auto window = makeWindow();
    // Looked up before the file changes, so the delete starts from the version the user saw.
    const QModelIndex item = findTreeItem(sessionsTreeOf(*window), QStringLiteral("server"));
    const QString file = sessionsDirectory() + "/srv.vmp";
    const QByteArray theirFile = profileFile("srv", "theirs", kRoot);
    writeFile(file, theirFile);

    std::unique_ptr<ModalHandler> second;
    QString asked;
    // Both questions are message boxes, so a second handler set up in advance could catch the
    // first one. It is made inside the first, before Yes is clicked, because that click leads
    // straight to the second question.
    const auto first = ModalHandler::on<QMessageBox>([&](QMessageBox *question) {
        // After "Delete session?" comes the question about the change.
        second = ModalHandler::on<QMessageBox>([&](QMessageBox *shown) {
            asked = shown->text();
            clickButton(shown, choice);
        });
        question->button(QMessageBox::Yes)->click();
    });
    window->deleteTreeItem(item);
    QVERIFY(first->wasHandled());
    QVERIFY(second && second->wasHandled());
    QVERIFY(asked.contains(QStringLiteral("changed on disk")));

    QCOMPARE(QFileInfo::exists(file), !deleted);
    if (!deleted) {
        QCOMPARE(readFile(file), theirFile);
        QVERIFY(findTreeItem(sessionsTreeOf(*window), QStringLiteral("theirs")).isValid());
    }
    // The old name is gone either way: replaced by "theirs" in the tree when the file is kept,
    // removed with it when it is deleted.
    QVERIFY(!findTreeItem(sessionsTreeOf(*window), QStringLiteral("server")).isValid());
    QCOMPARE(bool(window->repository.findById(QStringLiteral("srv"))), !deleted);
}

void MainWindowTest::moveOfAProfileChangedOutside()
{
    storeProfile(makeProfile(QStringLiteral("srv"), QStringLiteral("server"), kRoot));
    makeFolderDirectory(QStringLiteral("Lab"));
    const auto window = makeWindow();
    const QString file = sessionsDirectory() + "/srv.vmp";
    const QByteArray theirFile = profileFile("srv", "theirs", kRoot);
    // Written right before the move without waiting for the watcher: the tree still says "server",
    // and the move itself has to notice the newer file.
    writeFile(file, theirFile);

    window->moveTreeItemToFolder(findTreeItem(sessionsTreeOf(*window), QStringLiteral("server")),
                                 QStringLiteral("User sessions/Lab"));
    // Nothing moved or written; the tree shows the file's version and says why.
    QCOMPARE(readFile(file), theirFile);
    QVERIFY(!QFileInfo::exists(sessionsDirectory() + "/Lab/srv.vmp"));
    QVERIFY(findTreeItem(sessionsTreeOf(*window), QStringLiteral("theirs")).isValid());
    QVERIFY(window->statusBar()->currentMessage().contains(QStringLiteral("changed on disk")));
}

void MainWindowTest::renameOfAFolderWithAProfileChangedOutside()
{
    storeProfile(makeProfile(QStringLiteral("srv"), QStringLiteral("server"),
                             QStringLiteral("User sessions/Lab")));
    const auto window = makeWindow();
    const QString file = sessionsDirectory() + "/Lab/srv.vmp";
    // The change is to a profile inside the folder. Renaming the folder would carry that file
    // along, so the rename has to look at what lies below it first.
    const QByteArray theirFile = profileFile("srv", "theirs", "Lab");
    writeFile(file, theirFile);

    const auto input = ModalHandler::on<QInputDialog>([](QInputDialog *dialog) {
        dialog->setTextValue(QStringLiteral("Workshop"));
        dialog->accept();
    });
    window->askAndRenameFolder(findTreeItem(sessionsTreeOf(*window), QStringLiteral("Lab")));
    QVERIFY(input->wasHandled());
    // Nothing renamed or written; the tree shows the file's version and says why.
    QCOMPARE(readFile(file), theirFile);
    QVERIFY(!QFileInfo::exists(sessionsDirectory() + "/Workshop"));
    QVERIFY(findTreeItem(sessionsTreeOf(*window), QStringLiteral("theirs")).isValid());
    QVERIFY(window->statusBar()->currentMessage().contains(QStringLiteral("changed on disk")));
}

void MainWindowTest::linkedSharedFolderInTheWindow()
{
    QTemporaryDir synced;
    QVERIFY(synced.isValid());
    // The files live outside the sessions directory and are reached from there only through the
    // link. Their folder is given as "Shared", the name of the link, not of the temporary
    // directory.
    writeFile(synced.path() + "/team.vmp", profileFile("team", "team", "Shared"));
    writeFile(synced.path() + "/README", "not a profile");
    QVERIFY(QDir().mkpath(sessionsDirectory()));
    QVERIFY(QFile::link(synced.path(), sessionsDirectory() + "/Shared"));
    const auto window = makeWindow();
    QCOMPARE(treeListing(sessionsTreeOf(*window)), QStringList{"User sessions/Shared/team"});

    // A colleague's profile arrives through the sync, in a folder of its own.
    writeFile(synced.path() + "/Ops/ops.vmp", profileFile("ops", "ops", "Shared/Ops"));
    // The new file lies in a new subfolder behind the link, so the watcher has to follow links and
    // pick up new directories. Parentheses around the list keep its commas from splitting the
    // macro's arguments.
    QTRY_COMPARE_WITH_TIMEOUT(
        treeListing(sessionsTreeOf(*window)),
        (QStringList{"User sessions/Shared/Ops/ops", "User sessions/Shared/team"}), kWaitMs);

    // Edited here: written behind the link.
    sessionsTreeOf(*window)->setCurrentIndex(findTreeItem(sessionsTreeOf(*window), "team"));
    const auto editor = ModalHandler::on<SessionEditorDialog>([](SessionEditorDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("sshNameEdit"))
            ->setText(QStringLiteral("team edited"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    triggerMenuEntry(*window, "Sessions", "Edit Selected Session");
    QVERIFY(editor->wasHandled());
    QVERIFY(readFile(synced.path() + "/team.vmp").contains("team edited"));
    // The link must still be a link: a save that put a real folder in its place would cut this
    // user off from the synced files.
    QVERIFY(QFileInfo(sessionsDirectory() + "/Shared").isSymLink());
    QCOMPARE(readFile(synced.path() + "/README"), QByteArray("not a profile"));
}

void MainWindowTest::gitRepositoryAsSessionsRoot()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString origin = scratch.path() + "/origin.git";
    // Bare, because a push to the checked-out branch of an ordinary repository is refused by
    // default.
    QVERIFY(runGit(scratch.path(), {"init", "-q", "--bare", "-b", "main", origin}));

    // A colleague's clone, with a store of its own below another home directory.
    const QString otherHome = scratch.path() + "/colleague";
    const QString otherSessions = otherHome + "/.velmora/userprofile/sessions";
    QVERIFY(setUpClone(origin, otherSessions));
    const QByteArray ownHome = qgetenv("HOME");
    // HOME is changed only while the colleague's repository is constructed, so that it settles on
    // the colleague's directory. It goes on writing there after HOME is back, which the commits in
    // that clone depend on.
    qputenv("HOME", QFile::encodeName(otherHome));
    auto colleague = std::make_unique<domain::SessionRepository>();
    qputenv("HOME", ownHome);
    for (SessionProfile profile :
         {makeProfile("one", "one", kRoot), makeProfile("two", "two", "User sessions/Lab")}) {
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = closedLoopbackPort();
        QVERIFY(colleague->upsert(profile));
    }
    QVERIFY(runGit(otherSessions, {"add", "-A"}));
    QVERIFY(runGit(otherSessions, {"commit", "-q", "-m", "Two profiles"}));
    // HEAD:main names the target branch, so it does not matter what the clone of the still empty
    // origin called its own branch.
    QVERIFY(runGit(otherSessions, {"push", "-q", "origin", "HEAD:main"}));

    // This user's clone is the sessions root of the window.
    QVERIFY(setUpClone(origin, sessionsDirectory()));
    // The clone comes before the window, because git clones only into a missing or empty
    // directory, and the window then loads the profiles from it.
    const auto window = makeWindow();
    QCOMPARE(treeListing(sessionsTreeOf(*window)),
             (QStringList{"User sessions/Lab/two", "User sessions/one"}));

    // Each edits another profile and commits.
    sessionsTreeOf(*window)->setCurrentIndex(findTreeItem(sessionsTreeOf(*window), "one"));
    const auto editor = ModalHandler::on<SessionEditorDialog>([](SessionEditorDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("sshNameEdit"))
            ->setText(QStringLiteral("one edited here"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    triggerMenuEntry(*window, "Sessions", "Edit Selected Session");
    QVERIFY(editor->wasHandled());
    // -am commits files git already tracks. A save that had left a new file beside the old one
    // would stay uncommitted and show in the status check later.
    QVERIFY(runGit(sessionsDirectory(), {"commit", "-q", "-am", "One edited"}));

    SessionProfile two = *colleague->findById(QStringLiteral("two"));
    two.name = QStringLiteral("two edited there");
    QVERIFY(colleague->upsert(two));
    QVERIFY(runGit(otherSessions, {"commit", "-q", "-am", "Two edited"}));
    QVERIFY(runGit(otherSessions, {"push", "-q", "origin", "HEAD:main"}));

    // The pull merges without a conflict, and the tree shows both edits.
    QVERIFY(runGit(sessionsDirectory(), {"pull", "-q", "--no-edit", "origin", "main"}));
    // Porcelain output has a line for each modified or untracked file, so an empty answer also
    // rules out leftovers of the save.
    QByteArray status;
    QVERIFY(runGit(sessionsDirectory(), {"status", "--porcelain"}, &status));
    QCOMPARE(status, QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(
        treeListing(sessionsTreeOf(*window)),
        (QStringList{"User sessions/Lab/two edited there", "User sessions/one edited here"}),
        kWaitMs);
    // Only real changes reach the repository: a save of an unchanged profile leaves it clean.
    QVERIFY(window->repository.upsert(*window->repository.findById(QStringLiteral("two"))));
    QVERIFY(runGit(sessionsDirectory(), {"status", "--porcelain"}, &status));
    QCOMPARE(status, QByteArray());
}

void MainWindowTest::unchangedEditLeavesTheFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // This row goes through the program's own serializer. The other is hand-typed, with no kind
    // and an extra key, so a rewrite by the program would be unlikely to give the same bytes.
    SessionProfile written = makeProfile(QStringLiteral("srv"), QStringLiteral("server"), kRoot);
    written.host = QStringLiteral("127.0.0.1");
    written.port = closedLoopbackPort();
    written.auth.username = QStringLiteral("admin");
    written.auth.privateKeyPath = QStringLiteral("/home/admin/.ssh/id_ed25519");
    QTest::newRow("written by Velmora") << QJsonDocument(domain::profileToJson(written)).toJson();
    QTest::newRow("written by hand")
        << QStringLiteral(R"({"id":"srv","name":"server","host":"127.0.0.1","port":%1,)"
                          R"("auth":{"username":"admin"},"comment":"kept"})")
               .arg(closedLoopbackPort())
               .toUtf8();
}

void MainWindowTest::unchangedEditLeavesTheFile()
{
    QFETCH(QByteArray, content);
    const QString file = sessionsDirectory() + "/srv.vmp";
    writeFile(file, content);
    const auto window = makeWindow();
    const QFileInfo before(file);
    // The inode tells what the content cannot: identical bytes saved through a new file renamed
    // over the old one would pass the comparison, but the name would then lead to another inode. A
    // failed stat gives 0.
    const auto inode = [&] {
        struct stat info = {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_ino : 0;
    };
    const auto inodeBefore = inode();

    // OK in the editor without a change: the file is not written at all.
    sessionsTreeOf(*window)->setCurrentIndex(findTreeItem(sessionsTreeOf(*window), "server"));
    const auto editor = ModalHandler::on<SessionEditorDialog>([](SessionEditorDialog *dialog) {
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    triggerMenuEntry(*window, "Sessions", "Edit Selected Session");
    QVERIFY(editor->wasHandled());
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
    QCOMPARE(readFile(file), content);
    QCOMPARE(inode(), inodeBefore);
}

void MainWindowTest::outsideChangeWaitsForAnOpenDialog()
{
    storeProfile(makeProfile(QStringLiteral("srv"), QStringLiteral("server"), kRoot));
    makeFolderDirectory(QStringLiteral("Lab"));
    const auto window = makeWindow();
    QSignalSpy looked(window->sessionsWatcher, &domain::SessionTreeWatcher::changed);

    // The move asks for the folder while it holds the tree's index; a change from outside arrives
    // meanwhile, and the tree follows it only once the dialog is done.
    const auto dialog = ModalHandler::on<QInputDialog>([&](QInputDialog *input) {
        // Inside the handler the move is halfway: it has its item and waits for a folder. The wait
        // below runs the event loop until the watcher has reported; only then do the checks that
        // "server" is there and "other" is not show that the reload was held back.
        writeFile(sessionsDirectory() + "/other.vmp", profileFile("other", "other", kRoot));
        QTRY_VERIFY_WITH_TIMEOUT(looked.count() >= 1, kWaitMs);
        QVERIFY(findTreeItem(sessionsTreeOf(*window), QStringLiteral("server")).isValid());
        QVERIFY(!findTreeItem(sessionsTreeOf(*window), QStringLiteral("other")).isValid());
        input->setTextValue(QStringLiteral("User sessions/Lab"));
        input->accept();
    });
    window->askAndMoveTreeItem(findTreeItem(sessionsTreeOf(*window), QStringLiteral("server")));
    QVERIFY(dialog->wasHandled());
    QVERIFY(QFileInfo::exists(sessionsDirectory() + "/Lab/srv.vmp"));
    // The postponed reload is not lost: once the dialog is closed, the other profile appears.
    QTRY_VERIFY_WITH_TIMEOUT(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("other")).isValid(), kWaitMs);
    QCOMPARE(treeListing(sessionsTreeOf(*window)),
             (QStringList{"User sessions/Lab/server", "User sessions/other"}));
}
