#include "vnc/VncConnector.h"

#include "vnc/NoThrow.h"
#include "vnc/ServerCertificate.h"
#include "vnc/SocketInterrupter.h"

#include <rfb/rfbclient.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vnc {

namespace {

const char kClientDataTag[] = "VelmoraQt.VncConnector";

// Security types without encryption: None, VNC authentication, MS-Logon.
const uint32_t kNoEncryptAuthTypes[] = {1, 2, 0xFFFFFFFAu, 0};

char *duplicateEncoding(const char *encodings)
{
    return encodings ? strdup(encodings) : nullptr;
}

struct QualityPreset {
    bool useBGR233;
    int compressLevel;
    int qualityLevel;
    const char *encodings;
};

// Preset codes of the editor: 1 "Medium", 2 "Good", 9 "Best (slowest)", anything else "Poor".
QualityPreset qualityPreset(int code)
{
    switch (code) {
    case 1:
        return {false, 3, 5, "tight zrle ultra copyrect hextile zlib corre rre raw"};
    case 2:
        return {false, 2, 7, "tight zrle ultra copyrect hextile zlib corre rre raw"};
    case 9:
        return {false, 1, 9, "copyrect zlib hextile raw"};
    default:
        return {true, 3, 1, "copyrect zrle ultra zlib hextile corre rre raw"};
    }
}

// What the library asks for when the profile names no encodings, without ZRLE and ZYWRLE.
const char kEncodingsWithoutZrle[] = "copyrect tight hextile zlib corre rre raw";

// libvncclient's ZRLE decoder fails on what x11vnc sends at 15 bits a pixel ("ZRLE decoding
// failed (-5)"), half the picture wrong: at 16 bits a pixel with 15 on either side, neither ZRLE
// nor its wavelet variant is asked for.
bool zrleUndecodable(const rfbClient *client)
{
    return client->format.bitsPerPixel == 16 &&
           (client->format.depth == 15 || client->si.format.depth == 15);
}

QString errorOrUnknown(const QString &error)
{
    return error.isEmpty() ? QStringLiteral("Unknown error from libvncclient") : error;
}

// Replaces a string field that the library frees together with the record.
bool replaceLibraryString(char *&field, const QString &text)
{
    char *copy = strdup(text.toLocal8Bit().constData());
    if (!copy)
        return false;
    std::free(field);
    field = copy;
    return true;
}

// One time-out bounds the whole set-up, both attempts together, so an unreachable host fails
// after the configured seconds and not after twice as long. 0 leaves the library's default.
class ConnectBudget
{
public:
    explicit ConnectBudget(int configuredSeconds)
        : seconds(configuredSeconds > 0 ? configuredSeconds : DEFAULT_CONNECT_TIMEOUT)
    {
        clock.start();
    }

    unsigned int remainingSeconds() const
    {
        const qint64 remainingMs = qint64(seconds) * 1000 - clock.elapsed();
        return remainingMs > 0 ? unsigned((remainingMs + 999) / 1000) : 0u;
    }

private:
    int seconds;
    QElapsedTimer clock;
};

// Once the session runs, silence is normal and a large update may take long on a slow link.
void endSetUpTimeouts(rfbClient *client)
{
    client->readTimeout = DEFAULT_READ_TIMEOUT;
}

void restrictSecurityTypes(rfbClient *client, const domain::VncSettings &settings)
{
    if (settings.disableEncryption)
        SetClientAuthSchemes(client, kNoEncryptAuthTypes, -1);
}

} // namespace

struct VncConnector::Attempt {
    Attempt(VncConnector &connector, const Login &login, const domain::VncSettings &settings)
        : connector(connector)
        , login(login)
        , allowPlainWithoutTls(settings.allowPlainWithoutTls)
        , trustedCertificatePem(settings.trustedCertificate.toLatin1())
        , connectTimeoutSeconds(settings.connectTimeoutSeconds)
    {}

    void noteLibraryLine(const QString &line, bool isError);
    // Makes the socket reachable for stop() as soon as the connector gets control inside the
    // library; a stop that came earlier cuts it at once.
    void noteSocket() const;
    rfbCredential *x509Credential();
    bool judgeCertificate(void *tlsSession);
    AttemptResult failed() const;

    VncConnector &connector;
    const Login &login;
    const bool allowPlainWithoutTls;
    const QByteArray trustedCertificatePem;
    const int connectTimeoutSeconds;
    // nullptr once the library has released it.
    rfbClient *client = nullptr;
    QString lastError;
    SetUpEvidence evidence;
    // The server asked for user credentials rather than a password alone.
    bool needsUsername = false;
    // X509 types: the file the library reads the trusted certificates from, whether the server
    // asked for them, and the certificate it showed.
    std::unique_ptr<QTemporaryFile> trustedCertificateFile;
    bool certificateRequested = false;
    bool certificateCheckReplaced = false;
    QByteArray serverCertificate;
    QStringList certificateProblems;
    // The session's frame allocation, called after the connector's own look at the server.
    MallocFrameBufferProc allocateFrame = nullptr;
};

VncConnector::Attempt *VncConnector::attemptOf(rfbClient *client)
{
    if (!client)
        return nullptr;
    return static_cast<VncConnector::Attempt *>(
        rfbClientGetClientData(client, const_cast<char *>(kClientDataTag)));
}

// The attempt the library's log lines belong to, for as long as it runs.
class VncConnector::CurrentAttempt
{
public:
    CurrentAttempt(VncConnector::Attempt *&slot, VncConnector::Attempt &attempt) : slot(slot)
    {
        slot = &attempt;
    }
    ~CurrentAttempt() { slot = nullptr; }
    CurrentAttempt(const CurrentAttempt &) = delete;
    CurrentAttempt &operator=(const CurrentAttempt &) = delete;

private:
    VncConnector::Attempt *&slot;
};

VncConnector::AttemptResult VncConnector::AttemptResult::connected(rfbClient *client)
{
    AttemptResult result;
    result.client = client;
    return result;
}

VncConnector::AttemptResult VncConnector::AttemptResult::ownFault(const QString &error)
{
    SetUpEvidence evidence;
    evidence.ownError = error;
    AttemptResult result;
    result.failure.kind = classifySetUpFailure(evidence);
    result.failure.message = failureSentence(result.failure.kind, failureDetail(evidence));
    result.lastError = error;
    result.cause = error;
    return result;
}

VncConnector::VncConnector(Hooks hooks, SocketInterrupter &interrupter,
                           const std::atomic<bool> &stopRequested)
    : hooks(std::move(hooks)), interrupter(interrupter), stopRequested(stopRequested)
{}

VncConnector::~VncConnector() = default;

ConnectResult VncConnector::connect(const QString &host, int port,
                                    const domain::VncSettings &settings, const QString &username,
                                    const std::optional<QString> &password)
{
    const Login login{username, password};
    interrupter.beginBlockingPhase();
    const AttemptResult outcome = initializeClientOrFallback(host, port, settings, login);
    interrupter.endBlockingPhase();
    return finalise(outcome);
}

// The one place the set-up's outcome becomes the caller's.
ConnectResult VncConnector::finalise(const AttemptResult &outcome) const
{
    ConnectResult result;
    if (outcome.client) {
        result.client = outcome.client;
        return result;
    }
    // A stop cut the set-up: that is no failure to report.
    if (stopRequested.load())
        return result;
    hooks.status(QStringLiteral("Unable to initialize VNC client connection (%1)")
                     .arg(errorOrUnknown(outcome.cause)));
    result.failure = outcome.failure;
    return result;
}

void VncConnector::noteLibraryLine(const QString &line, bool isError)
{
    if (current)
        current->noteLibraryLine(line, isError);
}

void VncConnector::Attempt::noteLibraryLine(const QString &line, bool isError)
{
    if (isError)
        lastError = line;
    evidence.libraryLines << line;
    noteSocket();
    // The library announces its new TLS session before the handshake: the certificate is then
    // judged here, so that a certificate the user trusts passes even with another name in it.
    if (certificateRequested && !certificateCheckReplaced && client && client->tlsSession) {
        replaceCertificateCheck(client->tlsSession, &VncConnector::onCertificateShown);
        certificateCheckReplaced = true;
    }
    // The TLS layer reports a refused certificate while the handshake still holds it.
    if (certificateRequested && serverCertificate.isEmpty() && client)
        serverCertificate = peerCertificate(client->tlsSession);
}

bool VncConnector::onCertificateShown(void *tlsSession)
{
    return noThrow<bool>(false, [tlsSession] {
        Attempt *attempt = attemptOf(static_cast<rfbClient *>(tlsSessionOwner(tlsSession)));
        return attempt && attempt->judgeCertificate(tlsSession);
    });
}

bool VncConnector::Attempt::judgeCertificate(void *tlsSession)
{
    serverCertificate = peerCertificate(tlsSession);
    const CertificateVerdict verdict =
        checkPeerCertificate(tlsSession, QByteArray(client ? client->serverHost : nullptr),
                             certificateFromPem(trustedCertificatePem));
    certificateProblems = verdict.problems;
    if (verdict.trusted) {
        if (!verdict.problems.isEmpty())
            connector.hooks.status(
                QStringLiteral("Server certificate accepted as trusted for this profile (%1)")
                    .arg(verdict.problems.join(QLatin1String(", "))));
        return true;
    }
    evidence.certificateRefused = true;
    connector.hooks.status(QStringLiteral("Server certificate refused: %1")
                               .arg(verdict.problems.join(QLatin1String(", "))));
    return false;
}

void VncConnector::Attempt::noteSocket() const
{
    if (client)
        connector.interrupter.publish(client->sock);
}

VncConnector::AttemptResult VncConnector::Attempt::failed() const
{
    AttemptResult result;
    ConnectionFailure &failure = result.failure;
    failure.kind = classifySetUpFailure(evidence);
    failure.message = failureSentence(failure.kind, failureDetail(evidence));
    failure.needsUsername = needsUsername;
    if (failure.kind == FailureKind::CertificateNotTrusted ||
        failure.kind == FailureKind::CertificateChanged) {
        failure.certificate = serverCertificate;
        if (!serverCertificate.isEmpty())
            failure.certificateFingerprint = certificateFingerprint(serverCertificate);
        failure.certificateProblems = certificateProblems;
    }
    result.compatibilityMayHelp = compatibilityAttemptHelps(failure.kind, evidence);
    result.lastError = lastError;
    result.cause = lastError.isEmpty() ? failureDetail(evidence) : lastError;
    return result;
}

void VncConnector::releaseClient(rfbClient *client, SocketInterrupter &interrupter)
{
    if (!client)
        return;
    interrupter.withdraw();
    // rfbClientCleanup leaves the last cursor shape behind.
    std::free(client->rcSource);
    std::free(client->rcMask);
    client->rcSource = nullptr;
    client->rcMask = nullptr;
    rfbClientCleanup(client);
}

rfbClient *VncConnector::createClientForDepth(int depth)
{
    switch (depth) {
    case 8:
        return rfbGetClient(2, 3, 1);
    case 15:
    case 16:
        return rfbGetClient(5, 3, 2);
    case 24:
        return rfbGetClient(6, 3, 3);
    default:
        return rfbGetClient(8, 3, 4);
    }
}

void VncConnector::applyQualityProfile(rfbClient *client, const domain::VncSettings &settings)
{
    client->appData.encodingsString = nullptr;
    char *encodings = nullptr;
    if (settings.useQualityPreset) {
        const QualityPreset preset = qualityPreset(settings.qualityPreset);
        client->appData.useBGR233 = preset.useBGR233 ? TRUE : FALSE;
        client->appData.compressLevel = preset.compressLevel;
        client->appData.qualityLevel = preset.qualityLevel;
        encodings = duplicateEncoding(preset.encodings);
    } else {
        client->appData.compressLevel = settings.compressLevel;
        client->appData.qualityLevel = settings.qualityLevel;
    }

    const QByteArray profileEncodings = settings.encodings.toLocal8Bit();
    if (!profileEncodings.isEmpty()) {
        std::free(encodings);
        encodings = strdup(profileEncodings.constData());
    }
    client->appData.encodingsString = encodings;
}

void VncConnector::applyDepthProfile(rfbClient *client, int depth)
{
    client->appData.requestedDepth = depth;
    rfbPixelFormat &format = client->format;
    format.trueColour = 1;
    format.bigEndian = 0;
    if (depth == 8) {
        format.depth = 8;
        format.bitsPerPixel = 8;
        format.redMax = 7;
        format.greenMax = 7;
        format.blueMax = 3;
        format.redShift = 0;
        format.greenShift = 3;
        format.blueShift = 6;
    } else if (depth == 16) {
        // RGB565, what 16 bits a pixel means to servers and graphics hardware alike.
        format.depth = 16;
        format.bitsPerPixel = 16;
        format.redMax = 31;
        format.greenMax = 63;
        format.blueMax = 31;
        format.redShift = 11;
        format.greenShift = 5;
        format.blueShift = 0;
    } else if (depth == 15) {
        format.depth = 15;
        format.bitsPerPixel = 16;
        format.redMax = 31;
        format.greenMax = 31;
        format.blueMax = 31;
        format.redShift = 10;
        format.greenShift = 5;
        format.blueShift = 0;
    } else {
        format.depth = 24;
        format.bitsPerPixel = 32;
        format.redMax = 255;
        format.greenMax = 255;
        format.blueMax = 255;
        format.redShift = 16;
        format.greenShift = 8;
        format.blueShift = 0;
    }
}

bool VncConnector::applyTarget(rfbClient *client, const ConnectionTarget &target,
                               unsigned int connectTimeout)
{
    if (!replaceLibraryString(client->serverHost, target.host))
        return false;
    client->serverPort = target.port;
    if (target.viaRepeater) {
        if (!replaceLibraryString(client->destHost, target.destinationHost))
            return false;
        client->destPort = target.destinationPort;
    }
    client->connectTimeout = connectTimeout;
    // Without a read time-out a server that accepts but never answers holds the set-up, and with
    // it the worker's thread, for as long as it keeps the connection open. 0 would mean no limit.
    client->readTimeout = std::max(1u, connectTimeout);
    return true;
}

void VncConnector::configureClient(rfbClient *client, const domain::VncSettings &settings,
                                   Attempt &attempt)
{
    rfbClientSetClientData(client, const_cast<char *>(kClientDataTag), &attempt);
    client->GetPassword = onGetPassword;
    client->GetCredential = onGetCredential;

    client->appData.shareDesktop = settings.shareDesktop ? TRUE : FALSE;
    client->appData.viewOnly = settings.viewOnly ? TRUE : FALSE;
    client->appData.useRemoteCursor = settings.useRemoteCursor ? TRUE : FALSE;

    applyQualityProfile(client, settings);
    // Tight sends no JPEG at 8 bits a pixel; a server asked for it anyway ends the session.
    const bool eightBit = settings.requestedDepth == 8 || client->appData.useBGR233;
    client->appData.enableJPEG = settings.enableJpeg && !eightBit ? TRUE : FALSE;
    if (client->appData.encodingsString)
        encodingStrings.emplace_back(const_cast<char *>(client->appData.encodingsString));

    applyDepthProfile(client, settings.requestedDepth == 32 ? 24 : settings.requestedDepth);
    hooks.prepareClient(client, settings);
    // The server's pixel format is known when the library allocates the frame, just before it
    // sends the encodings.
    attempt.allocateFrame = client->MallocFrameBuffer;
    client->MallocFrameBuffer = onFrameBufferAllocation;
}

rfbBool VncConnector::onFrameBufferAllocation(rfbClient *client)
{
    Attempt *attempt = attemptOf(client);
    if (!attempt || !attempt->allocateFrame)
        return FALSE;
    noThrow([&] { attempt->connector.avoidUndecodableEncodings(client); });
    return attempt->allocateFrame(client);
}

void VncConnector::avoidUndecodableEncodings(rfbClient *client)
{
    if (!zrleUndecodable(client))
        return;
    const QStringList asked =
        QString::fromLatin1(client->appData.encodingsString ? client->appData.encodingsString
                                                            : kEncodingsWithoutZrle)
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString &encoding : asked)
        if (encoding.compare(QLatin1String("zrle"), Qt::CaseInsensitive) != 0 &&
            encoding.compare(QLatin1String("zywrle"), Qt::CaseInsensitive) != 0)
            kept << encoding;
    if (kept.size() == asked.size() && client->appData.encodingsString)
        return;
    // Raw is always there, so that the list never ends up empty.
    if (kept.isEmpty())
        kept << QStringLiteral("raw");
    char *encodings = strdup(kept.join(QLatin1Char(' ')).toLatin1().constData());
    if (!encodings)
        return;
    encodingStrings.emplace_back(encodings);
    client->appData.encodingsString = encodings;
    hooks.status(QStringLiteral("ZRLE is not decoded reliably at 15 bits a pixel; asking for %1")
                     .arg(QString::fromLatin1(encodings)));
}

VncConnector::ConnectionTarget
VncConnector::connectionTarget(const QString &host, int port,
                               const domain::VncSettings &settings) const
{
    ConnectionTarget target;
    target.host = host;
    target.port = port;
    const QString repeater = settings.repeater.trimmed();
    if (repeater.isEmpty())
        return target;
    const QStringList parts = repeater.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    bool portOk = false;
    const int repeaterPort = parts.size() == 2 ? parts.at(1).toInt(&portOk) : 0;
    if (parts.size() != 2) {
        hooks.status(QStringLiteral("Invalid repeater format. Use host:port."));
    } else if (portOk && repeaterPort >= 1 && repeaterPort <= 65535) {
        target.host = parts.at(0).trimmed();
        target.port = repeaterPort;
        target.viaRepeater = true;
        target.destinationHost = host;
        target.destinationPort = port;
        hooks.status(
            QStringLiteral("VNC repeater enabled via %1:%2").arg(target.host).arg(target.port));
    } else {
        hooks.status(QStringLiteral("Invalid repeater port, falling back to direct VNC target."));
    }
    return target;
}

VncConnector::AttemptResult
VncConnector::initializeClientOrFallback(const QString &host, int port,
                                         const domain::VncSettings &settings, const Login &login)
{
    // The library reads port -1 as "replay the session recorded in the file named by the host",
    // so a profile must never hand it a port outside the TCP range.
    if (port < 1 || port > 65535)
        return AttemptResult::ownFault(
            QStringLiteral("Invalid VNC port %1: use a port from 1 to 65535").arg(port));

    const ConnectionTarget target = connectionTarget(host, port, settings);
    const ConnectBudget connectBudget(settings.connectTimeoutSeconds);
    const AttemptResult primary = runAttempt(AttemptKind::Primary, settings, settings, target,
                                             connectBudget.remainingSeconds(), login);
    // The compatibility attempt only for causes it can cure: after a refused login it would be
    // a second failed login, and the server's lock-out comes twice as fast.
    if (primary.client || stopRequested.load() || !primary.compatibilityMayHelp)
        return primary;

    hooks.status(QStringLiteral("Primary init failed, retrying with compatibility profile (%1)")
                     .arg(errorOrUnknown(primary.lastError)));
    domain::VncSettings compatibility = settings;
    compatibility.useQualityPreset = true;
    compatibility.qualityPreset = 9;
    compatibility.requestedDepth = 24;
    compatibility.encodings = QStringLiteral("copyrect zlib hextile raw");
    const AttemptResult fallback = runAttempt(AttemptKind::Fallback, compatibility, settings,
                                              target, connectBudget.remainingSeconds(), login);
    if (fallback.client)
        hooks.status(QStringLiteral("VNC initialized with compatibility fallback profile."));
    return fallback;
}

// One handshake with a record of its own: the record, initialised and ready for the session,
// or the failure its attempt saw, with the record released.
VncConnector::AttemptResult
VncConnector::runAttempt(AttemptKind kind, const domain::VncSettings &attemptSettings,
                         const domain::VncSettings &profileSettings, const ConnectionTarget &target,
                         unsigned int connectTimeout, const Login &login)
{
    const bool primary = kind == AttemptKind::Primary;
    const QString allocationFailed = primary ? QStringLiteral("Failed to allocate VNC client")
                                             : QStringLiteral("Fallback allocation failed");
    Attempt attempt(*this, login, profileSettings);
    const CurrentAttempt inProgress(current, attempt);
    attempt.client = createClientForDepth(attemptSettings.requestedDepth);
    if (!attempt.client)
        return AttemptResult::ownFault(allocationFailed);
    configureClient(attempt.client, attemptSettings, attempt);
    if (!applyTarget(attempt.client, target, connectTimeout)) {
        releaseClient(attempt.client, interrupter);
        return AttemptResult::ownFault(allocationFailed);
    }
    restrictSecurityTypes(attempt.client, profileSettings);

    if (primary)
        hooks.status(QStringLiteral("VNC connect timeout configured: %1s")
                         .arg(profileSettings.connectTimeoutSeconds));
    hooks.status(primary ? QStringLiteral("Starting primary VNC init handshake...")
                         : QStringLiteral("Starting fallback VNC init handshake..."));
    QElapsedTimer clock;
    clock.start();
    const bool initialised = rfbInitClient(attempt.client, nullptr, nullptr);
    if (!initialised) {
        // The library has released the record and closed its socket: the duplicate must not
        // keep it open.
        attempt.client = nullptr;
        interrupter.withdraw();
    }
    const int limitMs = (attempt.connectTimeoutSeconds > 0 ? attempt.connectTimeoutSeconds
                                                           : int(DEFAULT_CONNECT_TIMEOUT)) *
                        1000;
    attempt.evidence.timeLimitReached = clock.elapsed() >= limitMs - 250;
    if (attempt.certificateRequested && !attempt.trustedCertificatePem.isEmpty() &&
        !attempt.serverCertificate.isEmpty())
        attempt.evidence.pinnedCertificate =
            attempt.serverCertificate != certificateFromPem(attempt.trustedCertificatePem);

    rfbClient *client = attempt.client;
    const QString label = primary ? QStringLiteral("Primary") : QStringLiteral("Fallback");
    const bool hasFrameBuffer = client && client->frameBuffer;
    const QSize frame = hooks.frameSize();
    // The library's boolean, widened: true reads -1.
    hooks.status(QStringLiteral("%1 init result=%2, sock=%3, width=%4, height=%5, framebuffer=%6")
                     .arg(label)
                     .arg(initialised ? -1 : 0)
                     .arg(client ? client->sock : -1)
                     .arg(frame.width())
                     .arg(frame.height())
                     .arg(hasFrameBuffer ? QStringLiteral("yes") : QStringLiteral("no")));
    const bool usable =
        client && client->sock > 0 && !frame.isEmpty() && hasFrameBuffer && hooks.frameReady();
    if (!usable) {
        releaseClient(client, interrupter);
        return attempt.failed();
    }
    hooks.status(
        QStringLiteral("%1 init returned -1 but session state is usable; continuing.").arg(label));
    // The attempt ends here: no callback of the record may reach it any more.
    client->MallocFrameBuffer = attempt.allocateFrame;
    rfbClientSetClientData(client, const_cast<char *>(kClientDataTag), nullptr);
    endSetUpTimeouts(client);
    SetFormatAndEncodings(client);
    return AttemptResult::connected(client);
}

char *VncConnector::onGetPassword(rfbClient *client)
{
    return noThrow<char *>(nullptr, [client]() -> char * {
        Attempt *attempt = attemptOf(client);
        if (!attempt)
            return nullptr;
        attempt->noteSocket();
        attempt->connector.hooks.authenticating();
        if (!attempt->login.password) {
            attempt->evidence.passwordMissing = true;
            return nullptr;
        }
        attempt->evidence.credentialsSent = true;
        return strdup(attempt->login.password->toLocal8Bit().constData());
    });
}

rfbCredential *VncConnector::onGetCredential(rfbClient *client, int credentialType)
{
    return noThrow<rfbCredential *>(nullptr, [client, credentialType]() -> rfbCredential * {
        Attempt *attempt = attemptOf(client);
        if (!attempt)
            return nullptr;
        attempt->noteSocket();
        if (credentialType == rfbCredentialTypeX509)
            return attempt->x509Credential();
        if (credentialType != rfbCredentialTypeUser)
            return nullptr;
        // VeNCrypt without a TLS session is Plain: the user name and password would go out as
        // they are. Refused before anything is asked or sent, unless the profile allows it.
        if (client->authScheme == rfbVeNCrypt && !client->tlsSession &&
            !attempt->allowPlainWithoutTls) {
            attempt->evidence.plainWithoutTlsRefused = true;
            return nullptr;
        }
        attempt->needsUsername = true;
        attempt->connector.hooks.authenticating();
        // Asked for instead of sent empty: an empty password is one more failed login.
        if (!attempt->login.password) {
            attempt->evidence.passwordMissing = true;
            return nullptr;
        }
        auto *credential = static_cast<rfbCredential *>(std::calloc(1, sizeof(rfbCredential)));
        if (!credential)
            return nullptr;
        credential->userCredential.username =
            strdup(attempt->login.username.toLocal8Bit().constData());
        credential->userCredential.password =
            strdup(attempt->login.password->toLocal8Bit().constData());
        if (!credential->userCredential.username || !credential->userCredential.password) {
            std::free(credential->userCredential.username);
            std::free(credential->userCredential.password);
            std::free(credential);
            return nullptr;
        }
        attempt->evidence.credentialsSent = true;
        return credential;
    });
}

// The certificates the server's certificate is checked against: the one the user trusts for
// this profile, or else the system's CA certificates, or on a machine without them one that trusts
// nothing, so that the server's certificate is still seen and can be trusted. No client
// certificate is offered.
rfbCredential *VncConnector::Attempt::x509Credential()
{
    certificateRequested = true;
    QString caFile = trustedCertificatePem.isEmpty() ? systemCaCertificateFile() : QString();
    if (caFile.isEmpty()) {
        const QByteArray pem =
            trustedCertificatePem.isEmpty() ? placeholderCaCertificate() : trustedCertificatePem;
        if (!trustedCertificateFile && !pem.isEmpty()) {
            auto file = std::make_unique<QTemporaryFile>();
            if (file->open() && file->write(pem) == pem.size() && file->flush())
                trustedCertificateFile = std::move(file);
        }
        if (trustedCertificateFile)
            caFile = trustedCertificateFile->fileName();
    }
    auto *credential = static_cast<rfbCredential *>(std::calloc(1, sizeof(rfbCredential)));
    if (!credential)
        return nullptr;
    if (!caFile.isEmpty()) {
        credential->x509Credential.x509CACertFile = strdup(QFile::encodeName(caFile).constData());
        if (!credential->x509Credential.x509CACertFile) {
            std::free(credential);
            return nullptr;
        }
    }
    credential->x509Credential.x509CrlVerifyMode = rfbX509CrlVerifyNone;
    return credential;
}

} // namespace vnc
