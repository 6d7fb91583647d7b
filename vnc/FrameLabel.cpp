#include "vnc/FrameLabel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

FrameLabel::FrameLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void FrameLabel::showFrame(const QImage &newFrame, const QRegion &changed, QSize size)
{
    if (newFrame.isNull() || size.isEmpty())
        return;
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
        return;
    }

    if (whole || scaler.sourceSize() != frame.size() || scaler.targetSize() != size) {
        scaler = vnc::SmoothScaler(frame.size(), size);
        shown = QImage();
        scaledPicture = QImage(size, QImage::Format_RGB32);
        if (scaledPicture.isNull())
            return;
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
    update();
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
    update(pictureRegion.translated(placed.topLeft()) & placed);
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
    QPainter painter(this);
    for (const QRect &rect : event->region() & placed)
        painter.drawImage(rect.topLeft(), shown, rect.translated(-placed.topLeft()));
}
