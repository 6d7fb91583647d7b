#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// The plain-text log of one connect of an SSH tab: the lines the terminal showed (as
// TerminalTextFilter makes them), in a new file that only the user can read. It never writes into a
// file that was there before (nor through a symbolic link): with a name taken, "-1", "-2"... go
// before ".log".
class SessionLog
{
public:
    SessionLog() = default;
    ~SessionLog();
    SessionLog(const SessionLog &) = delete;
    SessionLog &operator=(const SessionLog &) = delete;

    // Creates the file (and missing directories, 0700) at path or beside it; false with the
    // reason in *error.
    bool open(const QString &path, QString *error);
    bool isOpen() const { return file.isOpen(); }
    // The file actually written.
    QString path() const { return filePath; }

    // Appends lines; false once writing failed (see error()), after which the file is closed.
    bool writeLines(const QStringList &lines);
    // Writes an unfinished last line, if any, and closes the file.
    void close(const QString &lastLine = QString());
    QString error() const { return failure; }

private:
    QFile file;
    QString filePath;
    QString failure;
};
