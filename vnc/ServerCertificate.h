#pragma once

#include <QByteArray>
#include <QString>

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

} // namespace vnc
