// Times the sessions tree's filter per keystroke on a large tree, as the window runs it: a
// SessionsModel under a SessionsProxyModel in a QTreeView, the query folded, the rows that match
// kept, and the shown tree laid out and painted.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_sessionfilter [--profiles N] [--folders N]
//       [--runs N] [--per-query]

#include "app/SessionFilter.h"
#include "app/SessionsModel.h"
#include "app/SessionsProxyModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The fallback serves only when the name is absent or is the last argument. Text that is not a
// number gives 0, because toInt reports failure that way.
int intOption(const QStringList &args, const QString &name, int fallback)
{
    const int at = int(args.indexOf(name));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// Sorts its own copy, so the caller's samples keep their order. For an even count it gives the
// upper of the two middle values: index 2 of four. The list must hold at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// A tree shaped like the window's, as the store would list it: a root, two levels of folders,
// sessions below them.
SessionsSnapshot buildSnapshot(int profiles, int folders)
{
    SessionsSnapshot snapshot;
    snapshot.folders << domain::kRootFolderName;
    const QStringList sites{QStringLiteral("Berlin"), QStringLiteral("Zürich"),
                            QStringLiteral("São Paulo"), QStringLiteral("Oslo")};
    QStringList leaves;
    for (int f = 0; f < folders; ++f) {
        const QString group =
            domain::kRootFolderName + QLatin1Char('/') + sites.at(f % sites.size());
        if (!snapshot.folders.contains(group))
            snapshot.folders << group;
        leaves << group + QStringLiteral("/rack %1").arg(f);
        snapshot.folders << leaves.last();
    }
    for (int p = 0; p < profiles; ++p) {
        SessionRow row;
        row.id = QStringLiteral("id-%1").arg(p);
        row.name = QStringLiteral("%1-%2-%3")
                       .arg(p % 3 ? QStringLiteral("web") : QStringLiteral("db"))
                       .arg(p % 7 ? QStringLiteral("prod") : QStringLiteral("staging"))
                       .arg(p);
        row.host = QStringLiteral("host%1.example.net").arg(p);
        row.username = QStringLiteral("admin");
        row.folderPath = leaves.at(p % leaves.size());
        snapshot.sessions << row;
    }
    return snapshot;
}

// The first session the view shows, depth first.
QModelIndex firstSession(const QAbstractItemModel &model, const QModelIndex &parent)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (!index.data(SessionsModel::IsFolderRole).toBool())
            return index;
        const QModelIndex below = firstSession(model, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int profiles = intOption(args, QStringLiteral("--profiles"), 10000);
    const int folders = intOption(args, QStringLiteral("--folders"), 200);
    const int runs = intOption(args, QStringLiteral("--runs"), 5);

    QElapsedTimer buildTimer;
    buildTimer.start();
    SessionsModel model;
    SessionsProxyModel proxy;
    QTreeView view;
    model.reset(buildSnapshot(profiles, folders));
    proxy.setSourceModel(&model);
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.setModel(&proxy);
    view.expandAll();
    view.resize(300, 800);
    view.show();
    QCoreApplication::processEvents();
    const double buildMs = buildTimer.nsecsElapsed() / 1e6;

    // Typing "db-staging-1" letter by letter, then deleting it again, then a word that matches
    // nothing, and an accented folder name.
    QStringList queries;
    const QString typed = QStringLiteral("db-staging-1");
    for (int i = 1; i <= typed.size(); ++i)
        queries << typed.left(i);
    for (int i = typed.size() - 1; i >= 0; --i)
        queries << typed.left(i);
    queries << QStringLiteral("x") << QStringLiteral("xq") << QString() << QStringLiteral("zurich")
            << QString();

    std::vector<double> perKeystroke;
    QHash<QString, std::vector<double>> byQuery;
    std::vector<double> applyMs;
    double worst = 0;
    QString worstQuery;
    // Where the worst keystroke's time went: filtering, opening the folders, selecting, and
    // the view's layout and paint.
    std::vector<double> worstParts(4, 0.0);
    for (int run = 0; run < runs; ++run) {
        for (const QString &query : queries) {
            QElapsedTimer timer;
            timer.start();
            const SessionFilter filter(query);
            // The folders on the way to a match open, as the window opens them, and all of them
            // again without a filter (as the user left them: here nothing is closed).
            const bool changed = proxy.setFilterText(query);
            const double filteredMs = timer.nsecsElapsed() / 1e6;
            if (changed)
                view.expandAll();
            const double expandedMs = timer.nsecsElapsed() / 1e6;
            if (!filter.isEmpty())
                view.setCurrentIndex(firstSession(proxy, QModelIndex()));
            applyMs.push_back(timer.nsecsElapsed() / 1e6);
            // The view's delayed layout and a paint, as the next frame would do.
            view.viewport()->repaint();
            QCoreApplication::processEvents();
            const double ms = timer.nsecsElapsed() / 1e6;
            perKeystroke.push_back(ms);
            byQuery[query].push_back(ms);
            if (ms > worst) {
                worst = ms;
                worstQuery = query;
                worstParts = {filteredMs, expandedMs - filteredMs, applyMs.back() - expandedMs,
                              ms - applyMs.back()};
            }
        }
    }
    std::printf("sessions tree filter: %d profiles in %d folders, %d keystrokes x %d runs\n",
                profiles, folders, int(queries.size()), runs);
    std::printf("  tree built and shown in %.1f ms\n", buildMs);
    std::printf("  median %.2f ms per keystroke, worst %.2f ms (query \"%s\"); goal < 16 ms\n",
                median(perKeystroke), worst, qPrintable(worstQuery));
    std::printf("  worst keystroke: filter %.2f ms, folders opened %.2f ms, selected %.2f ms, "
                "laid out and painted %.2f ms\n",
                worstParts[0], worstParts[1], worstParts[2], worstParts[3]);
    std::printf("  of which filtering and selecting: median %.2f ms; the rest is layout and "
                "paint\n",
                median(applyMs));
    if (args.contains(QStringLiteral("--per-query"))) {
        for (const QString &query : std::as_const(queries)) {
            if (byQuery.contains(query))
                std::printf("  %-14s median %.2f ms\n",
                            qPrintable(QLatin1Char('"') + query + QLatin1Char('"')),
                            median(byQuery.take(query)));
        }
    }
    return 0;
}
