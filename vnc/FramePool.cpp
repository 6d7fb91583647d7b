#include "vnc/FramePool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vnc {

namespace {

// Past this many rectangles a region costs more to keep exact than the pixels its bounding box
// adds; a server refreshing in many small pieces would otherwise make every union slow.
constexpr int kMaxChangedRects = 256;

void addChange(QRegion &region, const QRect &rect)
{
    region += rect;
    if (region.rectCount() > kMaxChangedRects)
        region = region.boundingRect();
}

} // namespace

FramePool::Pixels::Pixels(std::size_t count) : data(new (std::nothrow) QRgb[count]) {}

bool FramePool::reset(QSize size)
{
    clear();
    if (size.isEmpty())
        return false;
    frameSize = size;
    std::shared_ptr<Pixels> first = allocate();
    if (!first) {
        frameSize = QSize();
        return false;
    }
    std::fill_n(first->data.get(), std::size_t(size.width()) * std::size_t(size.height()),
                qRgb(0, 0, 0));
    frames[0].pixels = std::move(first);
    target = 0;
    changedSinceHandOut = QRegion(0, 0, size.width(), size.height());
    return true;
}

void FramePool::clear()
{
    frames = {};
    frameSize = QSize();
    target = -1;
    lastHandedOut = -1;
    pending = QRegion();
    changedSinceHandOut = QRegion();
    dirty = false;
}

std::shared_ptr<FramePool::Pixels> FramePool::allocate() const
{
    const std::size_t count = std::size_t(frameSize.width()) * std::size_t(frameSize.height());
    std::shared_ptr<Pixels> pixels = std::make_shared<Pixels>(count);
    return pixels->data ? pixels : nullptr;
}

// The holds of the last hand-out end on whichever thread drops the last copy of its image; the
// acquire in isFree() pairs with the release here, so the holder's reads come before any write.
void FramePool::releaseHold(void *hold)
{
    auto *pixels = static_cast<std::shared_ptr<Pixels> *>(hold);
    (*pixels)->holders.fetch_sub(1, std::memory_order_release);
    delete pixels;
}

bool FramePool::isFree(int index) const
{
    const Frame &frame = frames[index];
    return frame.pixels && frame.pixels->holders.load(std::memory_order_acquire) == 0;
}

int FramePool::freeFrame() const
{
    if (lastHandedOut >= 0 && isFree(lastHandedOut))
        return lastHandedOut;
    for (int i = 0; i < kFrames; ++i) {
        if (i != lastHandedOut && isFree(i))
            return i;
    }
    return -1;
}

bool FramePool::canWriteInPlace() const
{
    return lastHandedOut >= 0 && frames[lastHandedOut].pixels;
}

bool FramePool::chooseTarget(bool inPlace)
{
    if (target >= 0 || frameSize.isEmpty())
        return true;
    int chosen = freeFrame();
    if (chosen < 0 && inPlace && canWriteInPlace())
        chosen = lastHandedOut;
    if (chosen < 0) {
        // A new frame, in the place of the one handed out longest ago (its holders keep it).
        for (int i = 0; i < kFrames; ++i) {
            if (i == lastHandedOut)
                continue;
            if (chosen < 0 || !frames[i].pixels ||
                (frames[chosen].pixels && frames[i].handedOut < frames[chosen].handedOut))
                chosen = i;
        }
        Frame &frame = frames[chosen];
        frame.pixels.reset();
        frame.pixels = allocate();
        if (!frame.pixels)
            return false;
        frame.stale = QRegion(0, 0, frameSize.width(), frameSize.height());
    }
    target = chosen;
    pending = frames[chosen].stale;
    frames[chosen].stale = QRegion();
    return true;
}

bool FramePool::targetIsHeld() const
{
    return target >= 0 && !isFree(target);
}

QRgb *FramePool::targetPixels() const
{
    return target >= 0 ? frames[target].pixels->data.get() : nullptr;
}

void FramePool::noteWritten(const QRect &rect)
{
    const QRect changed = rect & QRect(QPoint(0, 0), frameSize);
    if (changed.isEmpty() || target < 0)
        return;
    // What the target has now, it need not take from the frame before.
    pending -= changed;
    for (int i = 0; i < kFrames; ++i) {
        if (i != target && frames[i].pixels)
            addChange(frames[i].stale, changed);
    }
    addChange(changedSinceHandOut, changed);
    dirty = true;
}

void FramePool::takePending(const QRegion &area)
{
    if (target < 0 || pending.isEmpty())
        return;
    const QRegion taken = pending & area;
    if (taken.isEmpty())
        return;
    pending -= taken;
    if (lastHandedOut < 0 || lastHandedOut == target || !frames[lastHandedOut].pixels)
        return;
    const QRgb *source = frames[lastHandedOut].pixels->data.get();
    QRgb *destination = frames[target].pixels->data.get();
    const std::size_t width = std::size_t(frameSize.width());
    for (const QRect &rect : taken) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const std::size_t offset = std::size_t(y) * width + std::size_t(rect.left());
            std::memcpy(destination + offset, source + offset, std::size_t(rect.width()) * 4);
        }
    }
}

FramePool::HandOut FramePool::handOut()
{
    HandOut out;
    if (target < 0)
        return out;
    takePending(QRegion(0, 0, frameSize.width(), frameSize.height()));
    Frame &frame = frames[target];
    frame.handedOut = ++handOuts;
    frame.pixels->holders.fetch_add(1, std::memory_order_relaxed);
    // Read-only for its holders: a write through the image would copy it first.
    out.image = QImage(reinterpret_cast<const uchar *>(frame.pixels->data.get()), frameSize.width(),
                       frameSize.height(), frameSize.width() * 4, QImage::Format_RGB32, releaseHold,
                       new std::shared_ptr<Pixels>(frame.pixels));
    out.id = frame.handedOut;
    out.changed = changedSinceHandOut;
    changedSinceHandOut = QRegion();
    lastHandedOut = target;
    target = -1;
    dirty = false;
    return out;
}

bool FramePool::hasSpareFrames() const
{
    for (int i = 0; i < kFrames; ++i) {
        if (i != target && i != lastHandedOut && frames[i].pixels)
            return true;
    }
    return false;
}

void FramePool::releaseSpareFrames()
{
    for (int i = 0; i < kFrames; ++i) {
        if (i != target && i != lastHandedOut)
            frames[i] = Frame();
    }
}

} // namespace vnc
