/*
 * Drives the main window through folder and session renames, duplicating, connecting and notes
 * editing, then checks the outcome in the tree, in the store and in the files. Menus and dialogs
 * here are modal, so a test arms its handler first, performs the click, key or menu action that
 * opens them, and asks wasHandled afterwards. Profiles are stored before the window is made, so
 * that it finds them at start. A newly constructed SessionRepository serves as the view of what
 * reached the disk, while the window's own repository shows what it holds in memory.
 */
#include "MainWindowTest.h"

#include "ModalHandler.h"
#include "domain/SessionRepository.h"
#include "editor/SessionEditorDialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <csignal>

#include <sys/resource.h>

using domain::SessionKind;
using domain::SessionProfile;

namespace {

// The point is in viewport coordinates, as visualRect gives them, so clicks must go to the tree's
// viewport and not to the tree. A text without a row yields a null point, that is (0, 0), and not
// a failure.
QPoint centreOf(const QTreeView *tree, const QString &text)
{
    const QModelIndex index = findTreeItem(tree, text);
    return index.isValid() ? tree->visualRect(index).center() : QPoint();
}

// The handler runs only after this function has returned, so it captures the entry by value. The
// text must match exactly, including the dots of "Rename...".
std::unique_ptr<ModalHandler> chooseInMenu(const QString &entry)
{
    return ModalHandler::on<QMenu>([entry](QMenu *menu) {
        for (QAction *action : menu->actions()) {
            if (action->text() == entry) {
                // A click at the entry's place takes the same path as a user's click, which
                // calling trigger() on the action would bypass.
                clickThroughWindow(menu, Qt::LeftButton, menu->actionGeometry(action).center());
                return;
            }
        }
        // Reached when no entry has the text: closing the menu ends its modal loop, so the test
        // goes on to its checks instead of waiting for a choice.
        menu->close();
    });
}

// The caller's string behind proposed is written when the dialog opens, so it must outlive the
// handler. The proposal is read before the answer replaces it.
std::unique_ptr<ModalHandler> answerInput(const QString &answer, QString *proposed)
{
    return ModalHandler::on<QInputDialog>([answer, proposed](QInputDialog *input) {
        *proposed = input->textValue();
        input->setTextValue(answer);
        input->accept();
    });
}

// A file that cannot be opened and an empty one both give an empty array. Callers that compare
// contents therefore check first that they got some bytes.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives one entry per profile, such as "a:User sessions/Lab". Sorting makes the comparison
// independent of the order in which the store loads them.
QStringList folderOfEach(const domain::SessionRepository &store)
{
    QStringList result;
    for (const SessionProfile &profile : store.loadAll())
        result << profile.id + QLatin1Char(':') + profile.folderPath;
    result.sort();
    return result;
}

// Sessions > Edit Selected Session (F2) on the tree's current item: a folder is renamed.
void editSelected(const MainWindow &window)
{
    QAction *entry =
        menuEntry(window, QStringLiteral("Sessions"), QStringLiteral("Edit Selected Session"));
    // In a helper QVERIFY returns from the helper alone: the failure is recorded and the calling
    // test continues.
    QVERIFY(entry);
    entry->trigger();
}

// Makes the row with that text current and edits it from the menu.
void editItem(const MainWindow &window, const QString &text)
{
    QTreeView *tree = sessionsTreeOf(window);
    tree->setCurrentIndex(findTreeItem(tree, text));
    editSelected(window);
}

} // namespace

// Expected lists are written in sorted order because the test sorts what it finds. The sort goes
// by character code, so "Other" comes before "a_b".
void MainWindowTest::renameFolder_data()
{
    QTest::addColumn<bool>("fromMenu"); // else F2
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("profiles");
    QTest::addColumn<QStringList>("directories"); // relative to the sessions directory

    // Everything below the folder moves with it, including Empty, which holds no profile.
    QTest::newRow("F2 on a top folder")
        << false << "Lab"
        << "Workshop"
        << QStringList{"a:User sessions/Workshop", "b:User sessions/Workshop/Deep",
                       "c:User sessions/Other"}
        << QStringList{"Other", "Workshop", "Workshop/Deep", "Workshop/Deep/Empty"};
    // Only the last part of the path changes: Lab/Deep becomes Lab/Shallow, and profile a,
    // directly in Lab, stays where it is.
    QTest::newRow("menu on a nested folder")
        << true << "Deep"
        << "Shallow"
        << QStringList{"a:User sessions/Lab", "b:User sessions/Lab/Shallow",
                       "c:User sessions/Other"}
        << QStringList{"Lab", "Lab/Shallow", "Lab/Shallow/Empty", "Other"};
    // The outer blanks go and the slash becomes an underscore, so "  a/b  " gives the single
    // folder a_b and not a folder b inside a.
    QTest::newRow("name cleaned as a new folder's")
        << true << "Lab"
        << "  a/b  "
        << QStringList{"a:User sessions/a_b", "b:User sessions/a_b/Deep", "c:User sessions/Other"}
        << QStringList{"Other", "a_b", "a_b/Deep", "a_b/Deep/Empty"};
}

void MainWindowTest::renameFolder()
{
    QFETCH(bool, fromMenu);
    QFETCH(QString, folder);
    QFETCH(QString, answer);
    QFETCH(QStringList, profiles);
    QFETCH(QStringList, directories);
    // One profile directly in the folder, one deeper and one outside it: the last shows that a
    // rename leaves other folders alone.
    storeProfile(makeProfile(QStringLiteral("a"), QStringLiteral("in lab"),
                             QStringLiteral("User sessions/Lab")));
    storeProfile(makeProfile(QStringLiteral("b"), QStringLiteral("in deep"),
                             QStringLiteral("User sessions/Lab/Deep")));
    storeProfile(makeProfile(QStringLiteral("c"), QStringLiteral("elsewhere"),
                             QStringLiteral("User sessions/Other")));
    // No profile names this folder, so only its directory on disk can make the store list it.
    makeFolderDirectory(QStringLiteral("Lab/Deep/Empty"));
    // A file the store does not know goes along with its folder.
    QFile note(sessionsDirectory() + QStringLiteral("/Lab/readme.txt"));
    // Opening a file creates no directories, so Lab has to exist by now.
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write("kept");
    note.close();
    const auto window = makeShownWindow();
    QVERIFY(window);

    QString proposed;
    // Armed before the menu handler, because choosing the entry opens this dialog while the right
    // click below is still being processed.
    const auto input = answerInput(answer, &proposed);
    std::unique_ptr<ModalHandler> menu;
    if (fromMenu) {
        menu = chooseInMenu(QStringLiteral("Rename folder..."));
        clickThroughWindow(sessionsTreeOf(*window)->viewport(), Qt::RightButton,
                           centreOf(sessionsTreeOf(*window), folder));
        QVERIFY(menu->wasHandled());
    } else {
        // F2 acts on the current item and reaches the tree only with keyboard focus, which in turn
        // needs an active window. Hence the order: current item, activation, focus, key.
        sessionsTreeOf(*window)->setCurrentIndex(findTreeItem(sessionsTreeOf(*window), folder));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        sessionsTreeOf(*window)->setFocus();
        QTest::keyClick(sessionsTreeOf(*window), Qt::Key_F2);
    }
    QVERIFY(input->wasHandled());
    // The dialog offers the folder's own name and not its path: "Deep", not "User
    // sessions/Lab/Deep".
    QCOMPARE(proposed, folder);

    const domain::SessionRepository stored;
    QCOMPARE(folderOfEach(stored), profiles);
    QStringList onDisk;
    QDir root(sessionsDirectory());
    for (const QString &path : stored.loadFolderPaths()) {
        // The root itself is skipped, and for the others its name and the slash are cut off: "User
        // sessions/Lab/Deep" loses 14 characters and becomes "Lab/Deep".
        if (path != kRootFolder())
            onDisk << path.mid(kRootFolder().size() + 1);
    }
    onDisk.sort();
    QCOMPARE(onDisk, directories);
    QString renamedTop;
    // Finds where readme.txt must be now: the one top-level directory besides Other. That is
    // Workshop or a_b when Lab was renamed, and still Lab when only Deep was.
    for (const QString &directory : directories) {
        if (!directory.contains(QLatin1Char('/')) && directory != QLatin1String("Other"))
            renamedTop = directory;
    }
    QVERIFY(QFile::exists(sessionsDirectory() + QLatin1Char('/') + renamedTop +
                          QStringLiteral("/readme.txt")));
    // After a reload the store reads the same from disk, and the tree shows it.
    domain::SessionRepository reread;
    QCOMPARE(folderOfEach(reread), profiles);
    const QModelIndex deep = findTreeItem(sessionsTreeOf(*window), QStringLiteral("in deep"));
    QVERIFY(deep.isValid());
    // The second entry belongs to profile b, the session "in deep". Dropping its "b:" leaves the
    // folder path, for example "User sessions/Workshop/Deep".
    QCOMPARE(window->folderPathForItem(deep), profiles.at(1).mid(2));
    QVERIFY(window->statusBar()->currentMessage() != QStringLiteral("Unable to rename folder"));
}

// Each row must leave Lab untouched. The first three are reported in the status bar, while a blank
// answer counts as no rename and gives no message.
void MainWindowTest::renameFolderRefused_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");
    QTest::newRow("a sibling has the name") << "Other"
                                            << "Unable to rename folder";
    // A plain file in the sessions directory occupies the name that the renamed directory would
    // need.
    QTest::newRow("a file has the name") << "file"
                                         << "Unable to rename folder";
    QTest::newRow("only dots") << ".."
                               << "Unable to rename folder";
    QTest::newRow("blank") << "   "
                           << "";
}

void MainWindowTest::renameFolderRefused()
{
    QFETCH(QString, answer);
    QFETCH(QString, message);
    storeProfile(makeProfile(QStringLiteral("a"), QStringLiteral("in lab"),
                             QStringLiteral("User sessions/Lab")));
    storeProfile(makeProfile(QStringLiteral("c"), QStringLiteral("elsewhere"),
                             QStringLiteral("User sessions/Other")));
    // Created beside the Lab directory for the row whose answer is "file", though it is present in
    // every row.
    QFile file(sessionsDirectory() + QStringLiteral("/file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const auto window = makeWindow();
    QString proposed;
    const auto input = answerInput(answer, &proposed);
    editItem(*window, QStringLiteral("Lab"));
    QVERIFY(input->wasHandled());
    QCOMPARE(window->statusBar()->currentMessage(), message);
    // The window's repository is checked first and a fresh one next, so a change made only in
    // memory or only on disk would show.
    QCOMPARE(folderOfEach(window->repository),
             QStringList({"a:User sessions/Lab", "c:User sessions/Other"}));
    domain::SessionRepository reread;
    QCOMPARE(folderOfEach(reread), QStringList({"a:User sessions/Lab", "c:User sessions/Other"}));
    QVERIFY(findTreeItem(sessionsTreeOf(*window), QStringLiteral("Lab")).isValid());
}

// Lets the rename start normally and then makes the writing of profiles fail, with one profile in
// the folder itself and one in a subfolder, to check that nothing is left half renamed.
void MainWindowTest::renameFolderWithAProfileThatFailsToWrite()
{
    storeProfile(makeProfile(QStringLiteral("a"), QStringLiteral("in lab"),
                             QStringLiteral("User sessions/Lab")));
    storeProfile(makeProfile(QStringLiteral("b"), QStringLiteral("also in lab"),
                             QStringLiteral("User sessions/Lab/Deep")));
    // A profile's file is its id with .vmp, in a directory that follows the folder path below the
    // root.
    const QString fileA = sessionsDirectory() + QStringLiteral("/Lab/a.vmp");
    const QString fileB = sessionsDirectory() + QStringLiteral("/Lab/Deep/b.vmp");
    const QByteArray bytesA = readFile(fileA);
    const QByteArray bytesB = readFile(fileB);
    // Two failed reads would compare equal later on, so the bytes must be there before the rename.
    QVERIFY(!bytesA.isEmpty() && !bytesB.isEmpty());
    const auto window = makeWindow();

    QString proposed;
    rlimit before = {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
    // The limit is set inside the handler so that it takes effect after the window is built and
    // just before the rename writes. SIGXFSZ would by default end the process; once it is ignored,
    // the write returns an error that the program can handle.
    const auto input = ModalHandler::on<QInputDialog>([&](QInputDialog *dialog) {
        proposed = dialog->textValue();
        dialog->setTextValue(QStringLiteral("Workshop"));
        // A file size limit of one byte: the system refuses the rewritten profiles as a full disk
        // would.
        ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops. The hard limit keeps its value, since an unprivileged process
        // could not raise it again afterwards.
        const rlimit oneByte{1, before.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &oneByte) == 0);
        dialog->accept();
    });
    editItem(*window, QStringLiteral("Lab"));
    // Comes before the other checks because a failing QVERIFY leaves the function at once, and the
    // tests after it would then run under the one-byte limit.
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &before) == 0);
    QVERIFY(input->wasHandled());
    QCOMPARE(proposed, QStringLiteral("Lab"));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Unable to rename folder"));

    // All or nothing: the folder keeps its name, every file its bytes, in memory and after a
    // reload, and the tree shows the folder as it was.
    QVERIFY(!QFileInfo::exists(sessionsDirectory() + QStringLiteral("/Workshop")));
    QCOMPARE(readFile(fileA), bytesA);
    QCOMPARE(readFile(fileB), bytesB);
    const QStringList expected{"a:User sessions/Lab", "b:User sessions/Lab/Deep"};
    QCOMPARE(folderOfEach(window->repository), expected);
    domain::SessionRepository reread;
    QCOMPARE(folderOfEach(reread), expected);
    QVERIFY(findTreeItem(sessionsTreeOf(*window), QStringLiteral("Lab")).isValid());
    QVERIFY(!findTreeItem(sessionsTreeOf(*window), QStringLiteral("Workshop")).isValid());
}

void MainWindowTest::renameSession_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("stored"); // the name in the file afterwards
    // The tests sees the blanks removed at both ends, while the one inside the name stays.
    QTest::newRow("new name, blanks trimmed") << "  web 10  "
                                              << "web 10";
    QTest::newRow("empty answer keeps the name") << "   "
                                                 << "web 2";
    // Beyond the unchanged name, the file must keep the same bytes.
    QTest::newRow("same name writes nothing") << "web 2"
                                              << "web 2";
}

void MainWindowTest::renameSession()
{
    QFETCH(QString, answer);
    QFETCH(QString, stored);
    // The notes are set so that a rename which rewrote the profile without its other fields would
    // be noticed.
    SessionProfile profile = makeProfile(QStringLiteral("w2"), QStringLiteral("web 2"),
                                         QStringLiteral("User sessions/Lab"), SessionKind::Vnc);
    profile.notes = QStringLiteral("kept");
    storeProfile(profile);
    storeProfile(makeProfile(QStringLiteral("w3"), QStringLiteral("web 3"),
                             QStringLiteral("User sessions/Lab")));
    const QString file = sessionsDirectory() + QStringLiteral("/Lab/w2.vmp");
    const QByteArray before = readFile(file);
    QVERIFY(!before.isEmpty());
    const auto window = makeShownWindow();
    QVERIFY(window);
    auto *tree = window->findChild<QTreeView *>(QStringLiteral("sessionsTree"));
    // A tab of the profile takes the new name.
    doubleClickThroughWindow(tree->viewport(), centreOf(tree, QStringLiteral("web 2")));
    // One tab is there before any session is opened, so the session's own tab is the second, at
    // index 1.
    QCOMPARE(workspaceTabsOf(*window)->count(), 2);
    // Brings the first tab to the front, so the session's tab is renamed while it is not the
    // current one.
    workspaceTabsOf(*window)->setCurrentIndex(0);

    QString proposed;
    const auto input = answerInput(answer, &proposed);
    const auto menu = chooseInMenu(QStringLiteral("Rename..."));
    clickThroughWindow(tree->viewport(), Qt::RightButton, centreOf(tree, QStringLiteral("web 2")));
    QVERIFY(menu->wasHandled());
    QVERIFY(input->wasHandled());
    QCOMPARE(proposed, QStringLiteral("web 2"));

    domain::SessionRepository reread;
    // The id survives the rename, which is why the profile is still found as w2 under its new
    // name.
    QCOMPARE(reread.findById(QStringLiteral("w2"))->name, stored);
    QCOMPARE(reread.findById(QStringLiteral("w2"))->notes, QStringLiteral("kept"));
    // Both rows that keep "web 2" end here, after the check that the file was left byte for byte
    // as it was.
    if (stored == profile.name) {
        QCOMPARE(readFile(file), before);
        return;
    }
    // In its sorted place, still current, and the tab says so.
    const QModelIndex lab = findTreeItem(tree, QStringLiteral("Lab"));
    // Numbers in names sort by value: 10 comes after 3, where a plain text comparison would put
    // "web 10" first.
    QCOMPARE(childTexts(lab), QStringList({"web 3", "web 10"}));
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("web 10"));
    QCOMPARE(workspaceTabsOf(*window)->tabText(1), QStringLiteral("VNC:web 10"));
}

void MainWindowTest::duplicateSession()
{
    SessionProfile original = makeProfile(QStringLiteral("db"), QStringLiteral("database"),
                                          QStringLiteral("User sessions/Lab"));
    // These fields get distinct values so that one missed by the copying shows up in the
    // comparisons below.
    original.host = QStringLiteral("127.0.0.1");
    original.port = 2222;
    original.auth.username = QStringLiteral("admin");
    original.auth.password = QStringLiteral("s3cret");
    original.notes = QStringLiteral("backup at 2am");
    storeProfile(original);
    const auto window = makeShownWindow();
    QVERIFY(window);

    const auto menu = chooseInMenu(QStringLiteral("Duplicate"));
    clickThroughWindow(sessionsTreeOf(*window)->viewport(), Qt::RightButton,
                       centreOf(sessionsTreeOf(*window), QStringLiteral("database")));
    QVERIFY(menu->wasHandled());
    // Duplicating opens no session: only the tab present from the start is there.
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);

    domain::SessionRepository reread;
    QCOMPARE(reread.loadAll().size(), 2);
    const SessionProfile *copy = nullptr;
    for (const SessionProfile &profile : reread.loadAll()) {
        // The copy gets an id of its own. With exactly two profiles stored, the one whose id
        // differs from the original's must be the copy.
        if (profile.id != original.id)
            copy = &profile;
    }
    QVERIFY(copy);
    QCOMPARE(copy->name, QStringLiteral("database (copy)"));
    QCOMPARE(copy->folderPath, original.folderPath);
    QCOMPARE(copy->host, original.host);
    QCOMPARE(copy->port, original.port);
    QCOMPARE(copy->auth.username, original.auth.username);
    QCOMPARE(copy->auth.password, original.auth.password);
    QCOMPARE(copy->notes, original.notes);
    QCOMPARE(reread.findById(original.id)->name, original.name);
    const QModelIndex item = sessionsTreeOf(*window)->currentIndex();
    QVERIFY(item.isValid());
    QCOMPARE(item.data().toString(), QStringLiteral("database (copy)"));
    // The id behind the row ties the selected item to the stored copy, which the displayed text
    // alone would not prove.
    QCOMPARE(item.data(MainWindow::SessionIdRole).toString(), copy->id);
}

void MainWindowTest::connectFromTheContextMenu()
{
    storeProfile(
        makeProfile(QStringLiteral("v"), QStringLiteral("desk"), kRootFolder(), SessionKind::Vnc));
    const auto window = makeShownWindow();
    QVERIFY(window);
    const auto menu = chooseInMenu(QStringLiteral("Connect"));
    clickThroughWindow(sessionsTreeOf(*window)->viewport(), Qt::RightButton,
                       centreOf(sessionsTreeOf(*window), QStringLiteral("desk")));
    QVERIFY(menu->wasHandled());
    // The new tab joins the one the window starts with, so the session is at index 1.
    QCOMPARE(workspaceTabsOf(*window)->count(), 2);
    QCOMPARE(workspaceTabsOf(*window)->tabText(1), QStringLiteral("VNC:desk"));
}

void MainWindowTest::notesRoundTrip()
{
    storeProfile(
        makeProfile(QStringLiteral("v"), QStringLiteral("desk"), kRootFolder(), SessionKind::Vnc));
    const auto window = makeWindow();
    sessionsTreeOf(*window)->setCurrentIndex(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("desk")));
    // A non-ASCII letter and a line break test that both survive the way through the editor, the
    // JSON file and back.
    const QString notes = QString::fromUtf8("Ask Zoë before\nrebooting.");
    auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        auto *edit = dialog->findChild<QPlainTextEdit *>(QStringLiteral("notesEdit"));
        QVERIFY(edit->toPlainText().isEmpty());
        edit->setPlainText(notes);
        // Clicking the OK button sends the dialog through its own handling of that button, which
        // calling accept() from here might skip.
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    editSelected(*window);
    QVERIFY(editor->wasHandled());

    QDir sessions(sessionsDirectory());
    QFile file(sessions.filePath(QStringLiteral("v.vmp")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Reads the JSON directly, so the check covers the key and value in the file and not just what
    // the repository makes of them.
    QCOMPARE(
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("notes")).toString(),
        notes);
    // The same QFile is opened again further down, after the second edit, and must be closed
    // before that.
    file.close();

    // The next editor shows them again; emptied, the key leaves the file.
    const auto next = makeWindow();
    sessionsTreeOf(*next)->setCurrentIndex(
        findTreeItem(sessionsTreeOf(*next), QStringLiteral("desk")));
    QString seen;
    // A second handler replaces the first, so the wasHandled below speaks for this dialog alone.
    editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        auto *edit = dialog->findChild<QPlainTextEdit *>(QStringLiteral("notesEdit"));
        // Read before the field is cleared; the comparison waits until the dialog is closed.
        seen = edit->toPlainText();
        edit->clear();
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    editSelected(*next);
    QVERIFY(editor->wasHandled());
    QCOMPARE(seen, notes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!QJsonDocument::fromJson(file.readAll()).object().contains(QStringLiteral("notes")));
}

void MainWindowTest::notesOfAnOlderFile()
{
    // Written by a version that knew no notes.
    QVERIFY(QDir().mkpath(sessionsDirectory()));
    // The file is written by hand, without a notes key, because the test needs a file that the
    // present store did not produce.
    QFile file(sessionsDirectory() + QStringLiteral("/old.vmp"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"id":"old","name":"old box","folderPath":"User sessions","kind":"ssh",)"
               R"("host":"127.0.0.1","port":2200})");
    file.close();
    const auto window = makeWindow();
    const domain::SessionRepository stored;
    const SessionProfile *old = stored.findById(QStringLiteral("old"));
    QVERIFY(old);
    QCOMPARE(old->name, QStringLiteral("old box"));
    QCOMPARE(old->port, 2200);
    QVERIFY(old->notes.isEmpty());
    sessionsTreeOf(*window)->setCurrentIndex(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("old box")));
    // A starting value that is not empty tells an editor showing empty notes apart from a handler
    // that never read the field.
    QString seen = QStringLiteral("unset");
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        seen = dialog->findChild<QPlainTextEdit *>(QStringLiteral("notesEdit"))->toPlainText();
        // Only the display matters here, so the dialog is dismissed without accepting anything.
        dialog->reject();
    });
    editSelected(*window);
    QVERIFY(editor->wasHandled());
    QVERIFY(seen.isEmpty());
}
