/*
 * Builds the profiles and settings that VNC tests share. loopbackVncProfile() is the base; the
 * tunnel variant adds a jump host to it, and onLoopbackVncServer() copies only its kind, host and
 * port into a given profile.
 */
#include "TestProfiles.h"

domain::SessionProfile loopbackVncProfile(int port)
{
    domain::SessionProfile profile;
    profile.id = QStringLiteral("session-test");
    profile.name = QStringLiteral("Test VNC");
    profile.kind = domain::SessionKind::Vnc;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.vnc.enableJpeg = false;
    // The tests of an ended session look at it ended; those of reconnecting turn this on.
    profile.vnc.reconnectAutomatically = false;
    return profile;
}

domain::SessionProfile onLoopbackVncServer(domain::SessionProfile profile, int port)
{
    const domain::SessionProfile base = loopbackVncProfile(port);
    profile.kind = base.kind;
    profile.host = base.host;
    profile.port = base.port;
    // Set by itself, as base.vnc as a whole would overwrite the caller's other VNC settings, such
    // as reconnectAutomatically.
    profile.vnc.enableJpeg = false;
    return profile;
}

domain::SessionProfile loopbackVncTunnelProfile(int vncPort, int jumpPort, const QString &jumpUser)
{
    domain::SessionProfile profile = loopbackVncProfile(vncPort);
    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = QStringLiteral("127.0.0.1");
    profile.tunnel.jumpPort = jumpPort;
    profile.tunnel.jumpUsername = jumpUser;
    return profile;
}

domain::VncSettings exactColourSettings()
{
    domain::VncSettings settings;
    settings.enableJpeg = false;
    return settings;
}
