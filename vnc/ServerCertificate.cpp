/*
 * Reads the certificate a TLS peer presents, converts it between DER, PEM and a printable
 * fingerprint, and judges it against the session's CA certificates or one pinned certificate.
 * replaceCertificateCheck() hooks a callback into the handshake; GnuTLS calls it through
 * runInstalledCheck(), and its answer lets the handshake continue or ends it. The callback pointer
 * is shared by the whole process, as is the placeholder CA, which is generated on first use.
 * Sessions travel as void pointers and are cast back to GnuTLS handles here.
 */
#include "vnc/ServerCertificate.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QStringList>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <atomic>
#include <ctime>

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
    // GnuTLS lists the peer's own certificate first, followed by its issuers. The list belongs to
    // the session, so the bytes are copied out.
    if (!certificates || count == 0 || !certificates[0].data)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(certificates[0].data),
                      int(certificates[0].size));
}

QString certificateFingerprint(const QByteArray &der)
{
    // The hash covers the DER bytes, so PEM text must go through certificateFromPem() first.
    // Digest bytes 0a ff would print as 0A:FF.
    const QByteArray digest = QCryptographicHash::hash(der, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

QByteArray certificateToPem(const QByteArray &der)
{
    QByteArray pem = kPemBegin + '\n';
    const QByteArray base64 = der.toBase64();
    // PEM wraps its base64 at 64 characters: 100 DER bytes encode to 136 characters, giving lines
    // of 64, 64 and 8.
    for (int i = 0; i < base64.size(); i += 64)
        pem += base64.mid(i, 64) + '\n';
    return pem + kPemEnd + '\n';
}

QByteArray certificateFromPem(const QByteArray &pem)
{
    const int begin = pem.indexOf(kPemBegin);
    const int end = pem.indexOf(kPemEnd);
    // A missing end marker gives -1 and is caught by the same comparison as one that precedes the
    // begin marker. With several certificates in the text, the first is taken.
    if (begin < 0 || end <= begin)
        return QByteArray();
    const QByteArray body = pem.mid(begin + kPemBegin.size(), end - begin - kPemBegin.size());
    // simplified() turns line breaks and runs of white space into single spaces, which are then
    // removed to leave bare base64.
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
    // The first path that exists as a regular file, or as a link to one, wins.
    for (const QString &path : kBundles)
        if (QFileInfo(path).isFile())
            return path;
    return QString();
}

namespace {

QByteArray makePlaceholderCaCertificate()
{
    gnutls_x509_privkey_t key = nullptr;
    gnutls_x509_crt_t certificate = nullptr;
    QByteArray pem;
    // Shared exit for success and failure: frees whatever was created and returns pem, which stays
    // empty until the export succeeds. The null checks matter because a failure can come before
    // the certificate exists.
    const auto done = [&] {
        if (certificate)
            gnutls_x509_crt_deinit(certificate);
        if (key)
            gnutls_x509_privkey_deinit(key);
        return pem;
    };
    if (gnutls_x509_privkey_init(&key) < 0 ||
        gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                     GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0) < 0 ||
        gnutls_x509_crt_init(&certificate) < 0)
        return done();
    const unsigned char serial[] = {1};
    const char name[] = "Velmora placeholder, trusts nothing";
    const time_t now = std::time(nullptr);
    // Signing comes last because the signature covers the fields set before it. Passing the
    // certificate as its own issuer makes it self-signed.
    if (gnutls_x509_crt_set_version(certificate, 3) < 0 ||
        gnutls_x509_crt_set_serial(certificate, serial, sizeof serial) < 0 ||
        gnutls_x509_crt_set_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, name,
                                      sizeof name - 1) < 0 ||
        gnutls_x509_crt_set_activation_time(certificate, now - 60) < 0 ||
        gnutls_x509_crt_set_expiration_time(certificate, now + 24 * 3600) < 0 ||
        gnutls_x509_crt_set_basic_constraints(certificate, 1, 0) < 0 ||
        gnutls_x509_crt_set_key(certificate, key) < 0 ||
        gnutls_x509_crt_sign2(certificate, certificate, key, GNUTLS_DIG_SHA256, 0) < 0)
        return done();
    gnutls_datum_t out{nullptr, 0};
    if (gnutls_x509_crt_export2(certificate, GNUTLS_X509_FMT_PEM, &out) >= 0) {
        pem = QByteArray(reinterpret_cast<const char *>(out.data), int(out.size));
        // The export allocates this buffer for the caller to free; pem already has its own copy.
        gnutls_free(out.data);
    }
    return done();
}

} // namespace

QByteArray placeholderCaCertificate()
{
    // Thread-safe once: workers of several tabs may ask at the same time.
    static const QByteArray pem = makePlaceholderCaCertificate();
    return pem;
}

// Collects the problems separately from the decision. A pinned certificate that matches can
// therefore come back with trusted set and problems listed, such as an expired date or an unknown
// signer.
CertificateVerdict checkPeerCertificate(void *tlsSession, const QByteArray &hostname,
                                        const QByteArray &pinnedDer)
{
    CertificateVerdict verdict;
    if (!tlsSession)
        return verdict;
    const QByteArray shown = peerCertificate(tlsSession);
    unsigned int status = 0;
    const auto session = static_cast<gnutls_session_t>(tlsSession);
    // A negative result means the verification could not be carried out, so status says nothing.
    // An invalid certificate is instead reported through the bits of status, with a result of 0.
    if (shown.isEmpty() || gnutls_certificate_type_get(session) != GNUTLS_CRT_X509 ||
        gnutls_certificate_verify_peers3(session, hostname.constData(), &status) < 0) {
        verdict.problems << QStringLiteral("not an X.509 certificate that can be checked");
        return verdict;
    }
    if (!pinnedDer.isEmpty() && shown != pinnedDer)
        verdict.problems << QStringLiteral("not the certificate trusted for this profile");
    if (status & GNUTLS_CERT_SIGNER_NOT_FOUND)
        verdict.problems << QStringLiteral("not signed by a known authority");
    if (status & GNUTLS_CERT_SIGNER_NOT_CA)
        verdict.problems << QStringLiteral("signed by a certificate that is no authority");
    if (status & GNUTLS_CERT_UNEXPECTED_OWNER)
        verdict.problems
            << QStringLiteral("issued for another name than %1").arg(QString::fromUtf8(hostname));
    if (status & GNUTLS_CERT_EXPIRED)
        verdict.problems << QStringLiteral("expired");
    if (status & GNUTLS_CERT_NOT_ACTIVATED)
        verdict.problems << QStringLiteral("not valid yet");
    if (status & GNUTLS_CERT_REVOKED)
        verdict.problems << QStringLiteral("revoked");
    if (status & GNUTLS_CERT_INSECURE_ALGORITHM)
        verdict.problems << QStringLiteral("signed with an insecure algorithm");
    // Catches status bits that have no message above, so that a failed verification does not end
    // up without a reason.
    if (status != 0 && verdict.problems.isEmpty())
        verdict.problems << QStringLiteral("not valid");
    // A pin replaces the authority check in both directions: a different certificate is refused
    // even when a known authority signed it and status is 0.
    verdict.trusted = pinnedDer.isEmpty() ? status == 0 : shown == pinnedDer;
    return verdict;
}

namespace {

std::atomic<CertificateCheck> installedCheck{nullptr};

int runInstalledCheck(gnutls_session_t session)
{
    // Loaded once, so that the null test and the call use the same pointer even if another thread
    // stores a new one between them. Without a check the handshake is refused; GnuTLS continues
    // only on a return of 0.
    const CertificateCheck check = installedCheck.load();
    return check && check(session) ? 0 : GNUTLS_E_CERTIFICATE_ERROR;
}

} // namespace

void replaceCertificateCheck(void *tlsSession, CertificateCheck check)
{
    // Stored before the function is registered, so that the handshake finds the check in place
    // when it calls back.
    installedCheck.store(check);
    // A session's own function takes precedence over the one of its credentials.
    gnutls_session_set_verify_function(static_cast<gnutls_session_t>(tlsSession),
                                       runInstalledCheck);
}

void *tlsSessionOwner(void *tlsSession)
{
    return tlsSession ? gnutls_session_get_ptr(static_cast<gnutls_session_t>(tlsSession)) : nullptr;
}

} // namespace vnc
