#pragma once

#include "AskpassDialogProbe.h"
#include "ProcFiles.h"
#include "SearchPathPrefix.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

class QTermWidget;
class QWidget;

// All the terminal shows, history included.
QString screenText(QTermWidget &terminal);

// The terminal's display widget, which takes keys and mouse clicks.
QWidget *terminalDisplay(QTermWidget &terminal);

// The process ids a file holds, one a line (shells that wrote their own), sorted.
QList<qint64> pidsIn(const QString &path);

// The ssh processes below a process (the terminal's shell), by pid.
QList<qint64> sshProcessesBelow(qint64 pid);
