#include "ssh/PortChecker.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>

namespace ssh {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ssh::PortChecker", text);
}

std::optional<int> portNumber(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace

std::optional<QList<quint16>> parsePortList(const QString &text, QString *error)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    static const QRegularExpression item(QStringLiteral("^(\\d{1,5})(?:-(\\d{1,5}))?$"));
    const QStringList items = text.split(separators, Qt::SkipEmptyParts);
    auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (items.isEmpty())
        return refuse(tr("No ports given"));
    QList<quint16> ports;
    QSet<quint16> seen;
    for (const QString &entry : items) {
        const QRegularExpressionMatch match = item.match(entry);
        if (!match.hasMatch())
            return refuse(tr("\"%1\" is no port or range of ports").arg(entry));
        const std::optional<int> first = portNumber(match.captured(1));
        const std::optional<int> last =
            match.captured(2).isEmpty() ? first : portNumber(match.captured(2));
        if (!first || !last)
            return refuse(tr("\"%1\": ports are numbers from 1 to 65535").arg(entry));
        if (*last < *first)
            return refuse(tr("\"%1\" runs backwards").arg(entry));
        // Before the ports are made, so that "1-65535" costs nothing.
        if (*last - *first + 1 > kMaxCheckedPorts)
            return refuse(tr("More than %1 ports at once").arg(kMaxCheckedPorts));
        for (int port = *first; port <= *last; ++port) {
            if (seen.contains(quint16(port)))
                continue;
            seen.insert(quint16(port));
            ports << quint16(port);
            if (ports.size() > kMaxCheckedPorts)
                return refuse(tr("More than %1 ports at once").arg(kMaxCheckedPorts));
        }
    }
    return ports;
}

PortChecker::PortChecker(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<ssh::PortChecker::PortState>();
}

PortChecker::~PortChecker()
{
    cancel();
}

void PortChecker::setPortTimeout(int milliseconds)
{
    timeoutMs = qBound(1, milliseconds, kMaxPortTimeoutMs);
}

bool PortChecker::start(const QString &host, const QList<quint16> &ports, QString *error)
{
    auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (running)
        return refuse(tr("A check is running"));
    const QString name = host.trimmed();
    if (name.isEmpty())
        return refuse(tr("No host given"));
    if (ports.isEmpty())
        return refuse(tr("No ports given"));
    if (ports.size() > kMaxCheckedPorts)
        return refuse(tr("More than %1 ports at once").arg(kMaxCheckedPorts));
    queue = ports;
    running = true;
    QHostAddress literal;
    if (literal.setAddress(name)) {
        // Reported from the event loop, as a looked-up host would be.
        QTimer::singleShot(0, this, [this, literal] { onHostFound({literal}, QString()); });
        return true;
    }
    lookupId = QHostInfo::lookupHost(name, this, [this](const QHostInfo &info) {
        lookupId = -1;
        onHostFound(info.addresses(),
                    info.error() == QHostInfo::NoError ? QString() : info.errorString());
    });
    return true;
}

void PortChecker::cancel()
{
    if (lookupId >= 0) {
        QHostInfo::abortHostLookup(lookupId);
        lookupId = -1;
    }
    for (const Attempt &attempt : std::as_const(attempts)) {
        attempt.socket->disconnect(this);
        attempt.socket->abort();
        attempt.socket->deleteLater();
        attempt.timer->deleteLater();
    }
    attempts.clear();
    queue.clear();
    running = false;
}

void PortChecker::onHostFound(const QList<QHostAddress> &addresses, const QString &lookupError)
{
    if (!running)
        return;
    if (addresses.isEmpty()) {
        queue.clear();
        running = false;
        emit finished(lookupError.isEmpty() ? tr("The host has no address") : lookupError);
        return;
    }
    // The first address, as a client connecting by name would usually take.
    address = addresses.first();
    startMore();
}

void PortChecker::startMore()
{
    while (running && !queue.isEmpty() && attempts.size() < kMaxConcurrentChecks) {
        Attempt attempt;
        attempt.port = queue.takeFirst();
        attempt.socket = new QTcpSocket(this);
        attempt.timer = new QTimer(this);
        attempt.timer->setSingleShot(true);
        // A coarse timer may fire late, past the promised bound.
        attempt.timer->setTimerType(Qt::PreciseTimer);
        QTcpSocket *socket = attempt.socket;
        connect(socket, &QTcpSocket::connected, this,
                [this, socket] { finishAttempt(socket, PortState::Open, QString()); });
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this, socket](QAbstractSocket::SocketError error) {
                    finishAttempt(socket,
                                  error == QAbstractSocket::ConnectionRefusedError
                                      ? PortState::Closed
                                      : PortState::NoAnswer,
                                  socket->errorString());
                });
        connect(attempt.timer, &QTimer::timeout, this, [this, socket] {
            finishAttempt(socket, PortState::NoAnswer, tr("No answer within %1 ms").arg(timeoutMs));
        });
        attempts << attempt;
        attempt.timer->start(timeoutMs);
        socket->connectToHost(address, attempt.port);
    }
    if (running && queue.isEmpty() && attempts.isEmpty()) {
        running = false;
        emit finished(QString());
    }
}

void PortChecker::finishAttempt(QTcpSocket *socket, PortState state, const QString &detail)
{
    for (int i = 0; i < attempts.size(); ++i) {
        if (attempts.at(i).socket != socket)
            continue;
        const Attempt attempt = attempts.takeAt(i);
        attempt.socket->disconnect(this);
        attempt.timer->disconnect(this);
        attempt.socket->abort();
        attempt.socket->deleteLater();
        attempt.timer->deleteLater();
        emit portChecked(attempt.port, state, detail);
        startMore();
        return;
    }
}

} // namespace ssh
