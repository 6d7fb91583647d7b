// Times drag-and-drops in the sessions tree of a large store, as the window handles them (the
// store follows the tree, then the tree is rebuilt), and counts the profile files each drop
// wrote, telling apart those of profiles that moved and those that did not.
//
// Run it with a throw-away HOME and keyring, never your own:
//   tests/fixtures/run-isolated.sh --keyring build/bench/bench_treedrop [--passwords]
//       [--profiles N] [--folders N] [--runs N]

#include "app/MainWindow.h"
#include "bench/BenchProfiles.h"
#include "domain/SessionRepository.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMimeData>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

const QString kRoot = QStringLiteral("User sessions");
// Set on the tree's root before a drop; the rebuilt tree has a new root without it.
constexpr int kOldRootMark = Qt::UserRole + 100;

int intOption(const QStringList &args, const QString &name, int fallback)
{
    const int at = int(args.indexOf(name));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString folderName(int folder)
{
    return QStringLiteral("%1/Group %2/Folder %3").arg(kRoot).arg(folder / 10).arg(folder % 10);
}

// A file counts as written when its inode or modification time changed: every save replaces the
// file with a new one.
struct FileStamp {
    ino_t inode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileStamp &other) const
    {
        return inode == other.inode && mtimeNs == other.mtimeNs;
    }
};

// Profile files by path; the benchmark's ids are their file stems.
QHash<QString, FileStamp> stampFiles(const QString &root)
{
    QHash<QString, FileStamp> stamps;
    QDirIterator it(root, {QStringLiteral("*.vmp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0)
            stamps.insert(path, {info.st_ino,
                                 qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
    }
    return stamps;
}

QSet<QString> writtenIds(const QHash<QString, FileStamp> &before,
                         const QHash<QString, FileStamp> &after)
{
    QSet<QString> ids;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend() || !(*old == *it))
            ids.insert(QFileInfo(it.key()).completeBaseName());
    }
    return ids;
}

QTreeWidgetItem *folderItem(const QTreeWidget *tree, const QString &path)
{
    QList<QTreeWidgetItem *> pending{tree->topLevelItem(0)};
    while (!pending.isEmpty()) {
        QTreeWidgetItem *item = pending.takeFirst();
        if (item->data(0, MainWindow::IsFolderRole).toBool() &&
            item->data(0, MainWindow::FolderPathRole).toString() == path)
            return item;
        for (int i = 0; i < item->childCount(); ++i)
            pending.append(item->child(i));
    }
    return nullptr;
}

// The profile ids at and below an item.
QStringList sessionIds(const QTreeWidgetItem *item)
{
    QStringList ids;
    const QString id = item->data(0, MainWindow::SessionIdRole).toString();
    if (!id.isEmpty())
        ids << id;
    for (int i = 0; i < item->childCount(); ++i)
        ids << sessionIds(item->child(i));
    return ids;
}

QTreeWidgetItem *lastSession(QTreeWidgetItem *folder)
{
    for (int i = folder->childCount() - 1; i >= 0; --i) {
        if (!folder->child(i)->data(0, MainWindow::IsFolderRole).toBool())
            return folder->child(i);
    }
    return nullptr;
}

// The drop event as the window's filter on the tree sees it once the tree has moved the items
// (without a drag in progress the application would not deliver it); returns once the window has
// written the tree back to the store and rebuilt it.
bool deliverDrop(QObject *window, QTreeWidget *tree)
{
    tree->topLevelItem(0)->setData(0, kOldRootMark, true);
    QMimeData data;
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    window->eventFilter(tree->viewport(), &drop);
    QElapsedTimer waited;
    waited.start();
    while (tree->topLevelItem(0)->data(0, kOldRootMark).toBool()) {
        if (waited.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// One kind of drop. `move` rearranges the tree for run `run` and returns the ids that it moves to
// another folder, recording their new folders in `expected`.
struct Scenario {
    const char *name;
    std::function<QStringList(QTreeWidget *, int run, QHash<QString, QString> *expected)> move;
};

QStringList moveSession(QTreeWidget *tree, int run, QHash<QString, QString> *expected)
{
    // Back and forth between two folders, so the tree keeps its size.
    const QString from = folderName(run % 2 ? 1 : 0);
    const QString to = folderName(run % 2 ? 0 : 1);
    QTreeWidgetItem *source = folderItem(tree, from);
    QTreeWidgetItem *target = folderItem(tree, to);
    QTreeWidgetItem *session = source ? lastSession(source) : nullptr;
    if (!session || !target)
        return {};
    target->addChild(source->takeChild(source->indexOfChild(session)));
    const QString id = session->data(0, MainWindow::SessionIdRole).toString();
    expected->insert(id, to);
    return {id};
}

QStringList moveFolder(QTreeWidget *tree, int run, QHash<QString, QString> *expected)
{
    // "Group 0/Folder 2" into "Group 1/Folder 1" and back.
    const QString name = QStringLiteral("Folder 2");
    const QString home = QStringLiteral("%1/Group 0").arg(kRoot);
    const QString away = folderName(11);
    const QString from = (run % 2 ? away : home) + QLatin1Char('/') + name;
    const QString to = run % 2 ? home : away;
    QTreeWidgetItem *folder = folderItem(tree, from);
    QTreeWidgetItem *target = folderItem(tree, to);
    if (!folder || !target)
        return {};
    target->addChild(folder->parent()->takeChild(folder->parent()->indexOfChild(folder)));
    const QStringList ids = sessionIds(folder);
    for (const QString &id : ids)
        expected->insert(id, to + QLatin1Char('/') + name);
    return ids;
}

QStringList reorderSiblings(QTreeWidget *tree, int, QHash<QString, QString> *)
{
    QTreeWidgetItem *folder = folderItem(tree, folderName(3));
    QTreeWidgetItem *session = folder ? lastSession(folder) : nullptr;
    if (session)
        folder->insertChild(0, folder->takeChild(folder->indexOfChild(session)));
    return {};
}

// Profiles whose folder in a fresh reload differs from the expected one.
int wrongFolders(const QHash<QString, QString> &expected)
{
    const domain::SessionRepository reread;
    int wrong = std::abs(int(reread.loadAll().size()) - int(expected.size()));
    for (const domain::SessionProfile &profile : reread.loadAll()) {
        if (expected.value(profile.id) != profile.folderPath)
            ++wrong;
    }
    return wrong;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool withPasswords = args.contains(QStringLiteral("--passwords"));
    const int profileCount = std::max(1, intOption(args, QStringLiteral("--profiles"), 1000));
    const int folderCount = std::max(12, intOption(args, QStringLiteral("--folders"), 50));
    const int runs = std::max(1, intOption(args, QStringLiteral("--runs"), 7));

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));

    QHash<QString, QString> expected;
    {
        domain::SessionRepository repo;
        for (int i = 0; i < profileCount; ++i) {
            domain::SessionProfile p = bench::profile(i, folderName(i % folderCount));
            if (withPasswords)
                p.auth.password = QStringLiteral("password-%1").arg(i);
            if (!repo.upsert(p))
                return 1;
            expected.insert(p.id, p.folderPath);
        }
        std::printf("store: %d profiles in %d folders%s\n", profileCount, folderCount,
                    withPasswords ? ", passwords in the keyring" : "");
    }

    MainWindow window;
    // By name: the home page's recent list is a tree widget too.
    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("sessionsTree"));
    if (!tree || tree->topLevelItemCount() < 1) {
        std::fprintf(stderr, "no sessions tree in the window\n");
        return 1;
    }
    const QString root = home.path() + QStringLiteral("/.velmora/userprofile/sessions");

    const Scenario scenarios[] = {
        {"a session into another folder", moveSession},
        {"a folder of profiles into another folder", moveFolder},
        {"a session among its siblings", reorderSiblings},
    };
    bool goalsMet = true;
    int failures = 0;
    for (const Scenario &scenario : scenarios) {
        std::vector<double> times;
        int written = 0;
        int writtenUnmoved = 0;
        int moved = 0;
        for (int run = 0; run < runs; ++run) {
            const QHash<QString, FileStamp> before = stampFiles(root);
            const QStringList movedIds = scenario.move(tree, run, &expected);
            QElapsedTimer timer;
            timer.start();
            if (!deliverDrop(&window, tree))
                return 1;
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            const QSet<QString> ids = writtenIds(before, stampFiles(root));
            const QSet<QString> movedSet(movedIds.cbegin(), movedIds.cend());
            moved = std::max(moved, int(movedSet.size()));
            written = std::max(written, int(ids.size()));
            writtenUnmoved = std::max(writtenUnmoved, int((ids - movedSet).size()));
        }
        const int wrong = wrongFolders(expected);
        failures += wrong;
        const double mid = median(times);
        goalsMet = goalsMet && mid < 100.0 && writtenUnmoved == 0;
        std::printf("%s: median %.1f ms over %d runs (min %.1f, max %.1f); per drop at most %d "
                    "moved, %d files written, %d of profiles that did not move; %s\n",
                    scenario.name, mid, runs, *std::min_element(times.begin(), times.end()),
                    *std::max_element(times.begin(), times.end()), moved, written, writtenUnmoved,
                    wrong ? qPrintable(QStringLiteral("%1 profiles in a wrong folder").arg(wrong))
                          : "every profile in its folder");
        std::fflush(stdout);
    }
    // The time goal is set for a tree of 1,000 profiles; larger stores only report.
    if (profileCount <= 1000)
        std::printf("goal (under 100 ms, no file written of a profile that did not move): %s\n",
                    goalsMet ? "met" : "not met");
    return failures ? 2 : 0;
}
