#include "app/DefaultTerminalFont.h"
#include "app/MainWindow.h"
#include "app/QtMessageFilter.h"
#include "app/StderrFilter.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before any Qt object exists, so that Qt's own output passes the filter too.
    installStderrWarningFilter();
    installQtMessageFilter();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setFont(chooseDefaultTerminalFont(), "QTermWidget");

    MainWindow window;
    window.resize(1440, 900);
    window.show();
    return app.exec();
}
