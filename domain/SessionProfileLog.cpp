/*
 * Works out where a session's log goes, as a path only; no file or directory is made here. The
 * template is expanded token by token, with values from the profile cleaned first, and the result
 * is then placed below the home directory, taken as absolute, or put in the log directory.
 */
#include "domain/SessionProfileLog.h"

#include <QDir>

namespace domain {

namespace {

// A value put into a file name: one name, never a path or a hidden file.
QString fileNamePart(QString value)
{
    for (QChar &c : value) {
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    // Without this a value of ".." could climb a directory; it becomes "_.".
    if (value.startsWith(QLatin1Char('.')))
        value[0] = QLatin1Char('_');
    return value;
}

} // namespace

QString sessionLogDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory specification ignores a relative value.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/velmora/logs"));
}

QString sessionLogPath(const SessionProfile &profile, const QDateTime &start)
{
    const QString pattern = profile.sessionLog.fileTemplate.trimmed().isEmpty()
                                ? kDefaultSessionLogTemplate
                                : profile.sessionLog.fileTemplate.trimmed();
    QString name;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A "%" at the very end has no token after it and is kept as text.
        if (c != QLatin1Char('%') || i + 1 == pattern.size()) {
            name += c;
            continue;
        }
        // Advancing past the token keeps it from being read again: "%%n" gives the text "%n", not
        // the session name.
        const QChar token = pattern.at(++i);
        if (token == QLatin1Char('n'))
            name += fileNamePart(profile.name.trimmed().isEmpty() ? profile.host : profile.name);
        else if (token == QLatin1Char('h'))
            name += fileNamePart(profile.host);
        else if (token == QLatin1Char('d'))
            name += start.toString(QStringLiteral("yyyy-MM-dd"));
        else if (token == QLatin1Char('t'))
            name += start.toString(QStringLiteral("HHmmss"));
        else if (token == QLatin1Char('%'))
            name += QLatin1Char('%');
        else
            name += QLatin1Char('%') + token;
    }
    // Never a shell start-up file or anything else a program would run: always a ".log".
    if (!name.endsWith(QLatin1String(".log")))
        name += QStringLiteral(".log");
    // mid(1) drops only the "~" and keeps the slash that joins the rest to the home directory.
    if (name.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(QDir::homePath() + name.mid(1));
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    return QDir::cleanPath(sessionLogDirectory() + QLatin1Char('/') + name);
}

} // namespace domain
