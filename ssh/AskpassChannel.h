#pragma once

#include "domain/SessionProfile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace ssh {

// A password that may be given to ssh without asking: only for the password prompt of exactly
// this user and host, and only once per connect.
struct StoredPassword {
    QString user;
    QString host;
    QString password;
};

// The user ssh logs in as: the given one, or the local login name when it is empty, as ssh does.
QString loginUser(const QString &user);

// The stored password of a profile's jump host, for its password prompt; none without a jump
// host or a stored password.
std::optional<StoredPassword> jumpHostPassword(const domain::SessionTunnelSettings &tunnel);

// The stored passwords of a profile's login and of its jump host, for their password prompts.
QList<StoredPassword> storedPasswords(const domain::SessionProfile &profile);

// The program's end of ssh's askpass mechanism for one ssh process at a time. ssh runs the
// askpass helper (velmora-askpass) for every question; the helper passes the question over a
// socket in the private runtime directory, with a token that is new for every connect, and
// prints the answer for ssh. A stored password answers its own prompt once; every other
// question, and the same prompt again after a refused password, is handed to the user through
// questionAsked. Neither the password nor anything derived from it is ever put in ssh's command
// line or environment.
class AskpassChannel : public QObject
{
    Q_OBJECT

public:
    explicit AskpassChannel(QObject *parent = nullptr);
    ~AskpassChannel() override;

    // The helper ssh runs; by default velmora-askpass beside the program or in ../libexec.
    static QString helperProgram();
    // For a build tree or tests, where the helper lies elsewhere; empty restores the default.
    static void setHelperProgram(const QString &path);

    // Listens on a new socket; false (with the reason) when there is no private runtime
    // directory or no helper.
    bool open(QString *error = nullptr);
    bool isOpen() const;

    void setStoredPasswords(const QList<StoredPassword> &passwords);

    // A new connect: a new token (the old one is refused from now on), the stored passwords
    // may answer once more, and questions of the previous ssh still open are withdrawn.
    void beginConnect();

    // The environment for ssh: the askpass helper, forced for every question (whether or not
    // there is a display or a terminal), with this channel's socket and token.
    QProcessEnvironment environment(const QProcessEnvironment &base) const;
    // The same as "NAME=value" entries, for the terminal widget.
    QStringList environmentEntries() const;

    // Answers a question of questionAsked; decline means "no answer" (ssh treats it as
    // cancelled).
    void answer(int questionId, const QString &text);
    void decline(int questionId);

    // The wording of ssh's password prompts for user@host.
    static bool isPasswordPromptFor(const QString &prompt, const QString &user,
                                    const QString &host);

signals:
    // kind is ssh's SSH_ASKPASS_PROMPT: empty for a question to be answered in text, "confirm"
    // for yes or no, "none" for a notice that needs no answer.
    void questionAsked(int questionId, const QString &prompt, const QString &kind);
    // The user's answer (or refusal) of a question went to ssh.
    void questionAnswered(int questionId);
    // ssh no longer waits for the answer (it ended, or a new connect began).
    void questionWithdrawn(int questionId);
    // A stored password answered ssh's prompt; for the session's log.
    void storedPasswordGiven(const QString &prompt);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);
    void handleRequest(QLocalSocket *socket, const QByteArray &token, const QByteArray &kind,
                       const QString &prompt);
    bool reply(int questionId, const QByteArray &line);
    void withdrawAll();

    QLocalServer *server = nullptr;
    QString socketPath;
    QByteArray token;
    QList<StoredPassword> storedPasswords;
    // Indexes into storedPasswords already given in this connect.
    QList<int> givenPasswords;
    QHash<int, QLocalSocket *> pending;
    int nextQuestionId = 1;
};

} // namespace ssh
