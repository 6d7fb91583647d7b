#include "ssh/KeyGenerator.h"

#include "ssh/AskpassChannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace ssh {

namespace {

// ed25519 and ecdsa keys take milliseconds; a 4096-bit RSA key a few seconds on a slow machine.
const int kKeygenTimeoutMs = 60000;

// ssh-keygen's wording for a new key's passphrase and its repetition.
bool isNewPassphrasePrompt(const QString &prompt)
{
    const QString text = prompt.trimmed();
    return text.startsWith(QLatin1String("Enter passphrase (empty for no passphrase)")) ||
           text.startsWith(QLatin1String("Enter same passphrase again"));
}

} // namespace

KeyGenerator::KeyGenerator(QObject *parent) : QObject(parent) {}

KeyGenerator::~KeyGenerator()
{
    if (process) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
    }
}

QString KeyGenerator::defaultKeyPath(KeyType type)
{
    const char *name = type == KeyType::Rsa     ? "id_rsa"
                       : type == KeyType::Ecdsa ? "id_ecdsa"
                                                : "id_ed25519";
    return QDir::homePath() + QStringLiteral("/.ssh/") + QLatin1String(name);
}

bool KeyGenerator::start(const QString &privateKeyPath, KeyType type, const QString &comment,
                         const QString &newPassphrase, QString *error)
{
    auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (process)
        return refuse(tr("A key is being generated"));
    if (privateKeyPath.trimmed().isEmpty())
        return refuse(tr("No file name given"));
    const QFileInfo file(QDir::current().absoluteFilePath(privateKeyPath.trimmed()));
    for (const QString &path : {file.filePath(), file.filePath() + QStringLiteral(".pub")}) {
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            return refuse(tr("%1 exists already; choose another file name").arg(path));
    }
    // ~/.ssh, the usual place, is made (private) where a new account has none yet.
    const QString sshDirectory = QDir::homePath() + QStringLiteral("/.ssh");
    if (!file.dir().exists() && QDir::cleanPath(file.path()) == QDir::cleanPath(sshDirectory) &&
        QDir().mkpath(sshDirectory))
        QFile::setPermissions(sshDirectory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!file.dir().exists())
        return refuse(tr("The folder %1 does not exist").arg(file.path()));
    if (comment.contains(QLatin1Char('\n')) || comment.contains(QLatin1Char('\r')))
        return refuse(tr("The comment must be one line"));

    if (!askpass) {
        askpass = new AskpassChannel(this);
        connect(askpass, &AskpassChannel::questionAsked, this, &KeyGenerator::onQuestionAsked);
    }
    QString reason;
    if (!askpass->open(&reason))
        return refuse(tr("The passphrase cannot be given to ssh-keygen: %1").arg(reason));
    askpass->beginConnect();

    keyPath = file.filePath();
    passphrase = newPassphrase;
    answeredQuestions = 0;
    QStringList args{QStringLiteral("-q"), QStringLiteral("-t")};
    switch (type) {
    case KeyType::Ed25519:
        args << QStringLiteral("ed25519");
        break;
    case KeyType::Ecdsa:
        args << QStringLiteral("ecdsa") << QStringLiteral("-b") << QStringLiteral("521");
        break;
    case KeyType::Rsa:
        args << QStringLiteral("rsa") << QStringLiteral("-b") << QStringLiteral("4096");
        break;
    }
    args << QStringLiteral("-C") << comment << QStringLiteral("-f") << keyPath;

    process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setProcessEnvironment(askpass->environment(QProcessEnvironment::systemEnvironment()));
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus status) {
                onFinished(exitCode, status != QProcess::NormalExit);
            });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart)
            onFinished(-1, true);
    });
    QTimer::singleShot(kKeygenTimeoutMs, process, [this] {
        if (process)
            process->kill();
    });
    process->start(QStringLiteral("ssh-keygen"), args);
    // Nothing to read on standard input: a question ssh-keygen asks there gets "no".
    process->closeWriteChannel();
    return true;
}

void KeyGenerator::onQuestionAsked(int questionId, const QString &prompt, const QString &kind)
{
    // The two questions for the new passphrase, once each; nothing else is answered.
    if (process && kind.isEmpty() && isNewPassphrasePrompt(prompt) && answeredQuestions < 2) {
        ++answeredQuestions;
        askpass->answer(questionId, passphrase);
        return;
    }
    askpass->decline(questionId);
}

void KeyGenerator::onFinished(int exitCode, bool crashed)
{
    if (!process)
        return;
    QProcess *done = process;
    process = nullptr;
    passphrase.clear();
    const QString output = QString::fromLocal8Bit(done->readAll()).trimmed();
    const bool started = done->error() != QProcess::FailedToStart;
    done->deleteLater();
    askpass->beginConnect(); // the token of this run is refused from now on
    const bool ok = started && !crashed && exitCode == 0 && QFileInfo::exists(keyPath) &&
                    QFileInfo::exists(keyPath + QStringLiteral(".pub"));
    if (ok) {
        emit finished(true, tr("Created %1 and %1.pub").arg(keyPath));
        return;
    }
    QString message;
    if (!started)
        message = tr("ssh-keygen could not be started; is openssh-client installed?");
    else if (crashed)
        message = tr("ssh-keygen was stopped");
    else
        message =
            output.isEmpty() ? tr("ssh-keygen failed with exit code %1").arg(exitCode) : output;
    emit finished(false, message);
}

} // namespace ssh
