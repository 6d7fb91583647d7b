#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The X.509 side of the VeNCrypt security types: which certificates a server's certificate is
// checked against, and what the user is shown before trusting one. GnuTLS (the library's TLS
// layer) stays inside the .cpp.
namespace vnc {

// The leaf certificate (DER) the peer of the library's TLS session has shown so far; empty
// before it arrived or without a session.
QByteArray peerCertificate(void *tlsSession);
// SHA-256 of a DER certificate as colon-separated upper-case hex pairs.
QString certificateFingerprint(const QByteArray &der);
QByteArray certificateToPem(const QByteArray &der);
// Empty when the text holds no PEM certificate.
QByteArray certificateFromPem(const QByteArray &pem);
// The system's bundle of trusted CA certificates; empty when none is found.
QString systemCaCertificateFile();
// A certificate (PEM) that nobody can sign with: its key was made for it and thrown away. Given to
// the library as the CA certificates on a machine without a system bundle, so that a server's
// certificate is still seen, judged untrusted and shown to the user to trust, instead of the TLS
// set-up failing before it. The same for the whole process; empty when it cannot be made.
QByteArray placeholderCaCertificate();

// What the check of the certificate a server showed found.
struct CertificateVerdict {
    bool trusted = false;
    // What is wrong with it, in the user's words ("not signed by a known authority", "issued
    // for another name", "expired"); empty when nothing is.
    QStringList problems;
};
// Checks the leaf certificate of the session's peer against the CA certificates of the
// session's credentials and for hostname. With pinnedDer given, exactly that certificate is
// trusted, whatever its name and dates: the user has seen its fingerprint and chose it.
CertificateVerdict checkPeerCertificate(void *tlsSession, const QByteArray &hostname,
                                        const QByteArray &pinnedDer);

// Decides whether the handshake of a session goes on with the certificate its peer showed.
using CertificateCheck = bool (*)(void *tlsSession);
// Puts check in place of the verification the library sets on its credentials; the library's
// check refuses a certificate whose name does not match even when the user trusts it. One check
// for the whole process: the last one given is used.
void replaceCertificateCheck(void *tlsSession, CertificateCheck check);
// The pointer the library keeps with its TLS session (its client record).
void *tlsSessionOwner(void *tlsSession);

} // namespace vnc
