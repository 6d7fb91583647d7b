#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct _rfbScreenInfo;
struct _rfbClientRec;

// A real RFB server (libvncserver) inside the test process, on 127.0.0.1 with a port chosen by
// the system. It serves a known pattern, optionally demands VNC authentication, records the
// input it receives and, on request, changes its desktop size or cursor shape. libvncserver runs
// on the server's own thread only; requests are handed to that thread and waited for.
class RfbTestServer
{
public:
    struct InputEvent {
        enum Type { Pointer, Key } type;
        int x = 0;
        int y = 0;
        int buttonMask = 0;
        quint32 keySym = 0;
        bool down = false;
    };

    RfbTestServer(int width, int height, const QByteArray &password = QByteArray());
    ~RfbTestServer();

    RfbTestServer(const RfbTestServer &) = delete;
    RfbTestServer &operator=(const RfbTestServer &) = delete;

    bool start();
    std::uint16_t port() const { return listenPort; }

    // The colour the server shows at (x, y) of a desktop; blocks of eight colours.
    static QRgb patternColour(int x, int y);
    static QImage patternImage(int width, int height);

    // Changes the desktop size; the new desktop shows the pattern again.
    bool resize(int width, int height);
    // Paints the pixel without telling any client, so only a full update request sends it.
    bool setPixelSilently(int x, int y, QRgb colour);
    // Paints the rectangle in one colour and sends it to the clients as changed.
    bool fillRect(const QRect &rect, QRgb colour);
    // The desktop as the server shows it now.
    QImage desktop();
    // A cursor of the given mask rows ('x' = part of the cursor), every pixel in colour.
    bool setCursor(const std::vector<QByteArray> &maskRows, QPoint hotSpot, QRgb colour);
    // Closes every client connection.
    bool disconnectClients();

    std::vector<InputEvent> inputEvents() const;
    // Puts bytes (Latin-1 by the protocol) on the clipboard of every connected client.
    bool sendCutText(const QByteArray &text);
    // The cut texts the clients sent, in order.
    std::vector<QByteArray> receivedCutTexts() const;
    // Password answers the server has checked, right or wrong.
    int authenticationAttempts() const { return authAttempts.load(); }

private:
    bool runOnServerThread(std::function<void()> task);
    void run();
    void paintPattern();
    void writePixel(std::uint8_t *target, QRgb colour) const;
    static void onPointer(int buttonMask, int x, int y, _rfbClientRec *client);
    static void onKey(std::int8_t down, std::uint32_t keySym, _rfbClientRec *client);
    static void onCutText(char *text, int length, _rfbClientRec *client);
    static std::int8_t onPasswordCheck(_rfbClientRec *client, const char *response, int length);

    _rfbScreenInfo *screen = nullptr;
    std::vector<std::uint8_t> frame;
    QByteArray password;
    char *passwordList[2] = {nullptr, nullptr};
    int listener = -1;
    std::uint16_t listenPort = 0;

    std::atomic<bool> stopping{false};
    std::atomic<int> authAttempts{0};
    std::thread thread;
    std::mutex taskMutex;
    std::condition_variable taskDone;
    std::deque<std::function<void()>> tasks;
    std::uint64_t tasksQueued = 0;
    std::uint64_t tasksRun = 0;

    mutable std::mutex inputMutex;
    std::vector<InputEvent> input;
    std::vector<QByteArray> cutTexts;
};
