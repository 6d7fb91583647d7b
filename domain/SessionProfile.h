#pragma once

#include <QMetaType>
#include <QString>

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
    bool disableClipboard = false;
    bool dynamicResolution = false;
    double aspectRatioLock = 0.0;
    // The server certificate (PEM) the user chose to trust for this profile after seeing its
    // fingerprint; empty when none. Public data, stored in the profile file.
    QString trustedCertificate;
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
    // Made from a host of the user's ssh configuration, never stored: ssh is given only the
    // alias in host, so that every option of that configuration applies.
    bool fromSshConfig = false;
};

} // namespace domain

// Both travel through queued signal/slot calls to the VNC worker thread.
Q_DECLARE_METATYPE(domain::VncSettings)
Q_DECLARE_METATYPE(std::optional<QString>)
