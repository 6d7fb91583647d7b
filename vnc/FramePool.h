#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QRgb>
#include <QSize>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <memory>

namespace vnc {

// The frames a session decodes into and hands out, with their ownership kept here. The pool
// owns the pixels. A frame goes out as a read-only QImage over them, with the id of that
// hand-out, and counts as held until the last copy of that image is gone; a frame nobody holds
// is free and may be written again. Nothing is guessed from the images other threads hold.
//
// One frame at a time is the target, the one the decoder writes. Before each message the
// session makes sure there is one (chooseTarget()). A held frame becomes the target only when
// chooseTarget() is told so, and only the frame handed out last: its receiver then reads its
// pixels only under a lock the writer holds while it writes (see targetIsHeld()).
//
// What changed is kept per frame: a frame's stale region is what changed since it was last the
// target; the target's pending region is what it still has to take from the frame handed out
// last, where the updates written into it do not cover it.
class FramePool
{
public:
    // A still or typing screen needs one frame, moving pictures two, a receiver slow to let go
    // of the frame before a third.
    static constexpr int kFrames = 3;

    struct HandOut {
        QImage image;
        quint64 id = 0;
        // Against the frame handed out before: the whole frame for the first one.
        QRegion changed;
    };

    FramePool() = default;
    FramePool(const FramePool &) = delete;
    FramePool &operator=(const FramePool &) = delete;

    // Lets go of every frame (their holders keep their images) and starts at size with one black
    // frame as the target. False when there is not enough memory; the pool is then empty.
    bool reset(QSize size);
    void clear();

    QSize size() const { return frameSize; }
    bool hasTarget() const { return target >= 0; }
    // There is a frame of the current size that nobody holds.
    bool hasFreeFrame() const { return freeFrame() >= 0; }
    // The frame handed out last could take the next message in place.
    bool canWriteInPlace() const;
    // Makes sure there is a target: a free frame (the last one handed out first, as it is
    // complete), else with inPlace the frame handed out last, else a new frame in the place of
    // the one handed out longest ago (its holders keep that). False when there is not enough
    // memory.
    bool chooseTarget(bool inPlace);
    // The target is a frame that someone holds: it is written under the receiver's lock only.
    bool targetIsHeld() const;
    // The target's pixels, rows of size().width() pixels; nullptr without a target.
    QRgb *targetPixels() const;

    // The decoder has written rect of the target.
    void noteWritten(const QRect &rect);
    // Copies what the target still lacks within area from the frame handed out last.
    void takePending(const QRegion &area);
    // Something was written into the target since the last hand-out.
    bool isDirty() const { return dirty; }
    // Hands the target out, completed from the frame before; the pool has no target after it.
    HandOut handOut();

    // Frames other than the target and the one handed out last.
    bool hasSpareFrames() const;
    // Lets go of them (a holder keeps its image).
    void releaseSpareFrames();

private:
    // Pixels of one frame and how many hand-outs of them are still held.
    struct Pixels {
        explicit Pixels(std::size_t count);
        std::unique_ptr<QRgb[]> data;
        std::atomic<int> holders{0};
    };
    struct Frame {
        std::shared_ptr<Pixels> pixels;
        QRegion stale;
        quint64 handedOut = 0;
    };

    static void releaseHold(void *hold);
    bool isFree(int index) const;
    int freeFrame() const;
    std::shared_ptr<Pixels> allocate() const;

    std::array<Frame, kFrames> frames;
    QSize frameSize;
    int target = -1;
    int lastHandedOut = -1;
    quint64 handOuts = 0;
    QRegion pending;
    QRegion changedSinceHandOut;
    bool dirty = false;
};

} // namespace vnc
