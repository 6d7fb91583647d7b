/*
 * Changes the sessions tree as a user does, through its context menu and through drops, and
 * compares the outcome in the window with what the store holds on disk. A menu test sets up its
 * ModalHandlers first and then right-clicks: the menu's handler picks an entry, a second handler
 * answers the dialog that follows, and both must be done when the click returns. A drop test calls
 * the mime functions of the tree's model directly; the model only accepts or refuses the drop, and
 * the move in the store follows with the posted events. Failures are provoked with plain files
 * lying where a directory is needed, and are read from the status bar.
 */
#include "MainWindowTest.h"
#include "WindowDriving.h"

#include "ModalHandler.h"
#include "app/SessionsModel.h"
#include "editor/SessionEditorDialog.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <sys/stat.h>

using domain::SessionKind;
using domain::SessionProfile;

namespace {

// Both the root's path in the store and the text of its row in the tree. Spelled out here, so the
// expected values do not follow domain::kRootFolderName if that changes.
const QString kRoot = QStringLiteral("User sessions");

// Where to right-click: on the item with that text, or below all items for "".
QPoint pointFor(const QTreeView *tree, const QString &text)
{
    // Four pixels above the viewport's lower edge. That is empty space only while the rows do not
    // fill the viewport, so the trees of these tests have to stay small.
    if (text.isEmpty())
        return QPoint(20, tree->viewport()->height() - 4);
    // The row has to be laid out, with the folders above it open, as visualRect() has no rectangle
    // for a hidden row. A text that is not found gives QPoint(), the viewport's top left corner.
    const QModelIndex index = findTreeItem(tree, text);
    return index.isValid() ? tree->visualRect(index).center() : QPoint();
}

// A right-click as the user makes it: the press makes the item current, then the menu opens.
void rightClick(QTreeView *tree, const QPoint &pos)
{
    // Sent to the viewport and not to the tree, because visualRect() and indexAt() count in the
    // viewport's coordinates.
    clickThroughWindow(tree->viewport(), Qt::RightButton, pos);
}

// The entries in the menu's order, with "-" for a separator, so that one list comparison covers
// the texts, their order and the grouping.
QStringList entryTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Picks an entry with the mouse, so the choice passes through the menu's own event handling
// instead of a direct trigger() of the action. The entry has to be enabled to have an effect.
void chooseEntry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            // actionGeometry() is relative to the menu, which is also the widget that gets the
            // click.
            clickThroughWindow(menu, Qt::LeftButton, menu->actionGeometry(action).center());
            return;
        }
    }
    // Reached when no entry has that text. The menu is closed so that the test goes on to its
    // checks and fails there, with no popup left open.
    menu->close();
}

// A handler that picks the entry in the next menu. Create it before the right-click and keep the
// returned pointer until wasHandled() has been asked.
std::unique_ptr<ModalHandler> onMenuChoose(const QString &entry)
{
    // The text is captured by value, because the handler runs after this function has returned.
    return ModalHandler::on<QMenu>([entry](QMenu *menu) { chooseEntry(menu, entry); });
}

// What an input dialog showed.
struct InputDialogSeen {
    QString title;
    QString label;
    // Empty for a dialog that asks for free text; filled for one that offers a list, such as the
    // folders of a move.
    QStringList items;
    // The value the dialog came up with, before any answer was put in.
    QString preselected;
    // Starts as the opposite of what editMoveToFolder() expects, so the check there cannot pass on
    // a value that was not recorded.
    bool editable = true;
};

// Answers the next input dialog with the text, or cancels it for "<cancel>".
std::unique_ptr<ModalHandler> onInputDialogAnswer(const QString &answer, InputDialogSeen *seen)
{
    // The answer is copied, but seen stays the caller's: it has to outlive the handler, which is
    // why the tests declare it first.
    return ModalHandler::on<QInputDialog>([answer, seen](QInputDialog *input) {
        seen->title = input->windowTitle();
        seen->label = input->labelText();
        seen->items = input->comboBoxItems();
        // Has to be read before setTextValue() below, which replaces the proposal with the answer.
        seen->preselected = input->textValue();
        seen->editable = input->isComboBoxEditable();
        // A cancelled dialog has been recorded as well, so the tests can check its title and label
        // in either case.
        if (answer == QLatin1String("<cancel>"))
            return input->reject();
        // In a list that is not editable only a listed text can be selected, so the answer to a
        // move has to be one of the offered folders, spelled exactly.
        input->setTextValue(answer);
        input->accept();
    });
}

// One "id:folder" text for each profile, such as "a:User sessions/A". Sorting makes the result
// independent of the order in which the store loads its profiles, so expected lists are written in
// sorted order.
QStringList profileFolders(const domain::SessionRepository &store)
{
    QStringList folders;
    for (const SessionProfile &profile : store.loadAll())
        folders << profile.id + QLatin1Char(':') + profile.folderPath;
    folders.sort();
    return folders;
}

// A profile file as a save leaves it: a save replaces the file, so a file that was not written
// keeps its inode and its bytes.
struct StoredFile {
    // Relative to the store's root, so a file moved to another directory compares as different.
    QString path;
    // Tells a file that was replaced by one with the same bytes from a file that was left alone.
    quint64 inode = 0;
    QByteArray content;
    // All three parts are needed: a rename keeps the inode and the bytes and changes the path,
    // while a save of unchanged data keeps the path and the bytes and changes the inode.
    bool operator==(const StoredFile &other) const
    {
        return path == other.path && inode == other.inode && content == other.content;
    }
    bool operator!=(const StoredFile &other) const { return !(*this == other); }
};

// The profile files below the store's root by file stem (the tests' ids).
QHash<QString, StoredFile> storedFiles(const QString &root)
{
    // Keyed by the stem because it stays the same when a file moves: "top" finds both "top.vmp"
    // and "C/top.vmp". Stems have to be unique over all folders, or a later file takes the place
    // of an earlier one.
    QHash<QString, StoredFile> files;
    QDirIterator it(root, {QStringLiteral("*.vmp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info = {};
        QFile file(path);
        // A file that cannot be examined or opened is left out without a word, so a test that
        // relies on a complete result also checks its size.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 ||
            !file.open(QIODevice::ReadOnly))
            continue;
        files.insert(QFileInfo(path).completeBaseName(),
                     {QDir(root).relativeFilePath(path), quint64(info.st_ino), file.readAll()});
    }
    return files;
}

// The stems whose files a change wrote or moved.
QStringList writtenFiles(const QHash<QString, StoredFile> &before,
                         const QHash<QString, StoredFile> &after)
{
    // Goes through the later state and looks each stem up in the earlier one. A stem that is new
    // there is compared with an empty StoredFile and so counts as written. A file that disappeared
    // is not reported; comparing the sizes of the two hashes shows that.
    QStringList written;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.value(it.key()) != *it)
            written << it.key();
    }
    written.sort();
    return written;
}

// A drop of the row with text dragged onto the row onto (empty: beside the root, at the top
// level), through the view's model as the view makes it, and the move it asks for done. False
// when the model refuses the drop.
bool dragItem(QTreeView *tree, const QString &dragged, const QString &onto)
{
    // Works on the model because a real drag runs a loop of the platform's own. Row and column -1
    // in the calls below mean a drop on the target itself, not between two of its children.
    QAbstractItemModel *model = tree->model();
    const QModelIndex item = findTreeItem(tree, dragged);
    // An invalid index as target is the model's way to say the top level, beside the root.
    const QModelIndex target = onto.isEmpty() ? QModelIndex() : findTreeItem(tree, onto);
    // False also stands for a row that was not found. A test that expects a refusal should
    // therefore check separately that its rows exist.
    if (!item.isValid() || (!onto.isEmpty() && !target.isValid()))
        return false;
    // mimeData() hands the new object to its caller, hence the unique_ptr.
    const std::unique_ptr<QMimeData> data(model->mimeData({item}));
    if (!data || !model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, target))
        return false;
    const bool dropped = model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, target);
    // The move is asked for once the view is done with its drop.
    QCoreApplication::sendPostedEvents();
    // True says only that the model took the drop. The store may still refuse the move afterwards,
    // as in dropSessionRefused(), where the status bar tells.
    return dropped;
}

// Picks the rows with those texts as the user does: a click on the first, Ctrl+click on the rest.
void selectRows(QTreeView *tree, const QStringList &texts)
{
    // The plain click replaces whatever was selected before. Ctrl+click toggles, so a text given
    // twice would end up unselected. Every row has to be visible for its click to hit it.
    for (int i = 0; i < texts.size(); ++i)
        clickThroughWindow(tree->viewport(), Qt::LeftButton, pointFor(tree, texts.at(i)),
                           i == 0 ? Qt::NoModifier : Qt::ControlModifier);
}

// What the view drags: its selected rows that can be dragged.
QModelIndexList draggedBySelection(const QTreeView *tree)
{
    // Filters by the flag the model gives each index. With the root among five selected rows this
    // leaves four, which is what dragOfSeveralSelected() counts.
    QModelIndexList dragged;
    for (const QModelIndex &index : tree->selectionModel()->selectedIndexes()) {
        if (tree->model()->flags(index) & Qt::ItemIsDragEnabled)
            dragged << index;
    }
    return dragged;
}

} // namespace

// The enabled list leaves separators out and is therefore shorter than the list of texts: the
// root's menu has nine texts, two of them separators, and so seven states.
void MainWindowTest::editMenuEntries_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QStringList>("entries"); // "-": a separator
    // Enabled states of the entries that are not separators.
    QTest::addColumn<QList<bool>>("enabled");

    // Seven texts with six states. The rows for empty space, the root and a session build on this
    // list; a folder has "Rename folder..." in the middle and spells its entries out.
    const QStringList common{"New folder",           "New SSH session", "New VNC session",
                             "Move to folder...",    "Delete",          "-",
                             "Edit selected session"};
    // A folder's SSH sessions open together; empty space stands for the root.
    const QStringList grid{"-", "Open in a Grid"};
    // The states in order: three times New, then Move, Delete and Edit switched off, then the
    // grid. The root can be neither moved nor deleted, and it is not a session to edit.
    QTest::newRow("empty space") << "" << common + grid
                                 << QList<bool>{true, true, true, false, false, false, true};
    QTest::newRow("root") << "User sessions" << common + grid
                          << QList<bool>{true, true, true, false, false, false, true};
    // Only "Edit selected session" is off here, since a folder is no session.
    QTest::newRow("folder") << "Lab"
                            << QStringList{"New folder",
                                           "New SSH session",
                                           "New VNC session",
                                           "Move to folder...",
                                           "Rename folder...",
                                           "Delete",
                                           "-",
                                           "Edit selected session"} +
                                   grid
                            << QList<bool>{true, true, true, true, true, true, false, true};
    // A session's own actions first, Connect at the top.
    QTest::newRow("session") << "box"
                             << QStringList{"Connect", "Duplicate", "Rename...", "-"} + common
                             << QList<bool>{true, true, true, true, true, true, true, true, true};
}

// Opens the menu at one place and records its texts and states while it is up, then closes it
// without a choice. The checks follow after the click, outside the handler.
void MainWindowTest::editMenuEntries()
{
    QFETCH(QString, clicked);
    QFETCH(QStringList, entries);
    QFETCH(QList<bool>, enabled);
    // Storing the profile also makes the folder Lab, so "Lab" and "box" both have a row to click.
    storeProfile(makeProfile(QStringLiteral("p"), QStringLiteral("box"),
                             QStringLiteral("User sessions/Lab")));
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTreeView *tree = sessionsTreeOf(*window);
    // With this policy the tree only signals the request for a menu, and the window builds one to
    // fit the clicked place.
    QCOMPARE(tree->contextMenuPolicy(), Qt::CustomContextMenu);
    const QPoint pos = pointFor(tree, clicked);
    // Makes sure the click goes where the data row says: on no row for "", on some row for any
    // other text. Without it a full viewport would turn "empty space" into a test of the last row.
    QCOMPARE(!tree->indexAt(pos).isValid(), clicked.isEmpty());

    QStringList texts;
    QList<bool> states;
    // Read inside the handler, as the menu is up only until it is closed there.
    const auto menu = ModalHandler::on<QMenu>([&](QMenu *shown) {
        texts = entryTexts(shown);
        for (const QAction *action : shown->actions()) {
            if (!action->isSeparator())
                states << action->isEnabled();
        }
        shown->close();
    });
    rightClick(tree, pos);
    QVERIFY(menu->wasHandled());
    QCOMPARE(texts, entries);
    QCOMPARE(states, enabled);
    // Closing the menu without a choice changes nothing.
    QCOMPARE(workspaceTabsOf(*window)->count(), 1);
    QCOMPARE(storeOnDisk()->loadFolderPaths(),
             QStringList({kRoot, QStringLiteral("User sessions/Lab")}));
}

// The expected path shows the parent the window chose: the clicked folder, the folder of a clicked
// session, or the root for empty space.
void MainWindowTest::editNewFolder_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("answer");   // "<cancel>" cancels the dialog
    QTest::addColumn<QString>("expected"); // empty: nothing made

    QTest::newRow("empty space") << ""
                                 << "Servers"
                                 << "User sessions/Servers";
    QTest::newRow("root") << "User sessions"
                          << "Servers"
                          << "User sessions/Servers";
    QTest::newRow("folder") << "Lab"
                            << "Servers"
                            << "User sessions/Lab/Servers";
    // A session cannot hold a folder, so the new one goes into Lab, where box lies.
    QTest::newRow("session: beside it") << "box"
                                        << "Servers"
                                        << "User sessions/Lab/Servers";
    QTest::newRow("session at the root") << "top"
                                         << "Servers"
                                         << "User sessions/Servers";
    // Spaces and the tab around the name are dropped before the directory is made; the dialog
    // itself accepts them.
    QTest::newRow("name trimmed") << "Lab"
                                  << "  Servers \t"
                                  << "User sessions/Lab/Servers";
    // Nothing is left of this name after trimming, so the result is the same as for a cancelled
    // dialog.
    QTest::newRow("blank name") << "Lab"
                                << "   "
                                << "";
    QTest::newRow("cancelled") << "Lab"
                               << "<cancel>"
                               << "";
}

// Runs the menu and the name dialog, then looks for the folder in two places, the store's list of
// paths and the tree. Rows with an empty expectation demand that the list of folders has not
// changed.
void MainWindowTest::editNewFolder()
{
    QFETCH(QString, clicked);
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    storeProfile(makeProfile(QStringLiteral("p"), QStringLiteral("box"),
                             QStringLiteral("User sessions/Lab")));
    // A session directly in the root, for the data row that clicks "top" and expects the folder
    // beside it.
    storeProfile(makeProfile(QStringLiteral("t"), QStringLiteral("top"), kRoot));
    const auto window = makeShownWindow();
    QVERIFY(window);
    // Taken after the window exists, so that anything its start does to the store does not count
    // as a change by the menu.
    const QStringList before = storeOnDisk()->loadFolderPaths();

    InputDialogSeen seen;
    const auto menu = onMenuChoose(QStringLiteral("New folder"));
    const auto dialog = onInputDialogAnswer(answer, &seen);
    rightClick(sessionsTreeOf(*window), pointFor(sessionsTreeOf(*window), clicked));
    QVERIFY(menu->wasHandled());
    QVERIFY(dialog->wasHandled());
    QCOMPARE(seen.title, QStringLiteral("New folder"));
    QCOMPARE(seen.label, QStringLiteral("Folder name:"));

    // The dialog did come up in these cases too, which was checked above; only its answer leads to
    // nothing.
    if (expected.isEmpty()) {
        QCOMPARE(storeOnDisk()->loadFolderPaths(), before);
        return;
    }
    QVERIFY(storeOnDisk()->loadFolderPaths().contains(expected));
    QVERIFY(folderRowOf(*window, expected).isValid());
    // The tree shows the folder where it was made.
    const QModelIndex item = findTreeItem(sessionsTreeOf(*window), QStringLiteral("Servers"));
    QVERIFY(item.isValid());
    QCOMPARE(item.data(MainWindow::FolderPathRole).toString(), expected);
    // The expected path without its last part has to be the parent row's path: for "User
    // sessions/Lab/Servers" that is "User sessions/Lab".
    QCOMPARE(window->folderPathForItem(item.parent()),
             expected.left(expected.lastIndexOf(QLatin1Char('/'))));
}

// Lets the directory fail by putting a plain file of the same name in its place. The window has to
// say so and must not show a folder the store does not have.
void MainWindowTest::editNewFolderRefused()
{
    // No profile is stored in this test, so the sessions directory has to be made before the
    // blocking file can be put in it.
    QVERIFY(QDir().mkpath(sessionsDirectory()));
    QFile blocker(sessionsDirectory() + QStringLiteral("/Servers"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto window = makeShownWindow();
    QVERIFY(window);

    InputDialogSeen seen;
    const auto menu = onMenuChoose(QStringLiteral("New folder"));
    const auto dialog = onInputDialogAnswer(QStringLiteral("Servers"), &seen);
    rightClick(sessionsTreeOf(*window), pointFor(sessionsTreeOf(*window), QString()));
    QVERIFY(dialog->wasHandled());
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Unable to create folder"));
    // The root row still has no children: neither the refused folder nor the blocking file shows
    // up.
    QCOMPARE(childTexts(sessionsTreeOf(*window)->model()->index(0, 0)), QStringList());
}

// The folder column is where the new profile must end up without the user naming it. On a session
// that is the session's own folder, on empty space the root.
void MainWindowTest::editNewSessionInFolder_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("port"); // the default of the kind, left as it was offered

    QTest::newRow("SSH on a folder") << "Lab"
                                     << "New SSH session"
                                     << "User sessions/Lab" << 22;
    QTest::newRow("VNC on a folder") << "Lab"
                                     << "New VNC session"
                                     << "User sessions/Lab" << 5900;
    QTest::newRow("SSH on a session: its folder") << "box"
                                                  << "New SSH session"
                                                  << "User sessions/Lab" << 22;
    QTest::newRow("SSH on empty space") << ""
                                        << "New SSH session"
                                        << "User sessions" << 22;
}

// Fills in a name and a host in the editor that the entry opens, accepts it, and follows the new
// session into the store, the tree and the workspace. Everything else in the editor stays as
// offered, so folder, kind and port show what the window preset.
void MainWindowTest::editNewSessionInFolder()
{
    QFETCH(QString, clicked);
    QFETCH(QString, entry);
    QFETCH(QString, folder);
    QFETCH(int, port);
    storeProfile(makeProfile(QStringLiteral("p"), QStringLiteral("box"),
                             QStringLiteral("User sessions/Lab")));
    const auto window = makeShownWindow();
    QVERIFY(window);

    const auto menu = onMenuChoose(entry);
    const auto editor = ModalHandler::on<SessionEditorDialog>([](SessionEditorDialog *dialog) {
        // The dialog is asked which page it shows, because the name and host fields of the two
        // kinds have different object names.
        const bool vnc =
            dialog->findChild<QWidget *>(QStringLiteral("vncPage"))->isVisibleTo(dialog);
        dialog->findChild<QLineEdit *>(QLatin1String(vnc ? "vncNameEdit" : "sshNameEdit"))
            ->setText(QStringLiteral("new one"));
        dialog->findChild<QLineEdit *>(QLatin1String(vnc ? "vncServerEdit" : "sshHostEdit"))
            ->setText(QStringLiteral("127.0.0.1"));
        // A click on OK and not accept(), so that whatever the dialog does on its button takes
        // part in the test.
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    rightClick(sessionsTreeOf(*window), pointFor(sessionsTreeOf(*window), clicked));
    QVERIFY(menu->wasHandled());
    QVERIFY(editor->wasHandled());

    // The profile box from the start and the new one.
    QCOMPARE(storeOnDisk()->loadAll().size(), 2);
    const SessionProfile &made = window->repository.loadAll().last();
    QCOMPARE(made.name, QStringLiteral("new one"));
    QCOMPARE(made.folderPath, folder);
    // The expected kind is derived from the entry's text, so a new data row needs "VNC" in its
    // entry exactly when it makes a VNC session.
    QCOMPARE(made.kind, entry.contains(QLatin1String("VNC")) ? SessionKind::Vnc : SessionKind::Ssh);
    QCOMPARE(made.port, port);
    const QModelIndex item = findTreeItem(sessionsTreeOf(*window), QStringLiteral("new one"));
    QVERIFY(item.isValid());
    QCOMPARE(window->folderPathForItem(item), folder);
    // The home page and the new session: accepting the editor also opens what was made.
    QCOMPARE(workspaceTabsOf(*window)->count(), 2);
}

// The entry speaks of the selected session while the test only right-clicks box. It works because
// the press of the right button has already made that row current.
void MainWindowTest::editEditSelectedFromMenu()
{
    storeProfile(makeProfile(QStringLiteral("p"), QStringLiteral("box"),
                             QStringLiteral("User sessions/Lab")));
    const auto window = makeShownWindow();
    QVERIFY(window);

    QString shownName;
    const auto menu = onMenuChoose(QStringLiteral("Edit selected session"));
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *dialog) {
        // Seeing the stored name in the field proves that the editor was opened for box and not
        // for a new session.
        shownName = dialog->findChild<QLineEdit *>(QStringLiteral("sshNameEdit"))->text();
        dialog->reject();
    });
    rightClick(sessionsTreeOf(*window), pointFor(sessionsTreeOf(*window), QStringLiteral("box")));
    QVERIFY(menu->wasHandled());
    QVERIFY(editor->wasHandled());
    QCOMPARE(shownName, QStringLiteral("box"));
}

// The remaining ids and folders are given in sorted order. Every case starts from p in Lab, inner
// in Lab/Sub and fav in the root.
void MainWindowTest::editDelete_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("remainingProfiles");
    QTest::addColumn<QStringList>("remainingFolders");

    const QStringList allProfiles{"fav", "inner", "p"};
    const QStringList allFolders{"User sessions", "User sessions/Lab", "User sessions/Lab/Sub"};
    // Deleting a folder takes everything below it: p and inner go, and Sub goes with Lab, which
    // leaves fav and the root.
    QTest::newRow("folder, yes") << "Lab" << true << "Delete folder"
                                 << "Delete folder 'Lab' and all contained sessions?"
                                 << QStringList{"fav"} << QStringList{"User sessions"};
    QTest::newRow("folder, no") << "Lab" << false << "Delete folder"
                                << "Delete folder 'Lab' and all contained sessions?" << allProfiles
                                << allFolders;
    // Deleting a session leaves its folder alone, so Lab stays in the list.
    QTest::newRow("session, yes") << "box" << true << "Delete session"
                                  << "Delete session 'box'?" << QStringList{"fav", "inner"}
                                  << allFolders;
    QTest::newRow("session, no") << "box" << false << "Delete session"
                                 << "Delete session 'box'?" << allProfiles << allFolders;
    // The tree marks a favourite with a leading "* ", and the question quotes the row's text as it
    // stands. The stored name has no star.
    QTest::newRow("favourite quoted with its star")
        << "* favourite" << true << "Delete session"
        << "Delete session '* favourite'?" << QStringList{"inner", "p"} << allFolders;
}

// Answers the question with Yes or No and compares what is left with the data row. The window's
// own repository, the disk and the tree are checked separately, since any of them could lag
// behind.
void MainWindowTest::editDelete()
{
    QFETCH(QString, clicked);
    QFETCH(bool, yes);
    QFETCH(QString, title);
    QFETCH(QString, question);
    QFETCH(QStringList, remainingProfiles);
    QFETCH(QStringList, remainingFolders);
    storeProfile(makeProfile(QStringLiteral("p"), QStringLiteral("box"),
                             QStringLiteral("User sessions/Lab")));
    storeProfile(makeProfile(QStringLiteral("inner"), QStringLiteral("deep"),
                             QStringLiteral("User sessions/Lab/Sub")));
    storeProfile(makeProfile(QStringLiteral("fav"), QStringLiteral("favourite"), kRoot,
                             SessionKind::Ssh, true));
    const auto window = makeShownWindow();
    QVERIFY(window);

    QString seenTitle;
    QString seenText;
    // Starts as true so that the check below fails unless the handler has seen a box without a
    // default button.
    bool hadDefault = true;
    const auto menu = onMenuChoose(QStringLiteral("Delete"));
    const auto box = ModalHandler::on<QMessageBox>([&](QMessageBox *shown) {
        seenTitle = shown->windowTitle();
        seenText = shown->text();
        hadDefault = shown->defaultButton() != nullptr;
        shown->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    rightClick(sessionsTreeOf(*window), pointFor(sessionsTreeOf(*window), clicked));
    QVERIFY(menu->wasHandled());
    QVERIFY(box->wasHandled());
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenText, question);
    // The box names neither Yes nor No as its default button, so the code that asks does not
    // propose an answer to a deletion.
    QVERIFY(!hadDefault);

    QStringList ids;
    for (const SessionProfile &profile : window->repository.loadAll())
        ids << profile.id;
    ids.sort();
    QCOMPARE(ids, remainingProfiles);
    QCOMPARE(storeOnDisk()->loadFolderPaths(), remainingFolders);
    // The tree shows what is left.
    QCOMPARE(findTreeItem(sessionsTreeOf(*window), clicked).isValid(), !yes);
    // A repository made only now has to read the files again, so it cannot repeat what the window
    // keeps in memory.
    domain::SessionRepository reread;
    QCOMPARE(reread.loadAll().size(), remainingProfiles.size());
}

// Calls deleteTreeItem() directly, because the menu has its Delete entry switched off for the root
// and for empty space. The function has to hold back by itself.
void MainWindowTest::editDeleteIgnoresTheRoot()
{
    const auto window = makeWindow();
    // Would answer Yes, so a question asked by mistake would be noticed and its deletion carried
    // out.
    const auto box = ModalHandler::on<QMessageBox>(
        [](QMessageBox *shown) { shown->button(QMessageBox::Yes)->click(); });
    window->deleteTreeItem(sessionsTreeOf(*window)->model()->index(0, 0));
    window->deleteTreeItem(QModelIndex());
    QVERIFY(!box->wasHandled());
    QVERIFY(QFileInfo(sessionsDirectory()).isDir());
}

// Profiles are written as profileFolders() gives them. The proposed column is the folder the item
// lies in at the start, which for a folder is its parent.
void MainWindowTest::editMoveToFolder_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("target"); // "<cancel>" cancels
    QTest::addColumn<QStringList>("profiles");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("proposed"); // where the item is now

    const QStringList unchanged{"a:User sessions/A", "b:User sessions/A/B", "c:User sessions/C",
                                "top:User sessions"};
    QTest::newRow("session into a folder")
        << "top"
        << "User sessions/A/B"
        << QStringList{"a:User sessions/A", "b:User sessions/A/B", "c:User sessions/C",
                       "top:User sessions/A/B"}
        << ""
        << "User sessions";
    QTest::newRow("session to the root") << "in c"
                                         << "User sessions"
                                         << QStringList{"a:User sessions/A", "b:User sessions/A/B",
                                                        "c:User sessions", "top:User sessions"}
                                         << ""
                                         << "User sessions/C";
    // The folder keeps its name below the target, and the paths inside follow: "User sessions/A/B"
    // becomes "User sessions/C/A/B".
    QTest::newRow("folder with its content")
        << "A"
        << "User sessions/C"
        << QStringList{"a:User sessions/C/A", "b:User sessions/C/A/B", "c:User sessions/C",
                       "top:User sessions"}
        << ""
        << "User sessions";
    QTest::newRow("nested folder") << "B"
                                   << "User sessions/C"
                                   << QStringList{"a:User sessions/A", "b:User sessions/C/B",
                                                  "c:User sessions/C", "top:User sessions"}
                                   << ""
                                   << "User sessions/A";
    // A/B lies inside A, so the move would put the folder into its own content. The dialog does
    // offer that target; the refusal comes after the choice.
    QTest::newRow("folder into itself")
        << "A"
        << "User sessions/A/B" << unchanged << "Unable to move folder"
        << "User sessions";
    QTest::newRow("cancelled") << "top"
                               << "<cancel>" << unchanged << ""
                               << "User sessions";
}

// Moves an item through the menu and the list of folders. It checks what the dialog offered, then
// the result in the window's repository and in one read afresh.
void MainWindowTest::editMoveToFolder()
{
    QFETCH(QString, clicked);
    QFETCH(QString, target);
    QFETCH(QStringList, profiles);
    QFETCH(QString, message);
    QFETCH(QString, proposed);
    storeProfile(makeProfile(QStringLiteral("a"), QStringLiteral("in a"),
                             QStringLiteral("User sessions/A")));
    storeProfile(makeProfile(QStringLiteral("b"), QStringLiteral("in b"),
                             QStringLiteral("User sessions/A/B")));
    storeProfile(makeProfile(QStringLiteral("c"), QStringLiteral("in c"),
                             QStringLiteral("User sessions/C")));
    storeProfile(makeProfile(QStringLiteral("top"), QStringLiteral("top"), kRoot));
    const auto window = makeShownWindow();
    QVERIFY(window);

    InputDialogSeen seen;
    const auto menu = onMenuChoose(QStringLiteral("Move to folder..."));
    const auto dialog = onInputDialogAnswer(target, &seen);
    rightClick(sessionsTreeOf(*window), pointFor(sessionsTreeOf(*window), clicked));
    QVERIFY(menu->wasHandled());
    QVERIFY(dialog->wasHandled());
    QCOMPARE(seen.title, QStringLiteral("Move item"));
    QCOMPARE(seen.label, QStringLiteral("Target folder:"));
    // All folders of the store are offered whichever item was clicked, with the one it lies in and
    // those inside a clicked folder among them.
    QCOMPARE(seen.items, QStringList({"User sessions", "User sessions/A", "User sessions/A/B",
                                      "User sessions/C"}));
    QCOMPARE(seen.preselected, proposed);
    // Not editable, so the user can choose a folder but cannot type the path of a new one.
    QVERIFY(!seen.editable);

    QCOMPARE(profileFolders(window->repository), profiles);
    // For moves that succeed and for a cancelled dialog the expected message is empty: only a
    // refusal is reported.
    QCOMPARE(window->statusBar()->currentMessage(), message);
    domain::SessionRepository reread;
    QCOMPARE(profileFolders(reread), profiles);
}

// Calls the move directly, since the blocking file is no folder and so cannot be picked as a
// target in the tree.
void MainWindowTest::editMoveSessionRefused()
{
    storeProfile(makeProfile(QStringLiteral("top"), QStringLiteral("top"), kRoot));
    QFile blocker(sessionsDirectory() + QStringLiteral("/Blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto window = makeWindow();
    window->moveTreeItemToFolder(findTreeItem(sessionsTreeOf(*window), QStringLiteral("top")),
                                 QStringLiteral("User sessions/Blocked"));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Unable to move session"));
    // The profile has to be in the root still: a failed move must not leave it lost or half moved
    // on disk.
    QCOMPARE(storeOnDisk()->findById(QStringLiteral("top"))->folderPath, kRoot);

    // A blank target does nothing at all.
    window->statusBar()->clearMessage();
    // The message was cleared just above, so an empty status bar now means that the blank target
    // was ignored and not reported as a failure.
    window->moveTreeItemToFolder(findTreeItem(sessionsTreeOf(*window), QStringLiteral("top")),
                                 QStringLiteral("  "));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

// Drags a folder that holds a profile, a sub-folder and, deeper down, a directory without any
// profile. All of it has to arrive below C, and the tree has to follow without losing its rows.
void MainWindowTest::dropFolderWithSubFolders()
{
    storeProfile(makeProfile(QStringLiteral("a"), QStringLiteral("in a"),
                             QStringLiteral("User sessions/A")));
    storeProfile(makeProfile(QStringLiteral("b"), QStringLiteral("in b"),
                             QStringLiteral("User sessions/A/B")));
    // No profile names this folder, so it survives only if the move carries directories along and
    // does not just rewrite the paths in profiles.
    makeFolderDirectory(QStringLiteral("A/B/Empty"));
    makeFolderDirectory(QStringLiteral("C"));
    const auto window = makeWindow();
    // A persistent index follows its row when the model moves it and turns invalid when the row is
    // removed. The comparison after the drop thus shows that the tree was changed in place and not
    // rebuilt.
    const QPersistentModelIndex a = findTreeItem(sessionsTreeOf(*window), QStringLiteral("A"));

    QVERIFY(dragItem(sessionsTreeOf(*window), QStringLiteral("A"), QStringLiteral("C")));

    QCOMPARE(profileFolders(*storeOnDisk()),
             QStringList({"a:User sessions/C/A", "b:User sessions/C/A/B"}));
    QCOMPARE(storeOnDisk()->loadFolderPaths(),
             QStringList({"User sessions", "User sessions/C", "User sessions/C/A",
                          "User sessions/C/A/B", "User sessions/C/A/B/Empty"}));
    // The old directory must not stay behind, as it would show up as an empty folder A in the
    // root.
    QVERIFY(!QFileInfo::exists(sessionsDirectory() + QStringLiteral("/A")));
    // The same row, moved, with the store's paths.
    QCOMPARE(childTexts(sessionsTreeOf(*window)->model()->index(0, 0)), QStringList({"C"}));
    const QModelIndex movedA = findTreeItem(sessionsTreeOf(*window), QStringLiteral("A"));
    QCOMPARE(movedA, QModelIndex(a));
    QCOMPARE(movedA.data(MainWindow::FolderPathRole).toString(),
             QStringLiteral("User sessions/C/A"));
    // Sub-folders come before sessions, hence B ahead of "in a".
    QCOMPARE(childTexts(movedA), QStringList({"B", "in a"}));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

// The selection holds both a folder and the folder around it. Moved one by one, B would end up
// beside A in C; expected is "User sessions/C/A/B", with B still inside A.
void MainWindowTest::dropFolderTogetherWithOneItHolds()
{
    storeProfile(makeProfile(QStringLiteral("a"), QStringLiteral("in a"),
                             QStringLiteral("User sessions/A")));
    storeProfile(makeProfile(QStringLiteral("b"), QStringLiteral("in b"),
                             QStringLiteral("User sessions/A/B")));
    makeFolderDirectory(QStringLiteral("C"));
    const auto window = makeWindow();
    QAbstractItemModel *model = sessionsTreeOf(*window)->model();

    // B travels inside A: one move, and nothing refused.
    const std::unique_ptr<QMimeData> data(
        model->mimeData({findTreeItem(sessionsTreeOf(*window), QStringLiteral("B")),
                         findTreeItem(sessionsTreeOf(*window), QStringLiteral("A"))}));
    QVERIFY(data);
    QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, -1, -1,
                                findTreeItem(sessionsTreeOf(*window), QStringLiteral("C"))));
    // This test does not go through dragItem(), which takes a single row, so it has to deliver the
    // posted move itself before it looks at the store.
    QCoreApplication::sendPostedEvents();

    QCOMPARE(profileFolders(*storeOnDisk()),
             QStringList({"a:User sessions/C/A", "b:User sessions/C/A/B"}));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

void MainWindowTest::dropSessionIntoFolder()
{
    storeProfile(makeProfile(QStringLiteral("top"), QStringLiteral("top"), kRoot));
    storeProfile(
        makeProfile(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("User sessions/Lab")));
    const auto window = makeWindow();
    // Lab exists already, so moving a session into it must leave the list of folders as it is.
    const QStringList folders = storeOnDisk()->loadFolderPaths();

    QVERIFY(dragItem(sessionsTreeOf(*window), QStringLiteral("top"), QStringLiteral("Lab")));

    QCOMPARE(profileFolders(*storeOnDisk()),
             QStringList({"top:User sessions/Lab", "x:User sessions/Lab"}));
    QCOMPARE(storeOnDisk()->loadFolderPaths(), folders);
    QCOMPARE(
        window->folderPathForItem(findTreeItem(sessionsTreeOf(*window), QStringLiteral("top"))),
        QStringLiteral("User sessions/Lab"));
}

// The model and the store disagree here: the tree still has a row for Lab, while its directory has
// become a file. The order matters, because a window made after the exchange would have no such
// row to drop on.
void MainWindowTest::dropSessionRefused()
{
    storeProfile(makeProfile(QStringLiteral("top"), QStringLiteral("top"), kRoot));
    makeFolderDirectory(QStringLiteral("Lab"));
    const auto window = makeWindow();
    // The folder's directory turned into a file after the tree was built: nothing can go there.
    QVERIFY(QDir(sessionsDirectory()).rmdir(QStringLiteral("Lab")));
    QFile blocker(sessionsDirectory() + QStringLiteral("/Lab"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The model can only judge by its rows and takes the drop. The failure comes from the store,
    // when the posted move is carried out.
    QVERIFY(dragItem(sessionsTreeOf(*window), QStringLiteral("top"), QStringLiteral("Lab")));

    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Unable to move session"));
    QCOMPARE(profileFolders(*storeOnDisk()), QStringList({"top:User sessions"}));
    // The row has to be in the root, where the store still has the profile, although the drop
    // itself was accepted.
    QCOMPARE(
        window->folderPathForItem(findTreeItem(sessionsTreeOf(*window), QStringLiteral("top"))),
        kRoot);
}

// A drop on the folder an item is in already is accepted but has no effect: no message, no changed
// path, and the same order of rows as before.
void MainWindowTest::dropAmongSiblingsChangesNothing()
{
    for (const char *id : {"x", "y", "z"}) {
        storeProfile(
            makeProfile(QLatin1String(id), QLatin1String(id), QStringLiteral("User sessions/Lab")));
    }
    makeFolderDirectory(QStringLiteral("Lab/Sub"));
    const auto window = makeWindow();
    const QModelIndex lab = findTreeItem(sessionsTreeOf(*window), QStringLiteral("Lab"));
    // Kept as texts, because indexes taken now might not outlive a change of the model.
    const QStringList order = childTexts(lab);
    const QStringList folders = storeOnDisk()->loadFolderPaths();
    const QStringList profiles = profileFolders(*storeOnDisk());

    // The last session and the sub-folder dropped on the folder they are in.
    QVERIFY(dragItem(sessionsTreeOf(*window), QStringLiteral("z"), QStringLiteral("Lab")));
    QVERIFY(dragItem(sessionsTreeOf(*window), QStringLiteral("Sub"), QStringLiteral("Lab")));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());

    QCOMPARE(storeOnDisk()->loadFolderPaths(), folders);
    QCOMPARE(profileFolders(*storeOnDisk()), profiles);
    // Sub-folders first, then the sessions in the store's order again.
    QCOMPARE(childTexts(findTreeItem(sessionsTreeOf(*window), QStringLiteral("Lab"))), order);
}

void MainWindowTest::dropAtTheTopLevelIsUndone()
{
    storeProfile(
        makeProfile(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("User sessions/Lab")));
    makeFolderDirectory(QStringLiteral("Other"));
    const auto window = makeWindow();
    QTreeView *tree = sessionsTreeOf(*window);
    const QStringList folders = storeOnDisk()->loadFolderPaths();
    const QStringList profiles = profileFolders(*storeOnDisk());

    // Beside the root, at the top level: no folder of the store, so the drop is refused.
    QVERIFY(!dragItem(tree, QStringLiteral("x"), QString()));
    QVERIFY(!dragItem(tree, QStringLiteral("Other"), QString()));

    QCOMPARE(storeOnDisk()->loadFolderPaths(), folders);
    QCOMPARE(profileFolders(*storeOnDisk()), profiles);
    // Only the root is at the top level; a second row there would be an item outside every folder
    // of the store.
    QCOMPARE(tree->model()->rowCount(), 1);
    // These two lookups also show that the rows exist, so the refusals above were not merely rows
    // that dragItem() failed to find.
    QCOMPARE(childTexts(findTreeItem(tree, QStringLiteral("Lab"))), QStringList({"x"}));
    QVERIFY(findTreeItem(tree, QStringLiteral("Other")).isValid());
}

// The target folder B is fine, but the name A is already taken inside it by a file. The drop is
// accepted, the store refuses the move, and the row must remain under the root with its content.
void MainWindowTest::dropWithARefusedFolderMove()
{
    storeProfile(makeProfile(QStringLiteral("a"), QStringLiteral("in a"),
                             QStringLiteral("User sessions/A")));
    makeFolderDirectory(QStringLiteral("B"));
    // A file where the moved folder's directory would go.
    QFile blocker(sessionsDirectory() + QStringLiteral("/B/A"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto window = makeWindow();

    QVERIFY(dragItem(sessionsTreeOf(*window), QStringLiteral("A"), QStringLiteral("B")));

    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Unable to move folder"));
    // The tree shows what the store holds: A where it was.
    QCOMPARE(profileFolders(*storeOnDisk()), QStringList({"a:User sessions/A"}));
    const QModelIndex a = findTreeItem(sessionsTreeOf(*window), QStringLiteral("A"));
    QCOMPARE(a.parent(), sessionsTreeOf(*window)->model()->index(0, 0));
    QCOMPARE(childTexts(a), QStringList({"in a"}));
}

// Takes the drop apart into the steps of the view instead of using dragItem(), which would deliver
// the posted move at once and hide the state in between.
void MainWindowTest::dropEventWritesTheTreeBack()
{
    storeProfile(makeProfile(QStringLiteral("top"), QStringLiteral("top"), kRoot));
    makeFolderDirectory(QStringLiteral("Lab"));
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTreeView *tree = sessionsTreeOf(*window);

    // What the view does with a drop from itself (a drag of another program's is no move of the
    // tree's): the model takes it, inside the view's drop event.
    const QModelIndex top = findTreeItem(tree, QStringLiteral("top"));
    const QModelIndex lab = findTreeItem(tree, QStringLiteral("Lab"));
    QVERIFY(top.isValid() && lab.isValid());
    // In this mode the view accepts drags that started in itself and treats them as moves.
    QCOMPARE(tree->dragDropMode(), QAbstractItemView::InternalMove);
    const std::unique_ptr<QMimeData> data(tree->model()->mimeData({top}));
    QVERIFY(data);
    QVERIFY(tree->model()->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, lab));
    QVERIFY(tree->model()->dropMimeData(data.get(), Qt::MoveAction, -1, -1, lab));
    // The view goes on with its drop: after a move it removes the rows it dragged, which the
    // model leaves to the store. The rows are still there.
    QVERIFY(!tree->model()->removeRows(top.row(), 1, top.parent()));
    QCOMPARE(findTreeItem(tree, QStringLiteral("top")).parent(), tree->model()->index(0, 0));
    // Written back only once the drop is finished.
    QCOMPARE(storeOnDisk()->findById(QStringLiteral("top"))->folderPath, kRoot);
    // Waits with the event loop running, which is what delivers the posted move. The check just
    // before ran without it and still found the old folder.
    QTRY_COMPARE(storeOnDisk()->findById(QStringLiteral("top"))->folderPath,
                 QStringLiteral("User sessions/Lab"));
    QCOMPARE(window->folderPathForItem(findTreeItem(tree, QStringLiteral("top"))),
             QStringLiteral("User sessions/Lab"));
}

// The written column lists the stems of the files that may be new, replaced or moved. An empty
// list asks that a drop leaves every file with its path, inode and bytes.
void MainWindowTest::dropWritesOnlyMovedProfiles_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("onto");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("profiles");

    // In the sorted lists t2 stands before top, because "2" sorts before "o".
    QTest::newRow("session into a folder")
        << "top"
        << "C" << QStringList{"top"}
        << QStringList{"a:User sessions/A", "b:User sessions/A/B", "c:User sessions/C",
                       "d:User sessions/C", "t2:User sessions",    "top:User sessions/C"};
    QTest::newRow("session to the root")
        << "c"
        << "User sessions" << QStringList{"c"}
        << QStringList{"a:User sessions/A", "b:User sessions/A/B", "c:User sessions",
                       "d:User sessions/C", "t2:User sessions",    "top:User sessions"};
    // The profiles inside move with their folder.
    QTest::newRow("folder with a sub-folder into a folder")
        << "A"
        << "C" << QStringList{"a", "b"}
        << QStringList{"a:User sessions/C/A", "b:User sessions/C/A/B", "c:User sessions/C",
                       "d:User sessions/C",   "t2:User sessions",      "top:User sessions"};
    const QStringList unchanged{"a:User sessions/A", "b:User sessions/A/B", "c:User sessions/C",
                                "d:User sessions/C", "t2:User sessions",    "top:User sessions"};
    // d lies in C and C lies in the root, so these two drops aim at the folder the item has
    // already.
    QTest::newRow("session among its siblings") << "d"
                                                << "C" << QStringList() << unchanged;
    QTest::newRow("folder among its siblings") << "C"
                                               << "User sessions" << QStringList() << unchanged;
}

void MainWindowTest::dropWritesOnlyMovedProfiles()
{
    QFETCH(QString, dragged);
    QFETCH(QString, onto);
    QFETCH(QStringList, written);
    QFETCH(QStringList, profiles);
    // These paths leave out the root, and the store places them below it: "A/B" is read back as
    // "User sessions/A/B", as the expected lists have it.
    storeProfile(makeProfile(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("A")));
    storeProfile(makeProfile(QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("A/B")));
    storeProfile(makeProfile(QStringLiteral("c"), QStringLiteral("c"), QStringLiteral("C")));
    storeProfile(makeProfile(QStringLiteral("d"), QStringLiteral("d"), QStringLiteral("C")));
    storeProfile(makeProfile(QStringLiteral("top"), QStringLiteral("top"), kRoot));
    storeProfile(makeProfile(QStringLiteral("t2"), QStringLiteral("t2"), kRoot));
    const auto window = makeWindow();
    const auto before = storedFiles(sessionsDirectory());
    // One file for each of the six profiles. This guards the comparison below against a file that
    // storedFiles() had to skip.
    QCOMPARE(before.size(), 6);

    QVERIFY(dragItem(sessionsTreeOf(*window), dragged, onto));

    const auto after = storedFiles(sessionsDirectory());
    QCOMPARE(writtenFiles(before, after), written);
    // No profile's file has disappeared, which writtenFiles() would not have reported.
    QCOMPARE(after.size(), before.size());
    QCOMPARE(profileFolders(window->repository), profiles);
    domain::SessionRepository reread;
    QCOMPARE(profileFolders(reread), profiles);
}

// The place of a file decides its folder, not the path written in it. A move of the tree must not
// take such a mismatch as a reason to rewrite the file.
void MainWindowTest::dropLeavesHandMadeFilesWhereTheyLie()
{
    // Files as another program may leave them: one in C's directory that names folder A, one in
    // A's directory that names its folder without the root. Each is in the folder it lies in.
    storeProfile(makeProfile(QStringLiteral("c"), QStringLiteral("c"), QStringLiteral("C")));
    makeFolderDirectory(QStringLiteral("A"));
    // Both files say folderPath "A". For elsewhere.vmp that contradicts its directory C, for
    // short.vmp it is the right folder without the root in front.
    for (const auto &[file, id] :
         {std::pair{"C/elsewhere.vmp", "elsewhere"}, std::pair{"A/short.vmp", "short"}}) {
        QFile out(sessionsDirectory() + QLatin1Char('/') + QLatin1String(file));
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Each "%1" is replaced by the same id, so the name and with it the row's text equal the
        // file's stem.
        out.write(QStringLiteral(R"({"id": "%1", "name": "%1", "folderPath": "A"})")
                      .arg(QLatin1String(id))
                      .toUtf8());
    }
    const auto window = makeWindow();
    QCOMPARE(childTexts(findTreeItem(sessionsTreeOf(*window), QStringLiteral("A"))),
             QStringList{"short"});
    QStringList inC = childTexts(findTreeItem(sessionsTreeOf(*window), QStringLiteral("C")));
    // Sorted, as this test is about which rows are in C and not about their order.
    inC.sort();
    QCOMPARE(inC, QStringList({"c", "elsewhere"}));
    const auto before = storedFiles(sessionsDirectory());

    // C is in the root already, so the tree handles a complete drop that ends where it began.
    QVERIFY(dragItem(sessionsTreeOf(*window), QStringLiteral("C"), kRoot));

    // Nothing moved to another folder, so nothing is written.
    const auto after = storedFiles(sessionsDirectory());
    QCOMPARE(writtenFiles(before, after), QStringList());
    // The repository reports elsewhere in C although its file still names A.
    const QStringList profiles{"c:User sessions/C", "elsewhere:User sessions/C",
                               "short:User sessions/A"};
    QCOMPARE(profileFolders(window->repository), profiles);
    domain::SessionRepository reread;
    QCOMPARE(profileFolders(reread), profiles);
}

// Selects rows with the mouse, drags what the view would drag, and drops the same data twice:
// first on one of the dragged folders, then on another one.
void MainWindowTest::dragOfSeveralSelected()
{
    storeProfile(makeProfile(QStringLiteral("a"), QStringLiteral("a"), kRoot));
    storeProfile(makeProfile(QStringLiteral("b"), QStringLiteral("b"), kRoot));
    storeProfile(
        makeProfile(QStringLiteral("c"), QStringLiteral("c"), QStringLiteral("User sessions/Sub")));
    makeFolderDirectory(QStringLiteral("Lab"));
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTreeView *tree = sessionsTreeOf(*window);
    QAbstractItemModel *model = tree->model();

    // The root among them is not dragged; c goes inside Sub.
    selectRows(tree, {"a", "b", "Sub", "c", kRoot});
    // Selecting the root together with the rest is possible; it is left out only when the drag is
    // put together.
    QCOMPARE(tree->selectionModel()->selectedRows().size(), 5);
    const QModelIndexList dragged = draggedBySelection(tree);
    QCOMPARE(dragged.size(), 4);
    const std::unique_ptr<QMimeData> data(model->mimeData(dragged));
    QVERIFY(data);

    // Refused as a whole onto a folder among them; nothing moves.
    const QModelIndex sub = findTreeItem(tree, QStringLiteral("Sub"));
    QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, sub));
    // Tried although canDropMimeData() has just said no: the model has to refuse in both places,
    // since this call can come without the question before it.
    QVERIFY(!model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, sub));
    // Delivers anything the refused drop might have posted, so that the check of the store below
    // would notice a move.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(profileFolders(*storeOnDisk()),
             QStringList({"a:User sessions", "b:User sessions", "c:User sessions/Sub"}));

    // Onto another folder: all of them move, in one go.
    const QModelIndex lab = findTreeItem(tree, QStringLiteral("Lab"));
    QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, lab));
    QCoreApplication::sendPostedEvents();
    // c was dragged as well as Sub and still ends up in "User sessions/Lab/Sub": it travels inside
    // its folder and is not moved to Lab separately.
    QCOMPARE(
        profileFolders(*storeOnDisk()),
        QStringList({"a:User sessions/Lab", "b:User sessions/Lab", "c:User sessions/Lab/Sub"}));
    QCOMPARE(childTexts(findTreeItem(tree, QStringLiteral("Lab"))), QStringList({"Sub", "a", "b"}));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

// All three profiles start in the root. In both cases only b, the clicked one, is deleted or
// moved, while a and c stay although they are selected too.
void MainWindowTest::menuOnSeveralSelectedActsOnTheClickedItem_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("profiles");

    QTest::newRow("delete") << "Delete" << QStringList{"a:User sessions", "c:User sessions"};
    QTest::newRow("move") << "Move to folder..."
                          << QStringList{"a:User sessions", "b:User sessions/Lab",
                                         "c:User sessions"};
}

void MainWindowTest::menuOnSeveralSelectedActsOnTheClickedItem()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, profiles);
    for (const char *id : {"a", "b", "c"})
        storeProfile(makeProfile(QLatin1String(id), QLatin1String(id), kRoot));
    makeFolderDirectory(QStringLiteral("Lab"));
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTreeView *tree = sessionsTreeOf(*window);
    selectRows(tree, {"a", "b", "c"});
    // Makes sure three rows are selected before the right-click; otherwise the test would show
    // nothing about a selection of several.
    QCOMPARE(tree->selectionModel()->selectedRows().size(), 3);

    // A right-click on one of the selected keeps the selection; the menu is about that one.
    QStringList seenEntries;
    const auto menu = ModalHandler::on<QMenu>([&](QMenu *shown) {
        seenEntries = entryTexts(shown);
        chooseEntry(shown, entry);
    });
    QString question;
    // This handler and the one for the input dialog are both set up for either data row, though
    // each entry opens just one of the two dialogs.
    const auto box = ModalHandler::on<QMessageBox>([&](QMessageBox *shown) {
        question = shown->text();
        shown->button(QMessageBox::Yes)->click();
    });
    InputDialogSeen seen;
    const auto dialog = onInputDialogAnswer(QStringLiteral("User sessions/Lab"), &seen);
    rightClick(tree, pointFor(tree, QStringLiteral("b")));
    QVERIFY(menu->wasHandled());
    // This entry belongs to a selection of several, so finding it shows that the right-click on b
    // did not reduce the selection to one row.
    QVERIFY(seenEntries.contains(QStringLiteral("Open Selected in a Grid")));
    // The dialog that did open has to be about b alone: the question names one session, and the
    // move proposes the folder b is in.
    if (entry == QLatin1String("Delete"))
        QCOMPARE(question, QStringLiteral("Delete session 'b'?"));
    else
        QCOMPARE(seen.preselected, kRoot);

    QCOMPARE(profileFolders(*storeOnDisk()), profiles);
}
