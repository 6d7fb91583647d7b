/*
 * Helpers for terminal tests: they read the text of a terminal widget, find the part that draws
 * it, and look up processes through /proc or a file of pids.
 */
#include "TerminalTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

#include <qtermwidget.h>

#include <algorithm>

QString screenText(QTermWidget &terminal)
{
    const int history = terminal.historyLinesCount();
    terminal.setSelectionStart(0, 0);
    // Rows count from 0 with the history first: 100 lines of history and a screen of 24 end at row
    // 123.
    terminal.setSelectionEnd(history + terminal.screenLinesCount() - 1,
                             terminal.screenColumnsCount() - 1);
    const QString text = terminal.selectedText(true);
    terminal.setSelectionStart(0, 0);
    terminal.setSelectionEnd(0, 0);
    return text;
}

QWidget *terminalDisplay(QTermWidget &terminal)
{
    // Compared by the end of the class name, so a namespace in front does not matter.
    for (QWidget *part : terminal.findChildren<QWidget *>())
        if (QByteArray(part->metaObject()->className()).endsWith("TerminalDisplay"))
            return part;
    return nullptr;
}

QList<qint64> sshProcessesBelow(qint64 pid)
{
    QList<qint64> parents{pid};
    QList<qint64> found;
    // Two rounds reach the shell's ssh and a jump host's ssh below it.
    for (int depth = 0; depth < 3; ++depth) {
        // Each round scans /proc once for children of the last round's processes, whatever their
        // names, so an ssh below a shell is found.
        QList<qint64> children;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &entry : entries) {
            bool isPid = false;
            const qint64 candidate = entry.toLongLong(&isPid);
            if (!isPid)
                continue;
            const QByteArray stat = procFile(candidate, "stat");
            // The name in parentheses may itself hold blanks or ")", so the last ")" ends it. A
            // process that has gone gives empty text and is skipped.
            const int close = stat.lastIndexOf(')');
            if (close < 0)
                continue;
            // For "812 (ssh) S 800 ..." the fields begin "S", "800"; the second is the parent's
            // pid.
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            if (fields.size() < 2 || !parents.contains(fields.at(1).toLongLong()))
                continue;
            children << candidate;
            if (stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1) == "ssh")
                found << candidate;
        }
        parents = children;
    }
    return found;
}

QList<qint64> pidsIn(const QString &path)
{
    QFile file(path);
    QList<qint64> pids;
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The piece after a final newline is empty and would otherwise count as pid 0.
        if (!line.trimmed().isEmpty())
            pids << line.trimmed().toLongLong();
    }
    // Sorted so that lists compare equal whatever order the pids were written in.
    std::sort(pids.begin(), pids.end());
    return pids;
}
