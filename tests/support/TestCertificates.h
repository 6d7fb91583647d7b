#pragma once

#include <QString>

// The openssl program, or empty when it is not installed.
QString opensslProgram();

// Makes a self-signed certificate for 127.0.0.1, valid for a day, as NAME.pem with its key as
// NAME.key in directory, and gives its SHA-256 fingerprint ("AB:CD:...") when asked for it.
// Without subjectAltName the address is in the common name only, as `openssl req -x509 -subj
// /CN=...` makes it. False when openssl is missing or fails.
bool makeSelfSignedCertificate(const QString &directory, const QString &name,
                               QString *fingerprint = nullptr, bool subjectAltName = true);
