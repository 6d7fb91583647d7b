// Benchmark host for the frame path: one connected VNC tab for HOST:PORT at 100 %, full screen
// and in the foreground until the process is ended. Not the velmora program, which takes no
// options. The view is kept scrolled to the bottom-left corner, where frame probes look.
#include "domain/SessionProfile.h"
#include "vnc/VncSessionWidget.h"

#include <QApplication>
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
    parser.process(app);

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

    VncSessionWidget tab(profile);
    tab.setWindowTitle(QStringLiteral("VNC benchmark: %1").arg(endpoint));
    if (auto *scrollArea = tab.findChild<QScrollArea *>(QStringLiteral("scrollArea"))) {
        QScrollBar *vertical = scrollArea->verticalScrollBar();
        QObject::connect(vertical, &QScrollBar::rangeChanged, vertical,
                         [vertical](int, int maximum) { vertical->setValue(maximum); });
    }
    // Without a window manager full-screen is only a wish: also take the screen's size.
    tab.setGeometry(tab.screen()->geometry());
    tab.showFullScreen();
    tab.zoomReset();
    tab.startConnection();
    return app.exec();
}
