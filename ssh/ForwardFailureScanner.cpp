/*
 * Picks ssh's complaints about failed port forwards out of terminal output and words them briefly.
 * Lines must reach the same object one by one in output order: a bind line yields nothing itself,
 * but its reason waits in lastBindError until a listen failure uses it up or another bind line
 * replaces it.
 */
#include "ssh/ForwardFailureScanner.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace ssh {

QString ForwardFailureScanner::scan(const QString &line)
{
    // "bind [127.0.0.1]:8080: Address already in use", then
    // "channel_setup_fwd_listener_tcpip: cannot listen to port: 8080".
    static const QRegularExpression bind(QStringLiteral("^bind \\[[^\\]]*\\]:\\d+: (.+)$"));
    static const QRegularExpression local(QStringLiteral("cannot listen to port: (\\d+)$"));
    static const QRegularExpression remote(
        QStringLiteral("^Warning: remote port forwarding failed for listen port (\\d+)$"));
    // A carriage return left at the line's end would keep the port patterns from matching at $.
    const QString text = line.trimmed();
    const QRegularExpressionMatch bound = bind.match(text);
    if (bound.hasMatch()) {
        lastBindError = bound.captured(1);
        return QString();
    }
    const QRegularExpressionMatch listen = local.match(text);
    if (listen.hasMatch()) {
        // Taking the reason out empties it, so a later failure without a bind line does not
        // inherit it.
        const QString reason = std::exchange(lastBindError, QString());
        return reason.isEmpty()
                   ? QCoreApplication::translate("ssh", "local port %1").arg(listen.captured(1))
                   : QCoreApplication::translate("ssh", "local port %1 (%2)")
                         .arg(listen.captured(1), reason);
    }
    const QRegularExpressionMatch refused = remote.match(text);
    if (refused.hasMatch())
        return QCoreApplication::translate("ssh", "remote port %1 (refused by the server)")
            .arg(refused.captured(1));
    return QString();
}

} // namespace ssh
