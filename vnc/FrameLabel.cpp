#include "vnc/FrameLabel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <mutex>

namespace {

// How soon a part that could not be drawn from a frame being written is tried again. The worker
// writes into the frame shown only while the screen does not move, one message at a time.
constexpr int kUnpaintedRetryMs = 10;

} // namespace

FrameLabel::FrameLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    unpaintedRetry.setSingleShot(true);
    unpaintedRetry.setInterval(kUnpaintedRetryMs);
    connect(&unpaintedRetry, &QTimer::timeout, this, [this] {
        update(unpainted);
        unpainted = QRegion();
    });
}

void FrameLabel::setFrameLock(std::shared_ptr<QMutex> lock)
{
    frameLock = std::move(lock);
}

bool FrameLabel::showFrame(const QImage &newFrame, const QRegion &changed, QSize size)
{
    if (newFrame.isNull() || size.isEmpty())
        return true;
    const bool whole = shown.isNull() || newFrame.size() != frame.size() || size != shown.size();
    const QRegion frameRect(newFrame.rect());
    const QRegion frameChanged = whole ? frameRect : changed & frameRect;
    if (!text().isEmpty())
        setText(QString());
    frame = newFrame;

    if (size == frame.size()) {
        // 100 %: the frame's own pixels are shown, nothing is copied.
        scaledPicture = QImage();
        scaler = vnc::SmoothScaler();
        shown = frame;
        repaintPicture(whole ? QRegion(shown.rect()) : frameChanged);
        return true;
    }

    std::unique_lock<QMutex> reading;
    if (frameLock) {
        reading = std::unique_lock<QMutex>(*frameLock, std::try_to_lock);
        if (!reading.owns_lock())
            return false;
    }

    if (whole || scaler.sourceSize() != frame.size() || scaler.targetSize() != size) {
        scaler = vnc::SmoothScaler(frame.size(), size);
        shown = QImage();
        scaledPicture = QImage(size, QImage::Format_RGB32);
        if (scaledPicture.isNull())
            return true;
    }
    const QImage source = frame.format() == QImage::Format_RGB32
                              ? frame
                              : frame.convertToFormat(QImage::Format_RGB32);
    const QRegion targetChanged =
        whole ? QRegion(scaledPicture.rect()) : scaler.targetRegionFor(frameChanged);
    // Only this label holds the scaled picture while it is written: no copy is made.
    shown = QImage();
    for (const QRect &rect : targetChanged)
        scaler.scale(source, scaledPicture, rect);
    shown = scaledPicture;
    repaintPicture(targetChanged);
    return true;
}

void FrameLabel::adoptFrame(const QImage &newer)
{
    if (frame.isNull() || newer.size() != frame.size())
        return;
    frame = newer;
    // At 100 % the frame is the picture. A part drawn from it before the next showFrame() shows
    // newer pixels, which that call draws anyway.
    if (scaledPicture.isNull() && !shown.isNull())
        shown = frame;
}

void FrameLabel::clearFrame()
{
    frame = QImage();
    scaledPicture = QImage();
    shown = QImage();
    scaler = vnc::SmoothScaler();
    unpainted = QRegion();
    unpaintedRetry.stop();
    update();
}

QImage FrameLabel::picture() const
{
    // The scaled picture is the label's own; at 100 % the frame may be written meanwhile.
    if (!frameLock || !scaledPicture.isNull())
        return shown;
    const std::lock_guard<QMutex> reading(*frameLock);
    return shown.copy();
}

QRect FrameLabel::pictureRect() const
{
    if (shown.isNull())
        return QRect();
    return QStyle::alignedRect(layoutDirection(), alignment(), shown.size(), contentsRect());
}

void FrameLabel::repaintPicture(const QRegion &pictureRegion)
{
    const QRect placed = pictureRect();
    const QRegion area = pictureRegion.translated(placed.topLeft()) & placed;
    // At 100 % the picture is the frame itself, which its writer may write again at any time:
    // drawn now, the window gets the picture this call is for rather than a later one.
    if (frameLock && scaledPicture.isNull())
        repaint(area);
    else
        update(area);
}

void FrameLabel::paintEvent(QPaintEvent *event)
{
    if (shown.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRect placed = pictureRect();
    // The border and background only where the picture does not cover.
    if (!QRegion(placed).contains(event->region().boundingRect()))
        QLabel::paintEvent(event);
    const QRegion picturePart = event->region() & placed;
    // At 100 % the picture is the frame itself. While it is being written, this part keeps what
    // it showed and is drawn a moment later.
    std::unique_lock<QMutex> reading;
    if (frameLock && scaledPicture.isNull()) {
        reading = std::unique_lock<QMutex>(*frameLock, std::try_to_lock);
        if (!reading.owns_lock()) {
            unpainted += picturePart;
            unpaintedRetry.start();
            return;
        }
    }
    QPainter painter(this);
    for (const QRect &rect : picturePart)
        painter.drawImage(rect.topLeft(), shown, rect.translated(-placed.topLeft()));
}
