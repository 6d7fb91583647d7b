#pragma once

#include "domain/SessionProfile.h"

#include <QString>

// A VNC profile for a server on 127.0.0.1 at port, without JPEG (pictures compare exactly).
domain::SessionProfile loopbackVncProfile(int port);
// profile pointed at that server the same way; its other settings stay.
domain::SessionProfile onLoopbackVncServer(domain::SessionProfile profile, int port);
// loopbackVncProfile() through an SSH tunnel whose jump host is 127.0.0.1:jumpPort.
domain::SessionProfile loopbackVncTunnelProfile(int vncPort, int jumpPort, const QString &jumpUser);
// VNC settings whose pictures come without loss: everything but JPEG reproduces the pixels.
domain::VncSettings exactColourSettings();
