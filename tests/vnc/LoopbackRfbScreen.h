#pragma once

#include <cstdint>
#include <vector>

struct _rfbScreenInfo;

// A libvncserver screen for the in-process servers: 32 bits a pixel over *frame, no listening
// sockets of its own (connections come from a loopback listener of the caller's, see
// LoopbackSockets.h), no cursor painted into the frames, and screenData for the callbacks.
// Null when libvncserver refuses the size.
_rfbScreenInfo *newLoopbackRfbScreen(const char *name, int width, int height,
                                     std::vector<std::uint8_t> *frame, void *screenData);
// Shuts the screen down, closes its client connections and frees it; null is fine.
void deleteLoopbackRfbScreen(_rfbScreenInfo *screen);
