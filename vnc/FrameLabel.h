#pragma once

#include "vnc/SmoothScaler.h"

#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QRegion>
#include <QSize>
#include <QTimer>

#include <memory>

// The label that shows the remote screen: a text while there is no picture, else the newest
// frame at the size asked for. A new frame repaints only what changed: the changed rectangles at
// 100 %, their smoothly scaled image (with the margin the filter reaches) at any other size.
class FrameLabel : public QLabel
{
    Q_OBJECT

public:
    explicit FrameLabel(const QString &text, QWidget *parent = nullptr);

    // The lock under which whoever writes the frames may write the one shown (see
    // VncClientWorker::setFrameLock()); the label then reads their pixels only while it holds it.
    void setFrameLock(std::shared_ptr<QMutex> lock);
    // Shows frame at size; changed is what differs from the frame shown before, in the frame's
    // coordinates. A new size, a frame of another size or a first frame is shown in full. False
    // when the frame was being written and the picture is as before: call again later.
    bool showFrame(const QImage &frame, const QRegion &changed, QSize size);
    // Takes a newer frame of the size of the one shown, to draw from from now on; what it
    // changes is drawn by the next showFrame(). The frame before is let go of at once, so that
    // whoever wrote it may write it again.
    void adoptFrame(const QImage &newer);
    // Back to the label's text; the next frame is shown in full.
    void clearFrame();

    bool hasFrame() const { return !shown.isNull(); }
    // What is shown, at the size shown (a copy, which nobody writes to).
    QImage picture() const;
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void repaintPicture(const QRegion &pictureRegion);

    // The frame as it came (also what is shown at 100 %) and, when scaled, the scaled picture.
    QImage frame;
    QImage scaledPicture;
    QImage shown;
    vnc::SmoothScaler scaler;
    std::shared_ptr<QMutex> frameLock;
    // Parts of the picture not drawn because the frame was being written at the time.
    QRegion unpainted;
    QTimer unpaintedRetry;
};
