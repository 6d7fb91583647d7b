/*
 * Serves the questions ssh asks through its askpass helper, over a local socket. open() listens
 * and draws a token; environment() hands the socket path and that token to the ssh process, and
 * the helper sends the token back with its question. A request with the right token takes a number
 * and waits in pending until a stored password, answer() or decline() replies, or the helper
 * disconnects. beginConnect() drops waiting questions and draws a new token, so it must run before
 * the environment for that connect is read.
 */
#include "ssh/AskpassChannel.h"

#include "ssh/RuntimeDirectory.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ssh {

namespace {

const char kHelperName[] = "velmora-askpass";
// A request is a token, a kind and a question: far below this, which also ends a flood.
const int kMaxRequestBytes = 64 * 1024;
// Token, kind and hex-coded question end in a newline each, so three newlines mark a whole
// request.
const int kRequestLines = 3;

QString &helperOverride()
{
    static QString path;
    return path;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Only this user's processes may ask; the directory already keeps others out, this is the
// second lock.
bool peerIsThisUser(QLocalSocket *socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                        &length) == 0 &&
           credentials.uid == ::geteuid();
}

bool sameToken(const QByteArray &a, const QByteArray &b)
{
    // With no token drawn yet, nothing matches. The loop below runs over all bytes whatever it
    // finds, so its time does not show where the first difference lies.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

} // namespace

// An empty name stands for the local account, which ssh uses by default, so that prompts can be
// matched by name. The result is empty if the account has no passwd entry.
QString loginUser(const QString &user)
{
    if (!user.isEmpty())
        return user;
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

std::optional<StoredPassword> jumpHostPassword(const domain::SessionTunnelSettings &tunnel)
{
    if (tunnel.jumpHost.isEmpty() || !tunnel.jumpPassword)
        return std::nullopt;
    return StoredPassword{loginUser(tunnel.jumpUsername), tunnel.jumpHost, *tunnel.jumpPassword};
}

QList<StoredPassword> storedPasswords(const domain::SessionProfile &profile)
{
    QList<StoredPassword> stored;
    if (profile.auth.password)
        stored << StoredPassword{loginUser(profile.auth.username), profile.host,
                                 *profile.auth.password};
    if (const std::optional<StoredPassword> jump = jumpHostPassword(profile.tunnel))
        stored << *jump;
    return stored;
}

AskpassChannel::AskpassChannel(QObject *parent) : QObject(parent) {}

AskpassChannel::~AskpassChannel()
{
    withdrawAll();
    if (server)
        server->close();
}

// The override comes first, then the helper beside the program, then the one in ../libexec; empty
// when none is found.
QString AskpassChannel::helperProgram()
{
    if (!helperOverride().isEmpty())
        return helperOverride();
    const QString directory = QCoreApplication::applicationDirPath();
    for (const QString &candidate :
         {directory + QLatin1Char('/') + QLatin1String(kHelperName),
          directory + QStringLiteral("/../libexec/") + QLatin1String(kHelperName)}) {
        if (isExecutableFile(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    }
    return QString();
}

void AskpassChannel::setHelperProgram(const QString &path)
{
    helperOverride() = path;
}

bool AskpassChannel::open(QString *error)
{
    if (server)
        return true;
    if (helperProgram().isEmpty()) {
        if (error)
            *error = QStringLiteral("the askpass helper %1 is not installed")
                         .arg(QLatin1String(kHelperName));
        return false;
    }
    const QString directory = privateRuntimeDirectory(error);
    if (directory.isEmpty())
        return false;
    const QString path = uniqueSocketPath(directory, QStringLiteral("askpass-"));
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("the runtime directory's path is too long");
        return false;
    }
    auto *listener = new QLocalServer(this);
    if (!listener->listen(path)) {
        if (error)
            *error = listener->errorString();
        delete listener;
        return false;
    }
    // Set only once listening works, so after a failure isOpen() stays false and open() can be
    // tried again.
    server = listener;
    socketPath = path;
    connect(server, &QLocalServer::newConnection, this, &AskpassChannel::onNewConnection);
    beginConnect();
    return true;
}

bool AskpassChannel::isOpen() const
{
    return server != nullptr;
}

void AskpassChannel::setStoredPasswords(const QList<StoredPassword> &passwords)
{
    storedPasswords = passwords;
    // The entries are positions in storedPasswords and mean nothing for a new list.
    givenPasswords.clear();
}

void AskpassChannel::beginConnect()
{
    withdrawAll();
    givenPasswords.clear();
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    // Four 32-bit numbers are 16 bytes, so the token is 32 hex digits and never holds a newline
    // that would break the request's lines.
    token = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
}

QProcessEnvironment AskpassChannel::environment(const QProcessEnvironment &base) const
{
    QProcessEnvironment result = base;
    for (const QString &entry : environmentEntries()) {
        const int equals = entry.indexOf(QLatin1Char('='));
        result.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return result;
}

QStringList AskpassChannel::environmentEntries() const
{
    if (!server)
        return {};
    // "force" makes ssh use the helper even when it has a terminal to ask on.
    return {QStringLiteral("SSH_ASKPASS=") + helperProgram(),
            QStringLiteral("SSH_ASKPASS_REQUIRE=force"),
            QStringLiteral("VELMORA_ASKPASS_SOCKET=") + socketPath,
            QStringLiteral("VELMORA_ASKPASS_TOKEN=") + QString::fromLatin1(token)};
}

bool AskpassChannel::isPasswordPromptFor(const QString &prompt, const QString &user,
                                         const QString &host)
{
    // ssh writes the host in lower case; keyboard-interactive logins put "(user@host) " first.
    const QString who = QStringLiteral("%1@%2").arg(user, host.toLower());
    // The whole prompt must match: user "ann" on "Web1" fits "ann@web1's password: " but not a
    // longer text that merely contains it.
    return prompt == who + QStringLiteral("'s password: ") ||
           prompt == QStringLiteral("(%1) Password: ").arg(who);
}

void AskpassChannel::answer(int questionId, const QString &text)
{
    // Hex keeps any text on one line: "ab" goes out as "ok 6162". A question no longer pending is
    // ignored without a signal.
    if (reply(questionId, "ok " + text.toUtf8().toHex() + '\n'))
        emit questionAnswered(questionId);
}

void AskpassChannel::decline(int questionId)
{
    if (reply(questionId, "no\n"))
        emit questionAnswered(questionId);
}

void AskpassChannel::onNewConnection()
{
    // Bounded by the connections waiting in the listen queue.
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            socket->abort();
            // Its disconnected signal is not yet tied to deleteLater, so the socket is deleted
            // here.
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Data that came before readyRead was connected may bring no further signal, so look at
        // once.
        onReadyRead(socket);
    }
}

void AskpassChannel::onReadyRead(QLocalSocket *socket)
{
    // peek() leaves a partial request in the buffer for the next readyRead; the extra byte tells a
    // request over the limit from one exactly at it.
    const QByteArray buffered = socket->peek(kMaxRequestBytes + 1);
    if (buffered.size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    if (buffered.count('\n') < kRequestLines)
        return;
    // One question per connection: whatever follows it is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const QList<QByteArray> lines = socket->readAll().split('\n');
    // Three newlines make at least four parts, so indexes 0 to 2 exist.
    const QByteArray prompt = QByteArray::fromHex(lines.at(2));
    handleRequest(socket, lines.at(0), lines.at(1), QString::fromUtf8(prompt));
}

void AskpassChannel::handleRequest(QLocalSocket *socket, const QByteArray &requestToken,
                                   const QByteArray &kind, const QString &prompt)
{
    // A helper of an ended connect, or anything else that does not know the token.
    if (!sameToken(requestToken, token)) {
        socket->abort();
        return;
    }
    const int id = nextQuestionId++;
    pending.insert(id, socket);
    connect(socket, &QLocalSocket::disconnected, this, [this, id] {
        // reply() and withdrawAll() take the id out first, so this emits only when the helper
        // itself went away.
        if (pending.remove(id))
            emit questionWithdrawn(id);
    });

    // Stored passwords go only to requests with an empty kind; others are passed on as questions.
    if (kind.isEmpty()) {
        for (int i = 0; i < storedPasswords.size(); ++i) {
            const StoredPassword &stored = storedPasswords.at(i);
            if (givenPasswords.contains(i) ||
                !isPasswordPromptFor(prompt, stored.user, stored.host))
                continue;
            // Once: if ssh asks again, the password was refused, and the user answers.
            givenPasswords << i;
            reply(id, "ok " + stored.password.toUtf8().toHex() + '\n');
            emit storedPasswordGiven(prompt);
            return;
        }
    }
    emit questionAsked(id, prompt, QString::fromUtf8(kind));
}

bool AskpassChannel::reply(int questionId, const QByteArray &line)
{
    QLocalSocket *socket = pending.take(questionId);
    if (!socket)
        return false;
    socket->write(line);
    // Closes only after the written line has gone out, unlike abort().
    socket->disconnectFromServer();
    return true;
}

void AskpassChannel::withdrawAll()
{
    // A slot may answer a question during the loop, so it runs over a copy of the ids and looks
    // each one up again.
    const QList<int> ids = pending.keys();
    for (int id : ids) {
        if (QLocalSocket *socket = pending.take(id)) {
            socket->abort();
            emit questionWithdrawn(id);
        }
    }
}

} // namespace ssh
