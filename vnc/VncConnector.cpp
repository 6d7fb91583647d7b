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

VncConnector *connectorOf(rfbClient *client)
{
    if (!client)
        return nullptr;
    return static_cast<VncConnector *>(
        rfbClientGetClientData(client, const_cast<char *>(kClientDataTag)));
}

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

// Where the library connects to: the VNC server itself or a repeater that forwards to it.
struct ConnectionTarget {
    QString host;
    int port = 0;
    bool viaRepeater = false;
    QString destinationHost;
    int destinationPort = 0;
};

bool applyTarget(rfbClient *client, const ConnectionTarget &target, unsigned int connectTimeout)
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

VncConnector::VncConnector(Hooks hooks, SocketInterrupter &interrupter,
                           const std::atomic<bool> &stopRequested)
    : hooks(std::move(hooks)), interrupter(interrupter), stopRequested(stopRequested)
{}

VncConnector::~VncConnector()
{
    if (client)
        releaseClient(client, interrupter);
}

ConnectResult VncConnector::connect(const QString &host, int port,
                                    const domain::VncSettings &settings, const QString &username,
                                    const std::optional<QString> &password)
{
    this->username = username;
    this->password = password;
    lastError.clear();
    connectTimeoutSeconds = settings.connectTimeoutSeconds;
    trustedCertificatePem = settings.trustedCertificate.toLatin1();

    interrupter.beginBlockingPhase();
    const bool connected = initializeClientOrFallback(host, port, settings);
    interrupter.endBlockingPhase();

    ConnectResult result;
    if (connected) {
        result.client = std::exchange(client, nullptr);
        return result;
    }
    // A stop cut the set-up: that is no failure to report.
    if (!stopRequested.load())
        result.failure = setUpFailure();
    if (client) {
        releaseClient(client, interrupter);
        client = nullptr;
    }
    return result;
}

void VncConnector::noteLibraryLine(const QString &line, bool isError)
{
    if (isError)
        lastError = line;
    evidence.libraryLines << line;
    noteSocket();
    // The TLS layer reports a refused certificate while the handshake still holds it.
    if (certificateRequested && serverCertificate.isEmpty() && client)
        serverCertificate = peerCertificate(client->tlsSession);
}

// Makes the socket of the set-up reachable for stop() as soon as the connector gets control
// inside the library; a stop that came earlier cuts it at once.
void VncConnector::noteSocket()
{
    if (client)
        interrupter.publish(client->sock);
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

ConnectionFailure VncConnector::setUpFailure()
{
    ConnectionFailure failure;
    failure.kind = classifySetUpFailure(evidence);
    failure.message = failureSentence(failure.kind, failureDetail(evidence));
    failure.needsUsername = needsUsername;
    if (failure.kind == FailureKind::CertificateNotTrusted ||
        failure.kind == FailureKind::CertificateChanged) {
        failure.certificate = serverCertificate;
        if (!serverCertificate.isEmpty())
            failure.certificateFingerprint = certificateFingerprint(serverCertificate);
    }
    hooks.status(
        QStringLiteral("Unable to initialize VNC client connection (%1)")
            .arg(errorOrUnknown(lastError.isEmpty() ? failureDetail(evidence) : lastError)));
    return failure;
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

void VncConnector::configureClient(rfbClient *client, const domain::VncSettings &settings)
{
    rfbClientSetClientData(client, const_cast<char *>(kClientDataTag), this);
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
}

bool VncConnector::initializeClientOrFallback(const QString &host, int port,
                                              const domain::VncSettings &settings)
{
    // The library reads port -1 as "replay the session recorded in the file named by the host",
    // so a profile must never hand it a port outside the TCP range.
    evidence = SetUpEvidence();
    needsUsername = false;
    if (port < 1 || port > 65535) {
        lastError = QStringLiteral("Invalid VNC port %1: use a port from 1 to 65535").arg(port);
        evidence.ownError = lastError;
        return false;
    }

    const QString repeater = settings.repeater.trimmed();
    ConnectionTarget target;
    target.host = host;
    target.port = port;

    client = createClientForDepth(settings.requestedDepth);
    if (!client) {
        lastError = QStringLiteral("Failed to allocate VNC client");
        evidence.ownError = lastError;
        return false;
    }
    configureClient(client, settings);

    if (!repeater.isEmpty()) {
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
            hooks.status(
                QStringLiteral("Invalid repeater port, falling back to direct VNC target."));
        }
    }

    const ConnectBudget connectBudget(settings.connectTimeoutSeconds);
    if (!applyTarget(client, target, connectBudget.remainingSeconds())) {
        lastError = QStringLiteral("Failed to allocate VNC client");
        evidence.ownError = lastError;
        return false;
    }
    restrictSecurityTypes(client, settings);

    hooks.status(
        QStringLiteral("VNC connect timeout configured: %1s").arg(settings.connectTimeoutSeconds));
    if (runInitAttempt(QStringLiteral("Primary"))) {
        endSetUpTimeouts(client);
        SetFormatAndEncodings(client);
        return true;
    }

    // The compatibility attempt only for causes it can cure: after a refused login it would be
    // a second failed login, and the server's lock-out comes twice as fast.
    const FailureKind primaryFailure = classifySetUpFailure(evidence);
    if (stopRequested.load() || !compatibilityAttemptHelps(primaryFailure, evidence))
        return false;

    hooks.status(QStringLiteral("Primary init failed, retrying with compatibility profile (%1)")
                     .arg(errorOrUnknown(lastError)));
    releaseClient(client, interrupter);
    client = nullptr;
    lastError.clear();
    evidence = SetUpEvidence();

    client = createClientForDepth(24);
    if (!client) {
        lastError = QStringLiteral("Fallback allocation failed");
        evidence.ownError = lastError;
        return false;
    }
    domain::VncSettings compatibility = settings;
    compatibility.useQualityPreset = true;
    compatibility.qualityPreset = 9;
    compatibility.requestedDepth = 24;
    compatibility.encodings = QStringLiteral("copyrect zlib hextile raw");
    configureClient(client, compatibility);
    if (!applyTarget(client, target, connectBudget.remainingSeconds())) {
        lastError = QStringLiteral("Fallback allocation failed");
        evidence.ownError = lastError;
        return false;
    }
    restrictSecurityTypes(client, settings);

    if (!runInitAttempt(QStringLiteral("Fallback")))
        return false;
    endSetUpTimeouts(client);
    SetFormatAndEncodings(client);
    hooks.status(QStringLiteral("VNC initialized with compatibility fallback profile."));
    return true;
}

bool VncConnector::runInitAttempt(const QString &label)
{
    hooks.status(label == QLatin1String("Primary")
                     ? QStringLiteral("Starting primary VNC init handshake...")
                     : QStringLiteral("Starting fallback VNC init handshake..."));
    certificateRequested = false;
    serverCertificate.clear();
    QElapsedTimer clock;
    clock.start();
    const bool initialised = rfbInitClient(client, nullptr, nullptr);
    // On failure the library has closed its socket: the duplicate must not keep it open.
    if (!initialised)
        interrupter.withdraw();
    const int limitMs =
        (connectTimeoutSeconds > 0 ? connectTimeoutSeconds : int(DEFAULT_CONNECT_TIMEOUT)) * 1000;
    evidence.timeLimitReached = clock.elapsed() >= limitMs - 250;
    if (certificateRequested && !trustedCertificatePem.isEmpty() && !serverCertificate.isEmpty())
        evidence.pinnedCertificate = serverCertificate != certificateFromPem(trustedCertificatePem);
    return judgeInitResult(label, initialised);
}

bool VncConnector::judgeInitResult(const QString &label, bool initSucceeded)
{
    // The library's boolean, widened: true reads -1.
    const int result = initSucceeded ? -1 : 0;
    // A failed initialisation has already released the record.
    if (!initSucceeded)
        client = nullptr;

    const bool hasFrameBuffer = client && client->frameBuffer;
    const QSize frame = hooks.frameSize();
    hooks.status(QStringLiteral("%1 init result=%2, sock=%3, width=%4, height=%5, framebuffer=%6")
                     .arg(label)
                     .arg(result)
                     .arg(client ? client->sock : -1)
                     .arg(frame.width())
                     .arg(frame.height())
                     .arg(hasFrameBuffer ? QStringLiteral("yes") : QStringLiteral("no")));
    if (!initSucceeded)
        return false;

    const bool usable =
        client->sock > 0 && !frame.isEmpty() && hasFrameBuffer && hooks.frameReady();
    if (!usable)
        return false;
    hooks.status(QStringLiteral("%1 init returned %2 but session state is usable; continuing.")
                     .arg(label)
                     .arg(result));
    return true;
}

char *VncConnector::onGetPassword(rfbClient *client)
{
    return noThrow<char *>(nullptr, [client]() -> char * {
        VncConnector *connector = connectorOf(client);
        if (!connector)
            return nullptr;
        connector->noteSocket();
        connector->hooks.authenticating();
        if (!connector->password) {
            connector->evidence.passwordMissing = true;
            return nullptr;
        }
        connector->evidence.credentialsSent = true;
        return strdup(connector->password->toLocal8Bit().constData());
    });
}

rfbCredential *VncConnector::onGetCredential(rfbClient *client, int credentialType)
{
    return noThrow<rfbCredential *>(nullptr, [client, credentialType]() -> rfbCredential * {
        VncConnector *connector = connectorOf(client);
        if (!connector)
            return nullptr;
        connector->noteSocket();
        if (credentialType == rfbCredentialTypeX509)
            return connector->x509Credential();
        if (credentialType != rfbCredentialTypeUser)
            return nullptr;
        connector->needsUsername = true;
        connector->hooks.authenticating();
        // Asked for instead of sent empty: an empty password is one more failed login.
        if (!connector->password) {
            connector->evidence.passwordMissing = true;
            return nullptr;
        }
        auto *credential = static_cast<rfbCredential *>(std::calloc(1, sizeof(rfbCredential)));
        if (!credential)
            return nullptr;
        credential->userCredential.username = strdup(connector->username.toLocal8Bit().constData());
        credential->userCredential.password =
            strdup(connector->password->toLocal8Bit().constData());
        if (!credential->userCredential.username || !credential->userCredential.password) {
            std::free(credential->userCredential.username);
            std::free(credential->userCredential.password);
            std::free(credential);
            return nullptr;
        }
        connector->evidence.credentialsSent = true;
        return credential;
    });
}

// The certificates the server's certificate is checked against: the one the user trusts for
// this profile, or else the system's CA certificates, or on a machine without them one that trusts
// nothing, so that the server's certificate is still seen and can be trusted. No client
// certificate is offered.
rfbCredential *VncConnector::x509Credential()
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
