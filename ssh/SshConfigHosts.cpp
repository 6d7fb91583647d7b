#include "ssh/SshConfigHosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <glob.h>
#include <pwd.h>
#include <unistd.h>

namespace ssh {

namespace {

// As ssh's own limit of nested Include.
const int kMaxIncludeDepth = 16;
// Readings of files in all, so that a wide tree of includes ends too.
const int kMaxFileReadings = 4096;
// Lines longer than ssh accepts are not read on.
const qint64 kMaxLineLength = 4096;

// Words as ssh splits an argument list: blanks between them, double or single quotes around
// words with blanks, a backslash before a quote or backslash, "#" at the start of a word ends
// the line.
QStringList splitWords(const QString &text)
{
    QStringList words;
    QString word;
    bool inWord = false;
    // A null quote means outside quotes; otherwise it holds the character that will close them.
    QChar quote;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside quotes blanks and "#" are ordinary text, so this branch comes before the tests
        // for them.
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else if (c == QLatin1Char('\\') && i + 1 < text.size() &&
                       (text.at(i + 1) == quote || text.at(i + 1) == QLatin1Char('\\'))) {
                word += text.at(++i);
            } else {
                word += c;
            }
            continue;
        }
        if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        if (!inWord && c == QLatin1Char('#'))
            break;
        // Set before the quote is looked at, so that a word counts as begun even while it has no
        // characters yet.
        inWord = true;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            word += text.at(++i);
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to end it. A quote left open runs to the end of the line
    // and its text is kept.
    if (inWord)
        words << word;
    return words;
}

// The keyword and the rest of a line; ssh allows "keyword value" and "keyword=value".
bool splitKeyword(const QString &line, QString *keyword, QString *rest)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return false;
    // Stops at a blank or "=", whichever comes first: "Host = a" gives "host" and then "= a", from
    // which the "=" is taken off below. Lower case lets the caller compare keywords directly.
    int end = 0;
    while (end < trimmed.size() && !trimmed.at(end).isSpace() && trimmed.at(end) != QLatin1Char('='))
        ++end;
    *keyword = trimmed.left(end).toLower();
    QString after = trimmed.mid(end).trimmed();
    if (after.startsWith(QLatin1Char('=')))
        after = after.mid(1).trimmed();
    *rest = after;
    return true;
}

QString homeOf(const QByteArray &user)
{
    // getpwnam() returns storage that a later lookup may overwrite, so the directory is copied
    // into a QString at once.
    const passwd *entry = ::getpwnam(user.constData());
    return entry ? QFile::decodeName(entry->pw_dir) : QString();
}

// ssh's reading of an Include path in a user's file.
QString includePattern(const QString &argument, const QString &home)
{
    // Only the "~" is dropped: with home /home/u, "~/x" becomes /home/u/x.
    if (argument.startsWith(QLatin1String("~/")) || argument == QLatin1String("~"))
        return home + argument.mid(1);
    if (argument.startsWith(QLatin1Char('~'))) {
        const int slash = argument.indexOf(QLatin1Char('/'));
        const QString user = argument.mid(1, slash < 0 ? -1 : slash - 1);
        const QString userHome = homeOf(QFile::encodeName(user));
        if (userHome.isEmpty())
            return QString();
        return userHome + (slash < 0 ? QString() : argument.mid(slash));
    }
    if (argument.startsWith(QLatin1Char('/')))
        return argument;
    // A relative path counts from ~/.ssh, not from the directory of the file that holds the
    // Include.
    return home + QStringLiteral("/.ssh/") + argument;
}

QStringList globFiles(const QString &pattern)
{
    QStringList files;
    glob_t matches{};
    // No match is an error code of glob() and gives an empty list. Without flags the matches come
    // sorted, which fixes the order in which included files are read.
    if (::glob(QFile::encodeName(pattern).constData(), 0, nullptr, &matches) == 0) {
        for (size_t i = 0; i < matches.gl_pathc; ++i)
            files << QFile::decodeName(matches.gl_pathv[i]);
    }
    ::globfree(&matches);
    return files;
}

bool isPattern(const QString &name)
{
    // Such names select hosts instead of naming one, so they cannot serve as a destination.
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')) ||
           name.startsWith(QLatin1Char('!'));
}

class Reader
{
public:
    explicit Reader(const QString &home) : home(home) {}

    void read(const QString &path, int depth)
    {
        // A file that includes itself, directly or further down, would do so until the depth
        // limit, in as many ways as the files of the chain can be ordered ("Include *", or one
        // file named three times): a file is never read again inside its own chain, nor again at
        // a depth it has already been read at or above, where it could add nothing.
        if (depth > kMaxIncludeDepth || chain.contains(path) || readings >= kMaxFileReadings)
            return;
        const auto shallowest = readDepth.constFind(path);
        if (shallowest != readDepth.constEnd() && *shallowest <= depth)
            return;
        readDepth.insert(path, depth);
        ++readings;
        if (!result.files.contains(path))
            result.files << path;
        chain.insert(path);
        readFile(path, depth);
        chain.remove(path);
    }

    SshConfigHosts result;

private:
    void readFile(const QString &path, int depth)
    {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            return;
        // Bounded by the file's size.
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine(kMaxLineLength));
            QString keyword;
            QString rest;
            if (!splitKeyword(line, &keyword, &rest))
                continue;
            if (keyword == QLatin1String("host")) {
                for (const QString &name : splitWords(rest)) {
                    // "--" goes before the alias, but ssh still refuses one that begins with "-".
                    if (isPattern(name) || name.startsWith(QLatin1Char('-')) || seen.contains(name))
                        continue;
                    seen.insert(name);
                    result.aliases << name;
                }
            } else if (keyword == QLatin1String("include")) {
                for (const QString &argument : splitWords(rest)) {
                    const QString pattern = includePattern(argument, home);
                    if (pattern.isEmpty())
                        continue;
                    const QString directory = QFileInfo(pattern).path();
                    if (!result.directories.contains(directory))
                        result.directories << directory;
                    for (const QString &included : globFiles(pattern))
                        read(included, depth + 1);
                }
            }
        }
    }

    QString home;
    QSet<QString> seen;
    QSet<QString> chain;
    QHash<QString, int> readDepth;
    int readings = 0;
};

} // namespace

QString sshHomeDirectory()
{
    // The password database goes before HOME, as in ssh, so that both find the same ~/.ssh when
    // HOME is set differently.
    const passwd *entry = ::getpwuid(::getuid());
    if (entry && entry->pw_dir && *entry->pw_dir)
        return QFile::decodeName(entry->pw_dir);
    return QDir::homePath();
}

QString userConfigPath()
{
    return sshHomeDirectory() + QStringLiteral("/.ssh/config");
}

SshConfigHosts readSshConfigHosts(const QString &configPath, const QString &home)
{
    Reader reader(home);
    // The main file's directory comes first in the list, whether or not the file exists.
    reader.result.directories << QFileInfo(configPath).path();
    reader.read(configPath, 0);
    return reader.result;
}

} // namespace ssh
