#pragma once

#include "domain/SessionProfile.h"
#include "vnc/ConnectionFailure.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct _rfbClient;
union _rfbCredential;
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
    // What the library's callbacks learn during one attempt; lives as long as the attempt.
    struct Attempt;
    // What one attempt came to: the initialised record, or why there is none.
    struct AttemptResult {
        _rfbClient *client = nullptr;
        // Set when client is nullptr.
        ConnectionFailure failure;
        // A second attempt with the compatibility profile may cure the cause.
        bool compatibilityMayHelp = false;
        // The library's last error line, and the cause as the progress lines name it.
        QString lastError;
        QString cause;

        static AttemptResult connected(_rfbClient *client);
        // A fault found before the library ran (a bad port, no memory).
        static AttemptResult ownFault(const QString &error);
    };
    struct Login {
        QString username;
        std::optional<QString> password;
    };
    // Where the library connects to: the VNC server itself or a repeater that forwards to it.
    struct ConnectionTarget {
        QString host;
        int port = 0;
        bool viaRepeater = false;
        QString destinationHost;
        int destinationPort = 0;
    };
    class CurrentAttempt;
    enum class AttemptKind { Primary, Fallback };

    static Attempt *attemptOf(_rfbClient *client);
    static _rfbClient *createClientForDepth(int depth);
    static bool applyTarget(_rfbClient *client, const ConnectionTarget &target,
                            unsigned int connectTimeout);
    static void applyQualityProfile(_rfbClient *client, const domain::VncSettings &settings);
    static void applyDepthProfile(_rfbClient *client, int depth);
    void configureClient(_rfbClient *client, const domain::VncSettings &settings, Attempt &attempt);
    ConnectionTarget connectionTarget(const QString &host, int port,
                                      const domain::VncSettings &settings) const;
    AttemptResult initializeClientOrFallback(const QString &host, int port,
                                             const domain::VncSettings &settings,
                                             const Login &login);
    AttemptResult runAttempt(AttemptKind kind, const domain::VncSettings &attemptSettings,
                             const domain::VncSettings &profileSettings,
                             const ConnectionTarget &target, unsigned int connectTimeout,
                             const Login &login);
    ConnectResult finalise(const AttemptResult &outcome) const;

    static bool onCertificateShown(void *tlsSession);
    // rfbBool: the library's allocation callback.
    static std::int8_t onFrameBufferAllocation(_rfbClient *client);
    void avoidUndecodableEncodings(_rfbClient *client);
    static char *onGetPassword(_rfbClient *client);
    static _rfbCredential *onGetCredential(_rfbClient *client, int credentialType);

    struct FreeDeleter {
        void operator()(char *text) const { std::free(text); }
    };

    Hooks hooks;
    SocketInterrupter &interrupter;
    const std::atomic<bool> &stopRequested;
    // The attempt in progress, for the library's log lines; nullptr between attempts.
    Attempt *current = nullptr;
    // Encodings strings the library reads but never frees; released with the connector.
    std::vector<std::unique_ptr<char, FreeDeleter>> encodingStrings;
};

} // namespace vnc
