#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

class QTermWidget;
class QWidget;

// Puts a directory first on the search path for the lifetime of the guard.
class SearchPathPrefix
{
public:
    explicit SearchPathPrefix(const QString &directory) : saved(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(directory) + ':' + saved);
    }
    ~SearchPathPrefix() { qputenv("PATH", saved); }

private:
    QByteArray saved;
};

// All the terminal shows, history included.
QString screenText(QTermWidget &terminal);

// The terminal's display widget, which takes keys and mouse clicks.
QWidget *terminalDisplay(QTermWidget &terminal);

// The ssh processes below a process (the terminal's shell), by pid.
QList<qint64> sshProcessesBelow(qint64 pid);

// The raw bytes of /proc/<pid>/<name> (cmdline, environ).
QByteArray procFile(qint64 pid, const char *name);

// Dialogs of the askpass path that are open now.
QList<QWidget *> openAskpassDialogs();
