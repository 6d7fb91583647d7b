/*
 * Runs a libvncserver screen on one thread and lets a test drive it from another. The thread
 * started by start() loops over queued tasks, new connections and libvncserver's own events.
 * Methods that touch the screen or the frame after that go through runOnServerThread, which queues
 * a closure and waits for it, so the pixels need no lock. Input callbacks run on the server thread
 * and append to lists under inputMutex, from which the test takes copies.
 */
#include "RfbTestServer.h"

#include "LoopbackRfbScreen.h"
#include "LoopbackSockets.h"

#include <rfb/rfb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

using namespace testnet;

namespace {

const QRgb kPatternColours[] = {
    qRgb(0, 0, 0),     qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(0, 0, 255),
    qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255), qRgb(255, 255, 255),
};

} // namespace

// If the size is refused, screen stays null and start() returns false. The screen gets this as its
// screenData, which is how the static callbacks find their object.
RfbTestServer::RfbTestServer(int width, int height, const QByteArray &password) : password(password)
{
    screen = newLoopbackRfbScreen("rfbtestserver", width, height, &frame, this);
    if (!screen)
        return;
    screen->ptrAddEvent = onPointer;
    screen->kbdAddEvent = onKey;
    screen->setXCutText = onCutText;
    if (!this->password.isEmpty()) {
        // libvncserver reads a list of C strings ended by a null pointer, hence the two-element
        // array. It keeps the pointers, so both the array and the password are members.
        passwordList[0] = this->password.data();
        screen->authPasswdData = passwordList;
        screen->passwordCheck = onPasswordCheck;
    }
    paintPattern();
}

// The thread must end before the screen is freed because run() uses it until its last round. The
// frame, being a member, is released after this body.
RfbTestServer::~RfbTestServer()
{
    stopping.store(true);
    if (thread.joinable())
        thread.join();
    deleteLoopbackRfbScreen(screen);
    closeSocket(listener);
}

std::int8_t RfbTestServer::onPasswordCheck(_rfbClientRec *client, const char *response, int length)
{
    auto *self = static_cast<RfbTestServer *>(client->screen->screenData);
    // Counted before the check, so wrong answers count as well.
    self->authAttempts.fetch_add(1);
    return rfbCheckPasswordByList(client, response, length);
}

bool RfbTestServer::start()
{
    if (!screen)
        return false;
    listener = listenOnLoopback(8, &listenPort);
    if (listener < 0)
        return false;
    // The screen's own ports are 0, so this opens no listener; clients come in through run().
    rfbInitServer(screen);
    thread = std::thread([this] { run(); });
    return true;
}

void RfbTestServer::run()
{
    while (!stopping.load()) {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(taskMutex);
                if (tasks.empty())
                    break;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // The task runs without the lock, so other threads can queue more work meanwhile.
            task();
            {
                std::lock_guard<std::mutex> lock(taskMutex);
                // Counted only after the task has returned, since waiting callers take this number
                // as proof of completion.
                ++tasksRun;
            }
            taskDone.notify_all();
        }
        const int socket = acceptWithin(listener, 0);
        if (socket >= 0)
            rfbNewClient(screen, socket);
        // The time is in microseconds: waiting at most 5 ms for events keeps new tasks,
        // connections and the stop flag from being left long.
        rfbProcessEvents(screen, 5000);
    }
}

// Tasks run in the order queued, so ticket 5 is done once tasksRun reaches 5. Returns false if
// that takes more than 3 seconds, but the task stays queued and may still run. Calling it from
// within a task would block the very thread it waits for.
bool RfbTestServer::runOnServerThread(std::function<void()> task)
{
    std::unique_lock<std::mutex> lock(taskMutex);
    tasks.push_back(std::move(task));
    const std::uint64_t ticket = ++tasksQueued;
    return taskDone.wait_for(lock, std::chrono::seconds(3), [&] { return tasksRun >= ticket; });
}

QRgb RfbTestServer::patternColour(int x, int y)
{
    // Each step of 8 pixels right moves one colour on, each step down three. At (17, 9) the index
    // is 2 + 1 * 3 = 5, cyan.
    return kPatternColours[(x / 8 + (y / 8) * 3) % 8];
}

QImage RfbTestServer::patternImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, patternColour(x, y));
    return image;
}

void RfbTestServer::writePixel(std::uint8_t *target, QRgb colour) const
{
    const rfbPixelFormat &format = screen->serverFormat;
    const auto scaled = [](int component, int maximum) {
        return quint32(component * maximum / 255);
    };
    const quint32 value = scaled(qRed(colour), format.redMax) << format.redShift |
                          scaled(qGreen(colour), format.greenMax) << format.greenShift |
                          scaled(qBlue(colour), format.blueMax) << format.blueShift;
    // Stores the lowest byte first, the order in which desktop() puts the value together again.
    for (int k = 0; k < 4; ++k)
        target[k] = std::uint8_t(value >> (8 * k));
}

void RfbTestServer::paintPattern()
{
    for (int y = 0; y < screen->height; ++y)
        for (int x = 0; x < screen->width; ++x)
            writePixel(frame.data() + (std::size_t(y) * screen->width + x) * 4,
                       patternColour(x, y));
}

bool RfbTestServer::resize(int width, int height)
{
    return runOnServerThread([this, width, height] {
        std::vector<std::uint8_t> resized(std::size_t(width) * std::size_t(height) * 4, 0);
        // The screen takes its new size here, and paintPattern() relies on it. The swap then moves
        // the new buffer into frame without changing its address, and the old pixels are freed
        // only when the task ends.
        rfbNewFramebuffer(screen, reinterpret_cast<char *>(resized.data()), width, height, 8, 3, 4);
        frame.swap(resized);
        paintPattern();
        rfbMarkRectAsModified(screen, 0, 0, width, height);
    });
}

bool RfbTestServer::setPixelSilently(int x, int y, QRgb colour)
{
    return runOnServerThread([this, x, y, colour] {
        writePixel(frame.data() + (std::size_t(y) * screen->width + x) * 4, colour);
    });
}

bool RfbTestServer::fillRect(const QRect &rect, QRgb colour)
{
    return runOnServerThread([this, rect, colour] {
        // Clipping keeps the writes inside the frame.
        const QRect area = rect & QRect(0, 0, screen->width, screen->height);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                writePixel(frame.data() + (std::size_t(y) * screen->width + x) * 4, colour);
        // QRect's right() and bottom() are the last pixels inside, while libvncserver expects the
        // first ones outside: x 10 with width 5 gives right() 14, passed as 15.
        rfbMarkRectAsModified(screen, area.left(), area.top(), area.right() + 1, area.bottom() + 1);
    });
}

QImage RfbTestServer::desktop()
{
    QImage image;
    runOnServerThread([this, &image] {
        image = QImage(screen->width, screen->height, QImage::Format_RGB32);
        const rfbPixelFormat &format = screen->serverFormat;
        const auto component = [](quint32 value, int shift, int maximum) {
            // Undoes the scaling of writePixel, bringing a component back to 0 to 255.
            return int(((value >> shift) & quint32(maximum)) * 255 / quint32(maximum));
        };
        for (int y = 0; y < screen->height; ++y) {
            for (int x = 0; x < screen->width; ++x) {
                const std::uint8_t *pixel = frame.data() + (std::size_t(y) * screen->width + x) * 4;
                const quint32 value = quint32(pixel[0]) | quint32(pixel[1]) << 8 |
                                      quint32(pixel[2]) << 16 | quint32(pixel[3]) << 24;
                image.setPixel(x, y,
                               qRgb(component(value, format.redShift, format.redMax),
                                    component(value, format.greenShift, format.greenMax),
                                    component(value, format.blueShift, format.blueMax)));
            }
        }
    });
    return image;
}

bool RfbTestServer::setCursor(const std::vector<QByteArray> &maskRows, QPoint hotSpot, QRgb colour)
{
    return runOnServerThread([this, maskRows, hotSpot, colour] {
        const int height = int(maskRows.size());
        // The width comes from the first row and the rows are joined without separators, so they
        // must all be equally long.
        const int width = maskRows.empty() ? 0 : int(maskRows.front().size());
        // libvncserver counts every character but a blank as set.
        QByteArray mask;
        for (const QByteArray &row : maskRows)
            for (char c : row)
                mask += c == 'x' ? 'x' : ' ';
        QByteArray source = mask;
        rfbCursorPtr cursor = rfbMakeXCursor(width, height, source.data(), mask.data());
        cursor->xhot = std::uint16_t(hotSpot.x());
        cursor->yhot = std::uint16_t(hotSpot.y());
        // Allocated with calloc because libvncserver releases it with free() once
        // cleanupRichSource is set.
        cursor->richSource =
            static_cast<unsigned char *>(std::calloc(std::size_t(width) * height, 4));
        cursor->cleanupRichSource = TRUE;
        for (int i = 0; i < width * height; ++i)
            writePixel(cursor->richSource + std::size_t(i) * 4, colour);
        rfbSetCursor(screen, cursor);
    });
}

bool RfbTestServer::disconnectClients()
{
    return runOnServerThread([this] {
        rfbClientIteratorPtr clients = rfbGetClientIterator(screen);
        while (rfbClientPtr client = rfbClientIteratorNext(clients))
            rfbCloseClient(client);
        rfbReleaseClientIterator(clients);
    });
}

std::vector<RfbTestServer::InputEvent> RfbTestServer::inputEvents() const
{
    std::lock_guard<std::mutex> lock(inputMutex);
    return input;
}

bool RfbTestServer::sendCutText(const QByteArray &text)
{
    return runOnServerThread([this, text] {
        // The captured text is const in here, but the call wants a writable pointer.
        QByteArray copy = text;
        rfbSendServerCutText(screen, copy.data(), int(copy.size()));
    });
}

std::vector<QByteArray> RfbTestServer::receivedCutTexts() const
{
    std::lock_guard<std::mutex> lock(inputMutex);
    return cutTexts;
}

void RfbTestServer::onCutText(char *text, int length, rfbClientPtr client)
{
    auto *self = static_cast<RfbTestServer *>(client->screen->screenData);
    std::lock_guard<std::mutex> lock(self->inputMutex);
    // Copies length bytes, because the buffer belongs to libvncserver.
    self->cutTexts.emplace_back(text, length);
}

void RfbTestServer::onPointer(int buttonMask, int x, int y, rfbClientPtr client)
{
    auto *self = static_cast<RfbTestServer *>(client->screen->screenData);
    std::lock_guard<std::mutex> lock(self->inputMutex);
    InputEvent event{InputEvent::Pointer};
    event.x = x;
    event.y = y;
    event.buttonMask = buttonMask;
    self->input.push_back(event);
}

void RfbTestServer::onKey(rfbBool down, rfbKeySym keySym, rfbClientPtr client)
{
    auto *self = static_cast<RfbTestServer *>(client->screen->screenData);
    std::lock_guard<std::mutex> lock(self->inputMutex);
    InputEvent event{InputEvent::Key};
    event.keySym = keySym;
    event.down = down != 0;
    self->input.push_back(event);
}
