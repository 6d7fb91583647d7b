#include "ssh/SshOptionChecker.h"

#include "ssh/GroupLeaderProcess.h"

#include <QRegularExpression>
#include <QTimer>

namespace ssh {

namespace {

const int kMaxRunning = 4;
const int kTimeoutMs = 5000;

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

SshOptionChecker::SshOptionChecker(QObject *parent) : QObject(parent) {}

SshOptionChecker::~SshOptionChecker()
{
    const auto ended = std::exchange(running, {});
    for (const QPointer<GroupLeaderProcess> &process : ended) {
        if (!process)
            continue;
        process->disconnect(this);
        process->killGroupAndWait(500);
        delete process.data();
    }
}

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
        if (!answers().contains(argument) && !running.contains(argument) &&
            !queue.contains(argument))
            queue << argument;
    }
    startNext();
}

void SshOptionChecker::startNext()
{
    while (running.size() < kMaxRunning && !queue.isEmpty()) {
        const QString argument = queue.takeFirst();
        auto *process = new GroupLeaderProcess(this);
        running.insert(argument, process);
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, process, argument] { finish(process, argument); });
        connect(process, &QProcess::errorOccurred, this, [this, process, argument](auto error) {
            if (error == QProcess::FailedToStart)
                finish(process, argument);
        });
        auto *deadline = new QTimer(process);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, process, [process] { process->killGroup(); });
        process->setStandardInputFile(QProcess::nullDevice());
        // No configuration file: nothing but the option itself is read, and nothing is run.
        process->start(QStringLiteral("ssh"),
                       {QStringLiteral("-G"), QStringLiteral("-T"), QStringLiteral("-F"),
                        QStringLiteral("/dev/null"), QStringLiteral("-o"), argument,
                        QStringLiteral("--"), QStringLiteral("velmora-option-check")});
        deadline->start(kTimeoutMs);
    }
}

void SshOptionChecker::finish(GroupLeaderProcess *process, const QString &argument)
{
    if (running.value(argument) != process)
        return;
    running.remove(argument);
    QString answer;
    // Without an answer (no ssh, or none in time) ssh itself has the last word when it runs.
    if (process->error() != QProcess::FailedToStart &&
        process->exitStatus() == QProcess::NormalExit) {
        const QString words = complaint(process->readAllStandardError());
        // ssh ignores an option it no longer supports, with a warning, and exits with 0.
        if (process->exitCode() != 0 || words.contains(QLatin1String("nsupported option")) ||
            words.contains(QLatin1String("eprecated option")))
            answer = words.isEmpty() ? QStringLiteral("ssh does not take it") : words;
    }
    answers().insert(argument, answer);
    process->disconnect(this);
    process->deleteLater();
    emit checked(argument);
    startNext();
}

} // namespace ssh
