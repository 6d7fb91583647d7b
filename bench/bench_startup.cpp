// Times the start of the main window over a large store: the store's reload, the window's
// construction (reload, sessions tree, widgets) and its show until the window is on screen.
// One start per process, as a user's start is; run it several times.
//
// Run it with a throw-away HOME, never your own (the store is written there first):
//   tests/fixtures/run-isolated.sh build/bench/bench_startup [--profiles N] [--folders N]
// QT_QPA_PLATFORM=xcb with DISPLAY set measures a real X server; offscreen works too.

#include "app/MainWindow.h"
#include "bench/BenchProfiles.h"
#include "domain/SessionRepository.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

int intOption(const QStringList &args, const QString &name, int fallback)
{
    const int at = int(args.indexOf(name));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int profileCount = intOption(args, QStringLiteral("--profiles"), 10000);
    const int folderCount = std::max(1, intOption(args, QStringLiteral("--folders"), 200));
    const double applicationMs = double(sinceStart.nsecsElapsed()) / 1e6;

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toUtf8());
    {
        domain::SessionRepository repo;
        for (int i = 0; i < profileCount; ++i) {
            repo.upsert(bench::profile(i, bench::groupedFolder(i % folderCount)));
        }
    }

    QElapsedTimer timer;
    timer.start();
    {
        domain::SessionRepository repo;
    }
    const double reloadMs = double(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    MainWindow window;
    const double constructMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    window.resize(1440, 900);
    window.show();
    for (int round = 0;
         round < 2000 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++round)
        app.processEvents(QEventLoop::AllEvents, 5);
    // The first paint of everything shown.
    app.processEvents();
    const double showMs = double(timer.nsecsElapsed()) / 1e6;

    std::printf("profiles %d in %d folders: application object %.1f ms, reload alone %.1f ms, "
                "window constructed %.1f ms, shown and painted %.1f ms, window total %.1f ms\n",
                profileCount, folderCount, applicationMs, reloadMs, constructMs, showMs,
                constructMs + showMs);
    return 0;
}
