#include "app/MainWindow.h"
#include "app/QtMessageFilter.h"
#include "app/SingleInstance.h"
#include "app/StderrFilter.h"
#include "ssh/ControlConnection.h"
#include "terminal/TerminalSetup.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

int main(int argc, char *argv[])
{
    // Before any Qt object exists, so that Qt's own output passes the filter too.
    installStderrWarningFilter();
    installQtMessageFilter();

    // Nothing here draws with OpenGL, yet on X11 Qt would load the GL driver at start to offer
    // it: some 50 MB resident with Mesa. A value set by the user still wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // Task bars match the windows to the menu entry velmora.desktop by this name. The window icon
    // is compiled in (packaging/), so it shows also where the program is not installed.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    QIcon icon;
    for (const QFileInfo &png : QDir(QStringLiteral(":/velmora/icons")).entryInfoList(QDir::Files))
        icon.addFile(png.filePath());
    QApplication::setWindowIcon(icon);

    // One instance per user: a second start brings the first window forward and ends.
    SingleInstance instance;
    const SingleInstance::Role role = instance.start();
    if (role == SingleInstance::Role::HandedOver || role == SingleInstance::Role::NoAnswer) {
        if (role == SingleInstance::Role::NoAnswer)
            qWarning("Velmora is already running but does not answer");
        finishStderrWarningFilter(std::chrono::milliseconds(500));
        return role == SingleInstance::Role::HandedOver ? 0 : 1;
    }
    // The default of every terminal widget; each terminal tab still sets a font of its own.
    QApplication::setFont(TerminalSetup::chooseMonospaceFont({QStringLiteral("Noto Sans Mono"),
                                                              QStringLiteral("DejaVu Sans Mono"),
                                                              QStringLiteral("Liberation Mono")}),
                          "QTermWidget");

    // The window is destroyed before the application object, and its last messages are passed
    // on before the process ends.
    int exitCode = 0;
    {
        MainWindow window;
        window.show();
        QObject::connect(&instance, &SingleInstance::activationRequested, &window,
                         [&window] { SingleInstance::bringToFront(&window); });
        exitCode = app.exec();
    }
    // The tabs are gone; connections shared through jump hosts end with them.
    ssh::stopSharedConnections(ssh::controlDirectory(), 2000);
    finishStderrWarningFilter(std::chrono::milliseconds(500));
    return exitCode;
}
