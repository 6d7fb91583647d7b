// Benchmark host for the frame path: one connected VNC tab for HOST:PORT, at 100 % unless --fit
// or --zoom say otherwise, full screen (or --window WxH) and in the foreground until the process
// is ended. Not the velmora program, which takes no options. The view is kept scrolled to the
// bottom-left corner, where frame probes look.
#include "domain/SessionProfile.h"
#include "vnc/VncSession.h"
#include "vnc/VncSessionWidget.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>

int main(int argc, char *argv[])
{
    // As the program does: no GL driver loaded for nothing.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows one VNC session at 100 % zoom."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("endpoint"),
                                 QStringLiteral("The VNC server as host:port."));
    const QCommandLineOption fitOption(QStringLiteral("fit"),
                                       QStringLiteral("Fit the remote screen into the window."));
    const QCommandLineOption zoomOption(
        QStringLiteral("zoom"), QStringLiteral("Zoom in percent, 20 to 400 in steps of 10."),
        QStringLiteral("percent"), QStringLiteral("100"));
    const QCommandLineOption windowOption(
        QStringLiteral("window"), QStringLiteral("Window size instead of the whole screen."),
        QStringLiteral("WxH"));
    const QCommandLineOption qualityOption(
        QStringLiteral("quality"),
        QStringLiteral("Quality preset: automatic (a new profile's), poor, medium, good or best."),
        QStringLiteral("preset"), QStringLiteral("automatic"));
    // What the idle keep-alive (a one-pixel request every few seconds) costs: the same without.
    const QCommandLineOption noKeepAliveOption(
        QStringLiteral("no-keep-alive"),
        QStringLiteral("Do not ask a silent server for a pixel now and then."));
    parser.addOption(fitOption);
    parser.addOption(qualityOption);
    parser.addOption(noKeepAliveOption);
    parser.addOption(zoomOption);
    parser.addOption(windowOption);
    parser.process(app);

    bool zoomOk = false;
    const int zoomPercent = parser.value(zoomOption).toInt(&zoomOk);
    if (!zoomOk || zoomPercent < 20 || zoomPercent > 400 || zoomPercent % 10 != 0) {
        std::fprintf(stderr, "--zoom takes 20 to 400 in steps of 10\n");
        return 2;
    }
    const QString quality = parser.value(qualityOption);
    const QStringList presets = {QStringLiteral("poor"), QStringLiteral("medium"),
                                 QStringLiteral("good"), QStringLiteral("best")};
    if (quality != QLatin1String("automatic") && !presets.contains(quality)) {
        std::fprintf(stderr, "--quality takes automatic, poor, medium, good or best\n");
        return 2;
    }
    QSize windowSize;
    if (parser.isSet(windowOption)) {
        const QStringList sides = parser.value(windowOption).split(QLatin1Char('x'));
        if (sides.size() == 2)
            windowSize = QSize(sides.at(0).toInt(), sides.at(1).toInt());
        if (windowSize.isEmpty()) {
            std::fprintf(stderr, "--window takes WxH, for example 1920x1080\n");
            return 2;
        }
    }

    const QStringList arguments = parser.positionalArguments();
    const QString endpoint = arguments.value(0);
    const int colon = endpoint.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = colon > 0 ? endpoint.mid(colon + 1).toInt(&portOk) : 0;
    if (arguments.size() != 1 || !portOk) {
        std::fprintf(stderr, "usage: %s HOST:PORT\n", argv[0]);
        return 2;
    }

    domain::SessionProfile profile;
    profile.id = QStringLiteral("session-bench");
    profile.name = QStringLiteral("Benchmark");
    profile.kind = domain::SessionKind::Vnc;
    profile.host = endpoint.left(colon);
    profile.port = port;
    if (quality != QLatin1String("automatic")) {
        const int codes[] = {0, 1, 2, 9};
        profile.vnc.automaticQuality = false;
        profile.vnc.qualityPreset = codes[presets.indexOf(quality)];
    }

    VncSessionWidget tab(profile);
    tab.setWindowTitle(QStringLiteral("VNC benchmark: %1").arg(endpoint));
    if (auto *scrollArea = tab.findChild<QScrollArea *>(QStringLiteral("scrollArea"))) {
        QScrollBar *vertical = scrollArea->verticalScrollBar();
        QObject::connect(vertical, &QScrollBar::rangeChanged, vertical,
                         [vertical](int, int maximum) { vertical->setValue(maximum); });
    }
    if (windowSize.isValid()) {
        tab.setGeometry(QRect(tab.screen()->geometry().topLeft(), windowSize));
        tab.show();
    } else {
        // Without a window manager full-screen is only a wish: also take the screen's size.
        tab.setGeometry(tab.screen()->geometry());
        tab.showFullScreen();
    }
    if (!parser.isSet(fitOption)) {
        tab.zoomReset();
        for (int percent = 100; percent < zoomPercent; percent += 10)
            tab.zoomIn();
        for (int percent = 100; percent > zoomPercent; percent -= 10)
            tab.zoomOut();
    }
    // The session's own lines (the automatic quality's choices among them) for the harness's log.
    if (auto *session = tab.findChild<VncSession *>()) {
        QObject::connect(session, &VncSession::message, &tab, [](const QString &line) {
            std::fprintf(stderr, "%s\n", qPrintable(line));
        });
    }
    if (parser.isSet(noKeepAliveOption))
        tab.setServerSilenceLimits(0, 0);
    tab.startConnection();
    return app.exec();
}
