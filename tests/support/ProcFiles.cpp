/*
 * Reads a file of a process under /proc in one go.
 */
#include "ProcFiles.h"

#include <QFile>
#include <QString>

QByteArray procFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
