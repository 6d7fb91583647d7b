#pragma once

#include "domain/SessionProfile.h"
#include "vnc/ConnectionFailure.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct _rfbClient;
union _rfbCredential;
class QTemporaryFile;
class SocketInterrupter;

namespace vnc {

// What one set-up comes to: the connected client, or why there is none.
struct ConnectResult {
    // The initialised record; the caller owns it from now on (release it with
    // VncConnector::releaseClient()). nullptr when the set-up failed or a stop cut it.
    _rfbClient *client = nullptr;
    // Why the set-up failed; empty when it succeeded or a stop cut it, which is no failure.
    std::optional<ConnectionFailure> failure;
};

// Sets up one RFB connection with libvncclient on the calling thread: the client record for
// the requested depth, the quality and depth profiles, the repeater, one attempt and, where it
// can cure the cause, a second one with a compatibility profile, both within one connect
// time-out; the password, user credentials and X509 trust the server asks for on the way. What
// the attempts saw becomes the ConnectionFailure. Progress lines go to the status sink.
//
// The connector must outlive the client it returns: the record keeps pointers to the encodings
// it was given.
class VncConnector
{
public:
    struct Hooks {
        // A progress line for the session log.
        std::function<void(const QString &)> status;
        // The server asks for a password or user credentials.
        std::function<void()> authenticating;
        // Called for each new record before its handshake: the session's own callbacks (frame
        // buffer, cursor, clipboard) go on it. The record may be released again if that
        // attempt fails.
        std::function<void(_rfbClient *, const domain::VncSettings &)> prepareClient;
        // The frame the session allocated during the handshake (empty size: none), and whether
        // it is ready to be decoded into.
        std::function<QSize()> frameSize;
        std::function<bool()> frameReady;
    };

    VncConnector(Hooks hooks, SocketInterrupter &interrupter,
                 const std::atomic<bool> &stopRequested);
    ~VncConnector();

    VncConnector(const VncConnector &) = delete;
    VncConnector &operator=(const VncConnector &) = delete;

    // host and port are already resolved (tunnel endpoint); a stop (stopRequested, with the
    // socket cut through the interrupter) ends the set-up without a failure.
    ConnectResult connect(const QString &host, int port, const domain::VncSettings &settings,
                          const QString &username, const std::optional<QString> &password);

    // A line of the library's log while connect() runs; error lines are quoted by the failure.
    void noteLibraryLine(const QString &line, bool isError);

    // Releases a record the connector made, with what the library leaves behind.
    static void releaseClient(_rfbClient *client, SocketInterrupter &interrupter);

private:
    static _rfbClient *createClientForDepth(int depth);
    static void applyQualityProfile(_rfbClient *client, const domain::VncSettings &settings);
    static void applyDepthProfile(_rfbClient *client, int depth);
    void configureClient(_rfbClient *client, const domain::VncSettings &settings);
    bool initializeClientOrFallback(const QString &host, int port,
                                    const domain::VncSettings &settings);
    bool runInitAttempt(const QString &label);
    bool judgeInitResult(const QString &label, bool initSucceeded);
    ConnectionFailure setUpFailure();
    void noteSocket();

    static char *onGetPassword(_rfbClient *client);
    static _rfbCredential *onGetCredential(_rfbClient *client, int credentialType);
    _rfbCredential *x509Credential();

    struct FreeDeleter {
        void operator()(char *text) const { std::free(text); }
    };

    Hooks hooks;
    SocketInterrupter &interrupter;
    const std::atomic<bool> &stopRequested;
    _rfbClient *client = nullptr;
    QString username;
    std::optional<QString> password;
    QString lastError;
    // What the current attempt has seen, for the failure's class.
    SetUpEvidence evidence;
    int connectTimeoutSeconds = 0;
    // The server asked for user credentials rather than a password alone.
    bool needsUsername = false;
    // X509 types: the certificate the user trusts for the profile (PEM), the file the library
    // reads it from, and what the server showed.
    QByteArray trustedCertificatePem;
    // The CA certificates given to the library when they are not the system's.
    std::unique_ptr<QTemporaryFile> trustedCertificateFile;
    bool certificateRequested = false;
    QByteArray serverCertificate;
    // Encodings strings the library reads but never frees; released with the connector.
    std::vector<std::unique_ptr<char, FreeDeleter>> encodingStrings;
};

} // namespace vnc
