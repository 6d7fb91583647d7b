// Times drag-and-drops in the sessions tree of a large store, as the window handles them (the
// view hands the drop to the model, the store moves what was dropped, the model follows it in
// place), and counts the profile files each drop wrote, telling apart those of profiles that
// moved and those that did not.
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
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMimeData>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTreeView>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kRoot = QStringLiteral("User sessions");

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

QModelIndex folderItem(const QTreeView *tree, const QString &path)
{
    const QAbstractItemModel *model = tree->model();
    const QModelIndexList found = model->match(model->index(0, 0), MainWindow::FolderPathRole, path,
                                               1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

// The profile ids at and below an index.
QStringList sessionIds(const QModelIndex &index)
{
    QStringList ids;
    const QString id = index.data(MainWindow::SessionIdRole).toString();
    if (!id.isEmpty())
        ids << id;
    const QAbstractItemModel *model = index.model();
    for (int row = 0; row < model->rowCount(index); ++row)
        ids << sessionIds(model->index(row, 0, index));
    return ids;
}

QModelIndex lastSession(const QModelIndex &folder)
{
    const QAbstractItemModel *model = folder.model();
    for (int row = model->rowCount(folder) - 1; row >= 0; --row) {
        const QModelIndex child = model->index(row, 0, folder);
        if (!child.data(MainWindow::IsFolderRole).toBool())
            return child;
    }
    return QModelIndex();
}

// What the user drags and where it lands.
struct Drop {
    QModelIndex dragged;
    QModelIndex target;
};

// The drop as the view hands it to its model at the end of a drag; returns once the window has
// had the store move what was dropped and the model has followed.
bool deliverDrop(QTreeView *tree, const Drop &drop)
{
    QAbstractItemModel *model = tree->model();
    const std::unique_ptr<QMimeData> data(model->mimeData({drop.dragged}));
    if (!data || !model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, drop.target))
        return false;
    // The move itself waits until the view is done with the drop, as it does in the program.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}

// One kind of drop. `move` chooses what to drop for run `run` and returns the ids that it moves
// to another folder, recording their new folders in `expected`.
struct Scenario {
    const char *name;
    std::function<QStringList(QTreeView *, int run, QHash<QString, QString> *expected, Drop *)>
        move;
};

QStringList moveSession(QTreeView *tree, int run, QHash<QString, QString> *expected, Drop *drop)
{
    // Back and forth between two folders, so the tree keeps its size.
    const QString from = folderName(run % 2 ? 1 : 0);
    const QString to = folderName(run % 2 ? 0 : 1);
    const QModelIndex source = folderItem(tree, from);
    const QModelIndex target = folderItem(tree, to);
    const QModelIndex session = source.isValid() ? lastSession(source) : QModelIndex();
    if (!session.isValid() || !target.isValid())
        return {};
    *drop = {session, target};
    const QString id = session.data(MainWindow::SessionIdRole).toString();
    expected->insert(id, to);
    return {id};
}

QStringList moveFolder(QTreeView *tree, int run, QHash<QString, QString> *expected, Drop *drop)
{
    // "Group 0/Folder 2" into "Group 1/Folder 1" and back.
    const QString name = QStringLiteral("Folder 2");
    const QString home = QStringLiteral("%1/Group 0").arg(kRoot);
    const QString away = folderName(11);
    const QString from = (run % 2 ? away : home) + QLatin1Char('/') + name;
    const QString to = run % 2 ? home : away;
    const QModelIndex folder = folderItem(tree, from);
    const QModelIndex target = folderItem(tree, to);
    if (!folder.isValid() || !target.isValid())
        return {};
    *drop = {folder, target};
    const QStringList ids = sessionIds(folder);
    for (const QString &id : ids)
        expected->insert(id, to + QLatin1Char('/') + name);
    return ids;
}

QStringList reorderSiblings(QTreeView *tree, int, QHash<QString, QString> *, Drop *drop)
{
    // Onto the folder it is in: the tree keeps its order, nothing moves.
    const QModelIndex folder = folderItem(tree, folderName(3));
    const QModelIndex session = folder.isValid() ? lastSession(folder) : QModelIndex();
    if (session.isValid())
        *drop = {session, folder};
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
    auto *tree = window.findChild<QTreeView *>(QStringLiteral("sessionsTree"));
    if (!tree || tree->model()->rowCount() < 1) {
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
            Drop drop;
            const QStringList movedIds = scenario.move(tree, run, &expected, &drop);
            QElapsedTimer timer;
            timer.start();
            if (!deliverDrop(tree, drop))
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
