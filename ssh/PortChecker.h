#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QTcpSocket;
class QTimer;

namespace ssh {

// The most ports one check takes, so that a typo ("1-65535") is no scan of a whole host.
inline constexpr int kMaxCheckedPorts = 1024;
// Connections under way at once.
inline constexpr int kMaxConcurrentChecks = 64;
// The longest a port may take to answer.
inline constexpr int kMaxPortTimeoutMs = 3000;

// "22, 80, 8000-8010": ports and ranges, separated by commas or blanks, each port once, in the
// order written. nullopt with the reason in *error for anything else, a port outside 1 to 65535,
// a range that runs backwards, or more than kMaxCheckedPorts ports.
std::optional<QList<quint16>> parsePortList(const QString &text, QString *error = nullptr);

// Which TCP ports of a host answer from this machine: a connection attempt to each, at most
// kMaxConcurrentChecks at a time, each given up after the port time-out. Nothing is sent on a
// connection that opens; it is closed at once.
class PortChecker : public QObject
{
    Q_OBJECT

public:
    enum class PortState {
        Open,     // the connection was accepted
        Closed,   // refused (nothing listens there)
        NoAnswer, // neither within the time-out, or another network error
    };
    Q_ENUM(PortState)

    explicit PortChecker(QObject *parent = nullptr);
    ~PortChecker() override;

    // At most kMaxPortTimeoutMs; the default.
    void setPortTimeout(int milliseconds);
    int portTimeout() const { return timeoutMs; }

    // Looks the host up, then checks the ports. False (with the reason) for no host, no ports
    // or too many, or while a check runs; then nothing is reported.
    bool start(const QString &host, const QList<quint16> &ports, QString *error = nullptr);
    bool isRunning() const { return running; }
    // Stops a running check; finished() is not emitted.
    void cancel();

signals:
    void portChecked(quint16 port, ssh::PortChecker::PortState state, const QString &detail);
    // Every port has been reported, or the host could not be looked up (error says so).
    void finished(const QString &error);

private:
    struct Attempt {
        quint16 port = 0;
        QTcpSocket *socket = nullptr;
        QTimer *timer = nullptr;
    };

    void onHostFound(const QList<QHostAddress> &addresses, const QString &lookupError);
    void startMore();
    void finishAttempt(QTcpSocket *socket, PortState state, const QString &detail);

    QList<quint16> queue;
    QList<Attempt> attempts;
    QHostAddress address;
    int timeoutMs = kMaxPortTimeoutMs;
    int lookupId = -1;
    bool running = false;
};

} // namespace ssh
