// Times a reload of a large store, one save into it and the look for outside changes.
//
// Run it with a throw-away HOME and keyring, never your own:
//   tests/fixtures/run-isolated.sh --keyring build/bench/bench_sessionrepository [--passwords]
//       [--profiles N] [--folders N] [--runs N]

#include "bench/BenchProfiles.h"
#include "domain/SessionRepository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Fills a store in a temporary home through one repository, then measures three things on it:
// constructing a repository over the stored profiles, saving single edited profiles, and asking
// whether files changed from outside. The saves and the checks share one repository, so the checks
// run against a store that this same object wrote last and are expected to find nothing. Folder
// and run counts are raised to at least 1, which keeps the folder modulo valid and gives median a
// sample to return.
int intOption(const QStringList &args, const QString &name, int fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// Works on a copy, so checks.front() in the last report is still the first run's time and not the
// smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool withPasswords = args.contains(QStringLiteral("--passwords"));
    const int profileCount = intOption(args, QStringLiteral("--profiles"), 10000);
    const int folderCount = std::max(1, intOption(args, QStringLiteral("--folders"), 200));
    const int runs = std::max(1, intOption(args, QStringLiteral("--runs"), 5));

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Must come before the first repository is constructed, so that the store is written below the
    // temporary directory, which is removed when main returns.
    qputenv("HOME", home.path().toUtf8());

    QElapsedTimer timer;
    timer.start();
    {
        // The scope ends this repository before the reloads begin. With 200 folders, profile 201
        // goes to folder 1, "Group 0/Folder 1".
        domain::SessionRepository repo;
        for (int i = 0; i < profileCount; ++i) {
            domain::SessionProfile p = bench::profile(i, bench::groupedFolder(i % folderCount));
            if (withPasswords)
                p.auth.password = QStringLiteral("password-%1").arg(i);
            repo.upsert(p);
            if ((i + 1) % 1000 == 0 && withPasswords) {
                std::printf("  %d written, %.0f ms\n", i + 1, double(timer.elapsed()));
                // Without the flush, progress could sit in the buffer when the output goes to a
                // pipe or file.
                std::fflush(stdout);
            }
        }
    }
    std::printf("store: %d profiles in %d folders%s, written in %.0f ms\n", profileCount,
                folderCount, withPasswords ? " with passwords in the keyring" : "",
                double(timer.elapsed()));

    std::vector<double> reloads;
    int loaded = 0;
    int withPassword = 0;
    for (int run = 0; run < runs; ++run) {
        timer.restart();
        // The construction is what is timed; the counting below happens after the sample is taken.
        domain::SessionRepository repo;
        reloads.push_back(double(timer.nsecsElapsed()) / 1e6);
        loaded = int(repo.loadAll().size());
        withPassword =
            int(std::count_if(repo.loadAll().cbegin(), repo.loadAll().cend(),
                              [](const auto &p) { return p.auth.password.has_value(); }));
    }
    std::printf("reload: median %.1f ms over %d runs (min %.1f, max %.1f); %d profiles, %d with "
                "password\n",
                median(reloads), runs, *std::min_element(reloads.begin(), reloads.end()),
                *std::max_element(reloads.begin(), reloads.end()), loaded, withPassword);

    domain::SessionRepository repo;
    std::vector<double> saves;
    for (int run = 0; run < runs; ++run) {
        // A step of 37 spreads the edits over the store: runs 0, 1 and 2 take profiles 0, 37 and
        // 74 of 10000. The copy is edited before the timer restarts, so only the save is measured.
        domain::SessionProfile p = repo.loadAll().at(run * 37 % repo.loadAll().size());
        p.name += QStringLiteral(" (edited)");
        if (withPasswords)
            p.auth.password = QStringLiteral("changed-%1").arg(run);
        timer.restart();
        repo.upsert(p);
        saves.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("upsert into that store: median %.2f ms over %d runs\n", median(saves), runs);

    // What the window does after the watcher reported a change: every file read and compared
    // with what the store last read or wrote.
    std::vector<double> checks;
    bool changed = false;
    for (int run = 0; run < runs; ++run) {
        timer.restart();
        // The call stands left of the || so that it runs in every round. The other way round, one
        // true result would skip all later checks and leave their times near zero.
        changed = repo.changedOutside() || changed;
        checks.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("look for outside changes: median %.1f ms over %d runs (first %.1f); %s\n",
                median(checks), runs, checks.front(), changed ? "changed (wrong)" : "none found");
    return 0;
}
