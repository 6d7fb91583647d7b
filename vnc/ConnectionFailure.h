#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace vnc {

// Why setting a VNC connection up failed, in the classes a user can act on.
enum class FailureKind {
    Other,
    ConnectionRefused,
    HostNotFound,
    TimedOut,
    PasswordRequired,
    AuthenticationFailed,
    // The server wanted the user name and password without encryption, and the profile does
    // not allow that.
    PlainWithoutTlsRefused,
    TooManyAuthenticationFailures,
    SecurityTypeNotSupported,
    TlsHandshakeFailed,
    CertificateNotTrusted,
    CertificateChanged,
    ServerRefused,
    ServerClosed,
    ProtocolError,
};

// What a failed set-up tells the tab: the class, one sentence for the user, and what a prompt
// needs to ask for a password or for trust in the server's certificate.
struct ConnectionFailure {
    FailureKind kind = FailureKind::Other;
    QString message;
    // The server asked for a user name and a password, not for a password alone.
    bool needsUsername = false;
    // The certificate the server showed (DER) and its SHA-256 fingerprint, when one was refused.
    QByteArray certificate;
    QString certificateFingerprint;
    // What is wrong with that certificate ("issued for another name than 127.0.0.1").
    QStringList certificateProblems;
};

// What a set-up attempt left behind, as the worker saw it.
struct SetUpEvidence {
    // Every line the library logged during the attempt, in order.
    QStringList libraryLines;
    // A fault the worker found itself (a bad port, no memory); wins over the library's lines.
    QString ownError;
    // The server asked for a password (or user credentials) that was not there.
    bool passwordMissing = false;
    // The server asked for user credentials over a connection without TLS; none were sent.
    bool plainWithoutTlsRefused = false;
    // A password or user credentials went to the server.
    bool credentialsSent = false;
    // The attempt lasted as long as its connect time-out allowed.
    bool timeLimitReached = false;
    // The certificate was checked against one the user trusted for this profile.
    bool pinnedCertificate = false;
    // The connector's own check refused the server's certificate.
    bool certificateRefused = false;
};

FailureKind classifySetUpFailure(const SetUpEvidence &evidence);
// The sentence shown for a class; detail is the library's or the server's own words, used where
// the class alone says too little (a server's refusal reason, a protocol fault).
QString failureSentence(FailureKind kind, const QString &detail = QString());
// The line that named the cause: the server's reason, or the last library line that failed.
QString failureDetail(const SetUpEvidence &evidence);
// Whether a second attempt with conservative settings can help: never after credentials went
// out (it would count as a second failed login) and never for a cause outside the client.
bool compatibilityAttemptHelps(FailureKind kind, const SetUpEvidence &evidence);

// Why a running session ended by itself, as one sentence; lines are the library's last lines.
QString sessionEndSentence(const QStringList &libraryLines);

} // namespace vnc

Q_DECLARE_METATYPE(vnc::ConnectionFailure)
Q_DECLARE_METATYPE(vnc::FailureKind)
