// Rendering and input of VncSessionWidget: frames, fit and zoom, cursors, mouse and keyboard.
#include "vnc/VncSessionWidget.h"

#include "vnc/FrameLabel.h"
#include "vnc/FrameThrottle.h"
#include "vnc/KeySymMapping.h"
#include "vnc/PointerMapping.h"
#include "vnc/VncClientWorker.h"
#include "vnc/VncInputForwarder.h"

#include <QCursor>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace {

const double kZoomStep = 0.1;
const double kZoomMin = 0.2;
const double kZoomMax = 4.0;

// A black disc of radius 2 with a white rim, hot spot in the middle.
QCursor buildDotCursor()
{
    QImage image(7, 7, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const int d = (x - 3) * (x - 3) + (y - 3) * (y - 3);
            if (d <= 9)
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
            if (d <= 4)
                image.setPixel(x, y, qRgba(0, 0, 0, 255));
        }
    }
    return QCursor(QPixmap::fromImage(image), 3, 3);
}

QPoint eventPosition(const QMouseEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return event->position().toPoint();
#else
    return event->localPos().toPoint();
#endif
}

} // namespace

void VncSessionWidget::onFrameReady(const QImage &frame, const QRegion &changed, quint64 frameId)
{
    // Late frames of a connection that has been ended here.
    if (!session->isActive())
        return;
    // What changed since the picture on screen, over all frames that arrive before the render.
    if (frame.size() != lastFrame.size())
        changedSinceRender = QRegion(frame.rect());
    else
        changedSinceRender += changed;
    lastFrame = frame;
    if (remoteFollowsWindow) {
        if (frame.size() == askedDesktopSize)
            desktopAnswerTimer->stop();
        // The first picture, or one of a size the server chose itself.
        else if (!desktopSizeTimer->isActive())
            scheduleDesktopSize();
    }
    // The label lets go of the frame before at once rather than at the render: the worker can
    // then decode the next update into it instead of into another frame. A hidden tab keeps the
    // picture it showed (the worker may then use a third frame).
    if (isVisible())
        displayLabel->adoptFrame(frame);
    unseenFrameId = frameId;
    frameThrottle->frameArrived();
}

void VncSessionWidget::onRemoteCursorChanged(const QImage &cursor, int hotX, int hotY)
{
    if (!session->isActive())
        return;
    if (cursor.isNull())
        displayLabel->unsetCursor();
    else
        displayLabel->setCursor(QCursor(QPixmap::fromImage(cursor), hotX, hotY));
}

void VncSessionWidget::showDotCursor()
{
    displayLabel->setCursor(buildDotCursor());
}

void VncSessionWidget::updateRenderedFrame()
{
    if (lastFrame.isNull())
        return;
    if (remoteFollowsWindow)
        zoomLabel->setText(QStringLiteral("100%"));
    else
        zoomLabel->setText(fitToWindow ? QStringLiteral("Fit")
                                       : QStringLiteral("%1%").arg(int(100 * zoomFactor)));
    // A hidden tab only keeps the newest frame; nobody would see the work.
    if (!isVisible()) {
        renderWhenShown = true;
        takeNextFrame();
        return;
    }
    renderWhenShown = false;

    // The label's border is drawn over its edge: room for it comes on top of the picture.
    const QSize margins = displayFrameMargins();
    QSize target;
    // The remote takes the window's size: scaling would only blur the picture meanwhile.
    if (remoteFollowsWindow)
        target = lastFrame.size();
    else if (fitToWindow)
        target =
            lastFrame.size().scaled(scrollArea->viewport()->size() - margins, Qt::KeepAspectRatio);
    else
        target = QSize(int(zoomFactor * lastFrame.width()), int(zoomFactor * lastFrame.height()));
    target = target.expandedTo(QSize(1, 1));

    // A frame is shown once for a size; a render of the same frame again (resizes, zoom buttons
    // that change nothing) keeps the picture. Otherwise only what changed is drawn again.
    displayLabel->resize(target + margins);
    // The worker decodes small updates into the frame shown, so a new picture may come in the
    // same frame. While it writes one, the scaled picture is made a moment later.
    if (lastFrame.cacheKey() != renderedFrameKey || target != renderedSize ||
        !changedSinceRender.isEmpty()) {
        if (!displayLabel->showFrame(lastFrame, changedSinceRender, target)) {
            frameThrottle->frameArrived();
            return;
        }
        renderedFrameKey = lastFrame.cacheKey();
        changedSinceRender = QRegion();
    }
    renderedSize = target;
    // A picture that covers the whole inside hides any background: neither the label nor the
    // view behind it need to paint one on every frame.
    displayLabel->setAttribute(Qt::WA_OpaquePaintEvent,
                               displayLabel->contentsRect().size() == target);
    takeNextFrame();
}

// The worker holds newer updates back while a frame waits for its render, so none is replaced
// unseen; once it is on screen (or kept for a hidden tab) the next one may come.
void VncSessionWidget::takeNextFrame()
{
    if (unseenFrameId == 0)
        return;
    const quint64 shown = std::exchange(unseenFrameId, 0);
    session->frameShown(shown);
}

void VncSessionWidget::forgetRenderedPicture()
{
    displayLabel->clearFrame();
    changedSinceRender = QRegion();
    renderedFrameKey = 0;
    renderWhenShown = false;
    unseenFrameId = 0;
    displayLabel->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void VncSessionWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (renderWhenShown)
        updateRenderedFrame();
}

QSize VncSessionWidget::displayFrameMargins() const
{
    return displayLabel->size() - displayLabel->contentsRect().size();
}

// Where the picture is shown: the label is never smaller than its minimum size, and centres a
// smaller picture inside.
QRect VncSessionWidget::pictureRect() const
{
    if (!renderedSize.isValid())
        return QRect();
    return QStyle::alignedRect(displayLabel->layoutDirection(), displayLabel->alignment(),
                               renderedSize, displayLabel->contentsRect());
}

void VncSessionWidget::toggleFitToWindow(bool enabled)
{
    fitToWindow = enabled;
    zoomOutButton->setEnabled(!enabled);
    zoomResetButton->setEnabled(!enabled);
    zoomInButton->setEnabled(!enabled);
    updateRenderedFrame();
}

void VncSessionWidget::zoomIn()
{
    if (fitToWindow)
        return;
    zoomFactor = std::min(kZoomMax, zoomFactor + kZoomStep);
    updateRenderedFrame();
}

void VncSessionWidget::zoomOut()
{
    if (fitToWindow)
        return;
    zoomFactor = std::max(kZoomMin, zoomFactor - kZoomStep);
    updateRenderedFrame();
}

void VncSessionWidget::zoomReset()
{
    zoomFactor = 1.0;
    if (fitButton->isChecked())
        fitButton->setChecked(false); // toggles fit mode off and renders
    else
        updateRenderedFrame();
}

void VncSessionWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (fitToWindow)
        updateRenderedFrame();
    scheduleDesktopSize();
}

void VncSessionWidget::scheduleDesktopSize()
{
    if (remoteFollowsWindow && isConnected())
        desktopSizeTimer->start();
}

// The display area without the label's border, in device-independent pixels.
QSize VncSessionWidget::wantedDesktopSize() const
{
    return (scrollArea->viewport()->size() - displayFrameMargins()).expandedTo(QSize(1, 1));
}

void VncSessionWidget::sendDesktopSize()
{
    if (!remoteFollowsWindow || !isConnected() || lastFrame.isNull() || viewOnlyActive)
        return;
    // A size asked for once is not asked for again: a server that answers with another one
    // has refused it (see onDesktopResizeRefused()).
    const QSize wanted = wantedDesktopSize();
    if (wanted == askedDesktopSize)
        return;
    askedDesktopSize = wanted;
    session->requestDesktopSize(wanted);
    if (wanted != lastFrame.size())
        desktopAnswerTimer->start();
}

void VncSessionWidget::onDesktopSizeUnanswered()
{
    if (!remoteFollowsWindow || lastFrame.size() == askedDesktopSize)
        return;
    const QString reason =
        QStringLiteral("The server did not resize its desktop to %1x%2; the picture is scaled.")
            .arg(askedDesktopSize.width())
            .arg(askedDesktopSize.height());
    log(reason);
    onDesktopResizeRefused(reason);
}

void VncSessionWidget::onDesktopResizeRefused(const QString &reason)
{
    if (!remoteFollowsWindow)
        return;
    // Scaled as without the setting.
    remoteFollowsWindow = false;
    desktopSizeTimer->stop();
    desktopAnswerTimer->stop();
    setStatusLine(reason);
    updateRenderedFrame();
}

void VncSessionWidget::requestRefresh()
{
    session->requestRefresh();
}

void VncSessionWidget::toggleViewOnly(bool enabled)
{
    // Keys held now would stay down on the server: no release follows while input is off.
    if (enabled)
        inputForwarder->releaseHeldKeys();
    viewOnlyActive = enabled;
    session->setViewOnly(enabled);
    ctrlAltDelButton->setEnabled(session->isActive() && !viewOnlyActive);
}

void VncSessionWidget::sendCtrlAltDel()
{
    VncClientWorker *worker = session->clientWorker();
    if (!worker || viewOnlyActive)
        return;
    worker->sendKeyEvent(vnc::kKeySymControlL, true);
    worker->sendKeyEvent(vnc::kKeySymAltL, true);
    worker->sendKeyEvent(vnc::kKeySymDelete, true);
    worker->sendKeyEvent(vnc::kKeySymDelete, false);
    worker->sendKeyEvent(vnc::kKeySymAltL, false);
    worker->sendKeyEvent(vnc::kKeySymControlL, false);
}

bool VncSessionWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scrollArea && event->type() == QEvent::Resize)
        placeSilenceBanner();
    // Full screen: the viewport lives in another window, whose size the picture fits.
    if (watched == scrollArea->viewport()) {
        if (event->type() == QEvent::Resize) {
            if (fitToWindow)
                updateRenderedFrame();
            scheduleDesktopSize();
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != displayLabel)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn)
        onDisplayFocusIn();
    // The keys still held go up on the server when the keyboard goes elsewhere (another
    // widget, another window, Alt+Tab).
    if (event->type() == QEvent::FocusOut)
        inputForwarder->releaseHeldKeys();
    if (!session->isActive() || !session->clientWorker() || viewOnlyActive)
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        forwardPointerEvent(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint at = wheel->position().toPoint();
        return inputForwarder->wheelEvent(wheel, mapToRemote(at),
                                          buttonMaskFromMouseButtons(wheel->buttons()));
    }
    case QEvent::ShortcutOverride:
        return inputForwarder->shortcutOverride(static_cast<QKeyEvent *>(event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (forwardKeyEvent(static_cast<QKeyEvent *>(event)))
            return true;
        break;
    case QEvent::InputMethod:
        return inputForwarder->inputMethodEvent(static_cast<QInputMethodEvent *>(event));
    case QEvent::ToolTip:
        // Once each time the display takes the keyboard; a tip over the picture all day long
        // would be in the way.
        if (displayToolTipShown)
            return true;
        displayToolTipShown = true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void VncSessionWidget::forwardPointerEvent(QMouseEvent *event)
{
    // Qt delivers the second press of a double click as a double-click event: it is a press
    // for the remote, or the remote sees one press and two releases.
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseMove)
        displayLabel->setFocus(Qt::MouseFocusReason);
    const QPoint remote = mapToRemote(eventPosition(event));
    session->clientWorker()->sendPointerEvent(remote.x(), remote.y(),
                                              buttonMaskFromMouseButtons(event->buttons()));
}

// True when the event went to the remote: then it goes nowhere else, so that arrows do not also
// scroll the view and Tab does not move the focus away.
bool VncSessionWidget::forwardKeyEvent(QKeyEvent *event)
{
    return inputForwarder->keyEvent(event);
}

int VncSessionWidget::buttonMaskFromMouseButtons(Qt::MouseButtons buttons) const
{
    return vnc::buttonMaskFromMouseButtons(buttons);
}

QPoint VncSessionWidget::mapToRemote(const QPoint &point) const
{
    if (lastFrame.isNull() || renderedSize.isEmpty())
        return QPoint(0, 0);
    return vnc::mapToRemote(point, pictureRect(), lastFrame.size());
}

quint32 VncSessionWidget::keySymFromQtKey(int key, const QString &text) const
{
    return vnc::keySymFromQtKey(key, text);
}
