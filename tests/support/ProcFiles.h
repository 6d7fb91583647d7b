#pragma once

#include <QByteArray>
#include <QtGlobal>

// The raw bytes of /proc/<pid>/<name> (cmdline, environ, stat); empty when it cannot be read.
QByteArray procFile(qint64 pid, const char *name);
