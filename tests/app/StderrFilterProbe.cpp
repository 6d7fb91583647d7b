// Starts like the program does and then writes to standard error in every way the program can:
// plain writes, Qt messages and qtermwidget's own warning about a proportional font. With
// --unfiltered it leaves standard error alone, to show what the filter takes away.

#include "app/QtMessageFilter.h"
#include "app/StderrFilter.h"

#include <QApplication>
#include <QFont>

#include <qtermwidget5/qtermwidget.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    const bool filtered = !(argc > 1 && std::strcmp(argv[1], "--unfiltered") == 0);
    if (filtered) {
        installStderrWarningFilter();
        installQtMessageFilter();
    }

    QApplication app(argc, argv);
    std::fprintf(stderr, "plain line before the terminal\n");
    std::fflush(stderr);
    {
        QTermWidget terminal(0);
        terminal.setTerminalFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    }
    qWarning("a Qt warning that stays");
    qWarning("%s, as a Qt warning", kVariableWidthWarning);
    qDebug("a Qt debug message with \"%s\" in it", kVariableWidthWarning);
    std::fprintf(stderr, "plain text with %s in the middle\n", kVariableWidthWarning);
    std::fprintf(stderr, "last line\nunterminated tail");
    std::fflush(stderr);

    if (filtered)
        finishStderrWarningFilter(std::chrono::seconds(5));
    return 0;
}
