#pragma once

#include <QObject>
#include <QString>

class QProcess;

namespace ssh {

class AskpassChannel;

// Makes a key pair with ssh-keygen. The passphrase reaches ssh-keygen through the askpass
// channel, which OpenSSH's ssh-keygen asks like ssh does when SSH_ASKPASS_REQUIRE is "force":
// never on its command line (where every local user could read it) and never in its
// environment. Only ssh-keygen's two passphrase questions are answered, each once.
class KeyGenerator : public QObject
{
    Q_OBJECT

public:
    enum class KeyType { Ed25519, Ecdsa, Rsa };
    Q_ENUM(KeyType)

    explicit KeyGenerator(QObject *parent = nullptr);
    ~KeyGenerator() override;

    // The usual place of a new key of that type: ~/.ssh/id_ed25519 and so on.
    static QString defaultKeyPath(KeyType type);

    // Starts ssh-keygen for privateKeyPath (the public key goes beside it, with ".pub"). False
    // (with the reason) for an empty path, a key or public key file that exists already (never
    // overwritten), a missing directory, no askpass channel, or while one runs.
    bool start(const QString &privateKeyPath, KeyType type, const QString &comment,
               const QString &passphrase, QString *error = nullptr);
    bool isRunning() const { return process != nullptr; }

signals:
    // ok: both files are there; message: what ssh-keygen said, or why it failed.
    void finished(bool ok, const QString &message);

private:
    void onQuestionAsked(int questionId, const QString &prompt, const QString &kind);
    void onFinished(int exitCode, bool crashed);

    AskpassChannel *askpass = nullptr;
    QProcess *process = nullptr;
    QString keyPath;
    QString passphrase;
    int answeredQuestions = 0;
};

} // namespace ssh
