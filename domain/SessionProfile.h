#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace domain {

// The virtual top folder of the sessions tree; every folder path begins with it.
inline const QString kRootFolderName = QStringLiteral("User sessions");

// Which kind of session a profile opens.
enum class SessionKind : int {
    Ssh = 0,
    Vnc = 1,
};

// Credentials of a profile. The password lives in the desktop keyring, never in the profile file;
// absent (no stored password) and present-but-empty are different states.
struct SessionAuthSettings {
    QString username;
    std::optional<QString> password;
    std::optional<QString> privateKeyPath;
};

// Jump host of an SSH profile, or the SSH tunnel of a VNC profile.
struct SessionTunnelSettings {
    bool enabled = false;
    QString jumpHost;
    int jumpPort = 22;
    QString jumpUsername;
    // The jump host's login password: never in the profile file, kept in the keyring beside the
    // profile's own password (SecretRole::JumpHost).
    std::optional<QString> jumpPassword;
};

// Options of a VNC session; kept in every profile, used only by VNC profiles.
struct VncSettings {
    QString username;
    bool viewOnly = false;
    bool shareDesktop = true;
    bool enableJpeg = true;
    bool useRemoteCursor = false;
    int qualityPreset = 2;
    bool useQualityPreset = true;
    int requestedDepth = 24;
    int qualityLevel = 6;
    int compressLevel = 2;
    QString encodings = QStringLiteral("tight zrle hextile copyrect raw");
    QString repeater;
    int connectTimeoutSeconds = 15;
    bool disableEncryption = false;
    // A server offering only Plain without TLS gets the user name and password unencrypted:
    // refused unless the user allows it for this profile.
    bool allowPlainWithoutTls = false;
    bool disableClipboard = false;
    bool dynamicResolution = false;
    double aspectRatioLock = 0.0;
    // After a session ended by itself (not by the user, not for a refused login), the tab
    // connects again on its own, waiting longer after each attempt.
    bool reconnectAutomatically = true;
    // The server certificate (PEM) the user chose to trust for this profile after seeing its
    // fingerprint; empty when none. Public data, stored in the profile file.
    QString trustedCertificate;
};

// One port forward of an SSH session (ssh's -L, -R or -D).
struct SshPortForward {
    // "local", "remote" or "dynamic"; any other text is kept as read and refused when the
    // session starts.
    QString type = QStringLiteral("local");
    QString bindAddress; // empty: ssh's default (loopback, unless configured otherwise)
    int bindPort = 0;
    QString host; // not used by dynamic forwards
    int port = 0; // not used by dynamic forwards

    bool operator==(const SshPortForward &other) const
    {
        return type == other.type && bindAddress == other.bindAddress &&
               bindPort == other.bindPort && host == other.host && port == other.port;
    }
    bool operator!=(const SshPortForward &other) const { return !(*this == other); }
};

// How the terminal of an SSH session looks; each unset value is the one of the Preferences.
struct TerminalSettings {
    QString fontFamily;
    std::optional<int> fontSize;
    QString colorScheme;
    std::optional<int> scrollbackLines;
};

// A plain-text log of what an SSH session shows.
struct SessionLogSettings {
    bool enabled = false;
    // The file's name, with %n (session name), %h (host), %d (start date), %t (start time) and
    // %% (a percent sign); relative to the log directory. Empty: the program's default.
    QString fileTemplate;
};

// One saved connection. A plain value: the store keeps its own list, each open tab its own copy.
struct SessionProfile {
    QString id;
    QString name;
    QString folderPath = kRootFolderName;
    SessionKind kind = SessionKind::Ssh;
    QString host;
    int port = 22;
    SessionAuthSettings auth;
    SessionTunnelSettings tunnel;
    VncSettings vnc;
    bool favorite = false;
    // Free text of the user; kept in the file only when not empty.
    QString notes;

    // Options of an SSH session's own ssh; none of them applies to a VNC tunnel.
    bool sshX11Forwarding = false;
    bool sshAgentForwarding = false;
    bool sshCompression = false;
    int sshServerAliveInterval = 0; // seconds; 0: ssh's default (none)
    QString sshRemoteCommand;       // run at login instead of the login shell
    QList<SshPortForward> sshForwards;
    QStringList sshOptions; // "Keyword=value", each passed as one -o
    TerminalSettings terminal;
    SessionLogSettings sessionLog;

    // Made from a host of the user's ssh configuration, never stored: ssh is given only the
    // alias in host, so that every option of that configuration applies.
    bool fromSshConfig = false;
};

} // namespace domain

// Both travel through queued signal/slot calls to the VNC worker thread.
Q_DECLARE_METATYPE(domain::VncSettings)
Q_DECLARE_METATYPE(std::optional<QString>)
