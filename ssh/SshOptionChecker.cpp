#include "ssh/SshOptionChecker.h"

#include <QHash>
#include <QRegularExpression>

namespace ssh {

namespace {

// What ssh answered, for the program's life.
QHash<QString, QString> &answers()
{
    static QHash<QString, QString> cache;
    return cache;
}

// ssh's complaint without the prefix that names its command line, and without the notice that
// -G prints for a missing terminal.
QString complaint(const QByteArray &standardError)
{
    static const QRegularExpression prefix(QStringLiteral("^command-line:? line 0: "));
    QStringList lines;
    for (QString line : QString::fromLocal8Bit(standardError).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("Pseudo-terminal will not")))
            continue;
        lines << line.remove(prefix);
    }
    return lines.join(QLatin1Char(' '));
}

} // namespace

SshOptionChecker::SshOptionChecker(QObject *parent) : QObject(parent)
{
    connect(&queries, &SshQueryQueue::answered, this, &SshOptionChecker::onAnswered);
}

// The queue ends what runs without answering.
SshOptionChecker::~SshOptionChecker() = default;

std::optional<QString> SshOptionChecker::verdict(const QString &argument)
{
    const auto found = answers().constFind(argument);
    if (found == answers().constEnd())
        return std::nullopt;
    return *found;
}

void SshOptionChecker::check(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (answers().contains(argument))
            continue;
        // No configuration file: nothing but the option itself is read, and nothing is run.
        queries.enqueue(argument, {QStringLiteral("-G"), QStringLiteral("-T"), QStringLiteral("-F"),
                                   QStringLiteral("/dev/null"), QStringLiteral("-o"), argument,
                                   QStringLiteral("--"), QStringLiteral("velmora-option-check")});
    }
}

void SshOptionChecker::onAnswered(const QString &argument, const SshQueryAnswer &answer)
{
    QString verdict;
    // Without an answer (no ssh, or none in time) ssh itself has the last word when it runs.
    if (answer.exitedNormally) {
        const QString words = complaint(answer.errorOutput);
        // ssh ignores an option it no longer supports, with a warning, and exits with 0.
        if (answer.exitCode != 0 || words.contains(QLatin1String("nsupported option")) ||
            words.contains(QLatin1String("eprecated option")))
            verdict = words.isEmpty() ? QStringLiteral("ssh does not take it") : words;
    }
    answers().insert(argument, verdict);
    emit checked(argument);
}

} // namespace ssh
