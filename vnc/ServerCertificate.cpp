/*
 * Reads the peer's certificate from a GnuTLS session, formats it as a fingerprint or PEM text,
 * parses PEM back to DER, and finds the system's CA bundle. DER bytes are the common form between
 * these functions, and an empty result signals that nothing was found.
 */
#include "vnc/ServerCertificate.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QStringList>

#include <gnutls/gnutls.h>

namespace vnc {

namespace {

const QByteArray kPemBegin = "-----BEGIN CERTIFICATE-----";
const QByteArray kPemEnd = "-----END CERTIFICATE-----";

} // namespace

QByteArray peerCertificate(void *tlsSession)
{
    if (!tlsSession)
        return QByteArray();
    unsigned int count = 0;
    const gnutls_datum_t *certificates =
        gnutls_certificate_get_peers(static_cast<gnutls_session_t>(tlsSession), &count);
    if (!certificates || count == 0 || !certificates[0].data)
        return QByteArray();
    // Copies the bytes, because GnuTLS keeps ownership of the list. The peer's own certificate
    // comes first in it.
    return QByteArray(reinterpret_cast<const char *>(certificates[0].data),
                      int(certificates[0].size));
}

QString certificateFingerprint(const QByteArray &der)
{
    const QByteArray digest = QCryptographicHash::hash(der, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

QByteArray certificateToPem(const QByteArray &der)
{
    QByteArray pem = kPemBegin + '\n';
    const QByteArray base64 = der.toBase64();
    // PEM lines hold 64 characters; 100 characters give lines of 64 and 36.
    for (int i = 0; i < base64.size(); i += 64)
        pem += base64.mid(i, 64) + '\n';
    return pem + kPemEnd + '\n';
}

QByteArray certificateFromPem(const QByteArray &pem)
{
    const int begin = pem.indexOf(kPemBegin);
    const int end = pem.indexOf(kPemEnd);
    // Only the first certificate in the text is used, and its end marker must follow its begin
    // marker.
    if (begin < 0 || end <= begin)
        return QByteArray();
    const QByteArray body = pem.mid(begin + kPemBegin.size(), end - begin - kPemBegin.size());
    // Line breaks of either style become single spaces, which are then removed before decoding.
    return QByteArray::fromBase64(body.simplified().replace(' ', QByteArray()));
}

QString systemCaCertificateFile()
{
    // Debian and Ubuntu, Fedora and RHEL, openSUSE, Alpine and Arch.
    static const QStringList kBundles = {
        QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
        QStringLiteral("/etc/pki/tls/certs/ca-bundle.crt"),
        QStringLiteral("/etc/ssl/ca-bundle.pem"),
        QStringLiteral("/etc/ssl/cert.pem"),
    };
    // The first existing file wins, so the order of the list decides.
    for (const QString &path : kBundles)
        if (QFileInfo(path).isFile())
            return path;
    return QString();
}

} // namespace vnc
