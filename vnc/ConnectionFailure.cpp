/*
 * Turns what is known about a failed connection set-up, the library's log lines and a few flags,
 * into a FailureKind and then into a sentence for the user. classifySetUpFailure() picks the kind,
 * failureDetail() the most telling text, and failureSentence() joins the two;
 * compatibilityAttemptHelps() judges from kind and evidence whether another try is worthwhile.
 * sessionEndSentence() goes from log lines straight to a sentence. The matching rests on the
 * wording of the log lines, so a message worded differently ends in the general answers.
 */
#include "vnc/ConnectionFailure.h"

namespace vnc {

namespace {

const QString kServerReasonPrefix = QStringLiteral("VNC connection failed: ");

// Matches anywhere in a line and ignores case, unlike anyLineStartsWith(), which wants the exact
// case at the very start. Short words such as "Unknown" go through the stricter one, as they could
// turn up inside unrelated messages.
bool anyLineContains(const QStringList &lines, const QString &text)
{
    for (const QString &line : lines)
        if (line.contains(text, Qt::CaseInsensitive))
            return true;
    return false;
}

bool anyLineStartsWith(const QStringList &lines, const QString &text)
{
    for (const QString &line : lines)
        if (line.startsWith(text))
            return true;
    return false;
}

// The first line with the prefix wins. The result is empty both when no line has it and when
// nothing but blanks follows it, so callers treat the two alike as no reason given.
QString serverReason(const QStringList &lines)
{
    for (const QString &line : lines)
        if (line.startsWith(kServerReasonPrefix))
            return line.mid(kServerReasonPrefix.size()).trimmed();
    return QString();
}

// The verification lines of the TLS layer when the server's certificate does not check out.
bool certificateRefused(const QStringList &lines)
{
    static const QString kCertificateLines[] = {
        QStringLiteral("The certificate is not trusted"),
        QStringLiteral("The certificate hasn't got a known issuer"),
        QStringLiteral("The certificate has been revoked"),
        QStringLiteral("The certificate has expired"),
        QStringLiteral("The certificate is not yet activated"),
        QStringLiteral("The certificate's owner does not match hostname"),
        QStringLiteral("The certificate was not X509"),
        QStringLiteral("Error in the certificate"),
    };
    for (const QString &text : kCertificateLines)
        if (anyLineContains(lines, text))
            return true;
    return false;
}

} // namespace

// The first match wins, so the order is part of the logic: particular causes come before the
// general texts that would also match them, and Other is left when nothing fits.
FailureKind classifySetUpFailure(const SetUpEvidence &evidence)
{
    const QStringList &lines = evidence.libraryLines;
    // An error of our own outranks all log lines. failureDetail() returns the same text first, so
    // the user reads it after "The connection could not be set up:".
    if (!evidence.ownError.isEmpty())
        return FailureKind::Other;

    if (evidence.plainWithoutTlsRefused)
        return FailureKind::PlainWithoutTlsRefused;
    // This has to precede the plain authentication test, because "authentication failed - too many
    // tries" also contains "authentication failed". A server reason of "Too many authentication
    // failures" is caught here by its first two words.
    const QString reason = serverReason(lines);
    if (reason.contains(QLatin1String("too many"), Qt::CaseInsensitive) ||
        anyLineContains(lines, QStringLiteral("authentication failed - too many tries")))
        return FailureKind::TooManyAuthenticationFailures;
    // Tested before the failed login, so that a missing password is reported as missing even if
    // the log also holds an authentication failure.
    if (evidence.passwordMissing ||
        anyLineStartsWith(lines, QStringLiteral("Reading password failed")))
        return FailureKind::PasswordRequired;
    // Once credentials were sent, a reason from the server counts as a rejected login whatever its
    // wording. Without credentials the same reason falls through to ServerRefused further down.
    if (anyLineContains(lines, QStringLiteral("authentication failed")) ||
        anyLineContains(lines, QStringLiteral("Authentication failure")) ||
        (evidence.credentialsSent && !reason.isEmpty()))
        return FailureKind::AuthenticationFailed;

    // The flag is enough by itself, with no log line needed. With a pinned certificate a refusal
    // means that the server now shows another one, which calls for the stronger warning.
    if (evidence.certificateRefused)
        return evidence.pinnedCertificate ? FailureKind::CertificateChanged
                                          : FailureKind::CertificateNotTrusted;
    if (anyLineStartsWith(lines, QStringLiteral("TLS handshake failed"))) {
        // The certificate lines count only together with a failed handshake; without one of them
        // the handshake failed for some other reason.
        if (certificateRefused(lines))
            return evidence.pinnedCertificate ? FailureKind::CertificateChanged
                                              : FailureKind::CertificateNotTrusted;
        return FailureKind::TlsHandshakeFailed;
    }
    if (anyLineStartsWith(lines, QStringLiteral("No CA certificate provided")))
        return FailureKind::CertificateNotTrusted;
    // Must stay above the ProtocolError test, whose "Unknown" and "Unsupported" prefixes would
    // also take these lines. "Unknown authentication scheme" would then make
    // compatibilityAttemptHelps() ask for another try.
    if (anyLineContains(lines, QStringLiteral("Unknown authentication scheme")) ||
        anyLineContains(lines, QStringLiteral("Unknown VeNCrypt authentication scheme")) ||
        anyLineContains(lines, QStringLiteral("Unknown sub authentication scheme")) ||
        anyLineContains(lines, QStringLiteral("Unsupported VeNCrypt version")) ||
        anyLineContains(lines, QStringLiteral("not supported by server")))
        return FailureKind::SecurityTypeNotSupported;
    // The two texts may stand in different lines.
    if (anyLineContains(lines, QStringLiteral("TLS")) &&
        anyLineContains(lines, QStringLiteral("Failed to initialized")))
        return FailureKind::TlsHandshakeFailed;
    // A reason that none of the tests above could place is passed on in the server's own words.
    if (!reason.isEmpty())
        return FailureKind::ServerRefused;

    // Comes before the general "Unable to connect" line, so that a failed name lookup is not
    // reported as a refused connection when both are logged.
    if (anyLineContains(lines, QStringLiteral(": getaddrinfo")))
        return FailureKind::HostNotFound;
    // The same log line covers both cases; only the flag tells a server that did not answer in
    // time from one that refused.
    if (anyLineStartsWith(lines, QStringLiteral("Unable to connect to VNC")))
        return evidence.timeLimitReached ? FailureKind::TimedOut : FailureKind::ConnectionRefused;
    if (anyLineStartsWith(lines, QStringLiteral("Connection timed out")))
        return FailureKind::TimedOut;
    if (anyLineStartsWith(lines, QStringLiteral("VNC server closed connection")) ||
        anyLineStartsWith(lines, QStringLiteral("read (")) ||
        anyLineStartsWith(lines, QStringLiteral("Error reading from TLS")))
        return FailureKind::ServerClosed;
    if (anyLineStartsWith(lines, QStringLiteral("Not a valid VNC")) ||
        anyLineStartsWith(lines, QStringLiteral("Unknown")) ||
        anyLineStartsWith(lines, QStringLiteral("Unsupported")) ||
        anyLineContains(lines, QStringLiteral("exceeds")) ||
        anyLineContains(lines, QStringLiteral("too big")))
        return FailureKind::ProtocolError;
    return FailureKind::Other;
}

// Goes from the most to the least telling source: our own error, the server's reason, then the
// last log line. Empty when there is none of them.
QString failureDetail(const SetUpEvidence &evidence)
{
    if (!evidence.ownError.isEmpty())
        return evidence.ownError;
    const QString reason = serverReason(evidence.libraryLines);
    if (!reason.isEmpty())
        return reason;
    return evidence.libraryLines.isEmpty() ? QString() : evidence.libraryLines.last();
}

// Only ServerRefused, ProtocolError and Other show the detail, and each has a wording for an empty
// one. For the other kinds the detail is dropped.
QString failureSentence(FailureKind kind, const QString &detail)
{
    // There is no default label, so a compiler that checks enum switches can point out a new kind
    // without a sentence. Other leaves the switch for the general sentence below it.
    switch (kind) {
    case FailureKind::ConnectionRefused:
        return QStringLiteral(
            "Connection refused: no VNC server answers at this address and port.");
    case FailureKind::HostNotFound:
        return QStringLiteral("Host not found: check the host name.");
    case FailureKind::TimedOut:
        return QStringLiteral("Timed out: the server did not answer in time.");
    case FailureKind::PasswordRequired:
        return QStringLiteral(
            "Password required: the server asks for a password and none was given.");
    case FailureKind::AuthenticationFailed:
        return QStringLiteral("Authentication failed: the server did not accept the password.");
    case FailureKind::PlainWithoutTlsRefused:
        return QStringLiteral("Not sent: the server asks for the user name and password without "
                              "encryption (Plain without TLS). Allow it in the profile's VNC "
                              "settings only on a network you trust.");
    case FailureKind::TooManyAuthenticationFailures:
        return QStringLiteral("Too many authentication failures: the server refuses logins for a "
                              "while.");
    case FailureKind::SecurityTypeNotSupported:
        return QStringLiteral("Security type not supported: the server and this viewer have no "
                              "security type in common.");
    case FailureKind::TlsHandshakeFailed:
        return QStringLiteral("TLS handshake failed: no encrypted connection could be set up.");
    case FailureKind::CertificateNotTrusted:
        return QStringLiteral("Certificate not trusted: the server's certificate could not be "
                              "verified.");
    case FailureKind::CertificateChanged:
        return QStringLiteral("Warning: the server's certificate has changed since you trusted it. "
                              "Someone may be intercepting the connection; it was refused.");
    case FailureKind::ServerRefused:
        return detail.isEmpty()
                   ? QStringLiteral("The server refused the connection.")
                   : QStringLiteral("The server refused the connection: %1").arg(detail);
    case FailureKind::ServerClosed:
        return QStringLiteral("The server closed the connection during set-up.");
    case FailureKind::ProtocolError:
        return detail.isEmpty() ? QStringLiteral("Protocol error: the server sent something this "
                                                 "viewer cannot use.")
                                : QStringLiteral("Protocol error: %1").arg(detail);
    case FailureKind::Other:
        break;
    }
    return detail.isEmpty() ? QStringLiteral("The connection could not be set up.")
                            : QStringLiteral("The connection could not be set up: %1").arg(detail);
}

// After credentials were sent or a password was missing the answer is no, whatever the kind.
// Otherwise only the vague kinds qualify: a clear cause such as HostNotFound or CertificateChanged
// gives false.
bool compatibilityAttemptHelps(FailureKind kind, const SetUpEvidence &evidence)
{
    if (evidence.credentialsSent || evidence.passwordMissing)
        return false;
    return kind == FailureKind::ProtocolError || kind == FailureKind::ServerClosed ||
           kind == FailureKind::Other;
}

QString sessionEndSentence(const QStringList &libraryLines)
{
    // A fault in what the server sent comes first: the close that follows is its consequence.
    static const QString kProtocolFaults[] = {
        QStringLiteral("Unknown"),
        QStringLiteral("Unsupported"),
        QStringLiteral("Rect too large"),
        QStringLiteral("ZRLE decoding failed"),
        QStringLiteral("Tight"),
        QStringLiteral("Inflate"),
        QStringLiteral("Too big"),
        QStringLiteral("Failed to convert"),
        QStringLiteral("Remote desktop size"),
    };
    // The earliest line that starts with one of the faults is quoted whole; the order within the
    // table does not matter. "Rect too large" followed by "VNC server closed connection" is thus
    // reported as a protocol error.
    for (const QString &line : libraryLines)
        for (const QString &fault : kProtocolFaults)
            if (line.startsWith(fault))
                return QStringLiteral("Protocol error: %1").arg(line);
    // Tested before the lost connection: a line that starts with "read (" and mentions "reset by
    // peer" fits both and is told as the server's close.
    if (anyLineStartsWith(libraryLines, QStringLiteral("VNC server closed connection")) ||
        anyLineContains(libraryLines, QStringLiteral("reset by peer")))
        return QStringLiteral("The server closed the connection.");
    if (anyLineStartsWith(libraryLines, QStringLiteral("read (")) ||
        anyLineStartsWith(libraryLines, QStringLiteral("Error reading from TLS")) ||
        anyLineStartsWith(libraryLines, QStringLiteral("Waiting for message failed")) ||
        anyLineStartsWith(libraryLines, QStringLiteral("write failed")))
        return QStringLiteral("The connection to the server was lost.");
    // Nothing was recognised, so the last line is shown as it is rather than hidden.
    if (!libraryLines.isEmpty())
        return QStringLiteral("The session ended: %1").arg(libraryLines.last());
    return QStringLiteral("The session ended.");
}

} // namespace vnc
