// Time of the smooth scaler for whole pictures of the sizes a VNC tab meets: a 4K screen fitted
// into a 1080p window, and zooms of smaller screens. Prints the median of the runs in milliseconds.
//   build/bench/bench_smoothscaler [--runs N]

#include "vnc/SmoothScaler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QImage noisyPicture(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 20;
    const QStringList arguments = app.arguments();
    const int runsAt = arguments.indexOf(QStringLiteral("--runs"));
    if (runsAt > 0 && runsAt + 1 < arguments.size())
        runs = std::max(1, arguments.at(runsAt + 1).toInt());

    const struct {
        QSize from;
        QSize to;
    } cases[] = {
        {{3840, 2160}, {1920, 1080}}, {{3840, 2160}, {1916, 1077}}, {{3840, 2160}, {1518, 854}},
        {{1920, 1080}, {1280, 720}},  {{1920, 1080}, {2880, 1620}}, {{1280, 800}, {1920, 1200}},
    };
    for (const auto &c : cases) {
        // As in a tab, the picture comes cold from memory: a 4K frame fills the last level cache.
        const QImage sources[] = {noisyPicture(c.from, 1), noisyPicture(c.from, 2),
                                  noisyPicture(c.from, 3)};
        QImage target(c.to, QImage::Format_RGB32);
        const vnc::SmoothScaler scaler(c.from, c.to);
        std::vector<qint64> times;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            scaler.scale(sources[run % 3], target, target.rect());
            times.push_back(timer.nsecsElapsed());
        }
        std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
        std::printf("%4dx%-4d -> %4dx%-4d  %6.2f ms\n", c.from.width(), c.from.height(),
                    c.to.width(), c.to.height(), double(times[std::size_t(runs / 2)]) / 1e6);
    }
    return 0;
}
