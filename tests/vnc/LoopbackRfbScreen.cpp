/*
 * Creates and destroys libvncserver screens that draw from a caller's pixel vector and open no
 * ports themselves.
 */
#include "LoopbackRfbScreen.h"

#include <rfb/rfb.h>

#include <string>

rfbScreenInfoPtr newLoopbackRfbScreen(const char *name, int width, int height,
                                      std::vector<std::uint8_t> *frame, void *screenData)
{
    std::string programName(name);
    int argc = 1;
    char *argv[] = {programName.data(), nullptr};
    rfbLogEnable(0);
    rfbScreenInfoPtr screen = rfbGetScreen(&argc, argv, width, height, 8, 3, 4);
    if (!screen)
        return nullptr;
    // The screen keeps a bare pointer into this vector, so the vector must outlive the screen and
    // must not reallocate unless the screen is given the new buffer.
    frame->assign(std::size_t(width) * std::size_t(height) * 4, 0);
    screen->frameBuffer = reinterpret_cast<char *>(frame->data());
    screen->screenData = screenData;
    screen->port = 0;
    screen->ipv6port = 0;
    screen->autoPort = FALSE;
    screen->httpPort = 0;
    screen->listenInterface = htonl(INADDR_LOOPBACK);
    screen->cursor = nullptr;
    return screen;
}

void deleteLoopbackRfbScreen(rfbScreenInfoPtr screen)
{
    if (!screen)
        return;
    // Clients are disconnected first, while the screen they refer to still exists.
    rfbShutdownServer(screen, TRUE);
    rfbScreenCleanup(screen);
}
