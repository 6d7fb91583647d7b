// Keyboard ownership, clipboard sharing and full screen of VncSessionWidget.
#include "vnc/VncSessionWidget.h"

#include "vnc/FrameLabel.h"
#include "vnc/HostKey.h"
#include "vnc/VncClientWorker.h"
#include "vnc/VncClipboardBridge.h"
#include "vnc/VncFullScreenWindow.h"
#include "vnc/VncInputForwarder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString keyboardTakenMessage()
{
    return QStringLiteral("Keys go to the remote computer. Tap %1 to give the keyboard back.")
        .arg(HostKey::name());
}

} // namespace

void VncSessionWidget::setUpInput()
{
    inputForwarder = new VncInputForwarder(this);
    clipboardBridge = new VncClipboardBridge(this);
    connect(inputForwarder, &VncInputForwarder::hostKeyTapped, this,
            &VncSessionWidget::releaseKeyboard);

    // Dead keys and input methods deliver composed text as input method events.
    displayLabel->setAttribute(Qt::WA_InputMethodEnabled);
    displayLabel->setToolTip(
        QStringLiteral("While this screen has the keyboard, every key goes to the remote "
                       "computer, shortcuts included. Tap %1 to give the keyboard back.")
            .arg(HostKey::name()));

    // Toolbar buttons are for the mouse: a key meant for the remote must never press one.
    QAbstractButton *const toolbar[] = {
        connectButton,   disconnectButton,     externalViewerButton, fitButton,
        zoomOutButton,   zoomResetButton,      zoomInButton,         refreshButton,
        reconnectButton, ctrlAltDelButton,     viewOnlyButton,       fullscreenButton,
        detailsButton,   cancelReconnectButton};
    for (QAbstractButton *button : toolbar)
        button->setFocusPolicy(Qt::NoFocus);
}

void VncSessionWidget::attachInput(VncClientWorker *sessionWorker)
{
    inputForwarder->setWorker(sessionWorker);
    connect(sessionWorker, &VncClientWorker::clipboardTextReceived, clipboardBridge,
            &VncClipboardBridge::takeServerText);
}

void VncSessionWidget::detachInput()
{
    inputForwarder->setWorker(nullptr);
    clipboardBridge->setWorker(nullptr);
}

void VncSessionWidget::startSessionInput()
{
    if (!profile.vnc.disableClipboard)
        clipboardBridge->setWorker(session->clientWorker());
    // Working in the session starts at once, without a click into the picture first.
    if (!isVisible())
        return;
    if (displayLabel->window()->focusWidget() == displayLabel)
        onDisplayFocusIn();
    else
        displayLabel->setFocus(Qt::OtherFocusReason);
}

void VncSessionWidget::stopSessionInput()
{
    inputForwarder->releaseHeldKeys();
    clipboardBridge->setWorker(nullptr);
    leaveFullScreen();
}

void VncSessionWidget::onDisplayFocusIn()
{
    displayToolTipShown = false;
    if (session->isActive() && !viewOnlyActive)
        emit statusMessage(keyboardTakenMessage());
}

void VncSessionWidget::releaseKeyboard()
{
    leaveFullScreen();
    displayLabel->clearFocus();
    emit statusMessage(
        QStringLiteral("Velmora has the keyboard again. Click the remote screen to send keys to "
                       "it."));
}

// --- Full screen -----------------------------------------------------------------------------

bool VncSessionWidget::isFullScreen() const
{
    return fullScreenWindow && fullScreenWindow->isVisible() && fullScreenWindow->content();
}

void VncSessionWidget::closeFullScreenForGood()
{
    // The window around the tab may be half destroyed already: no reparenting into it now.
    if (isFullScreen())
        fullScreenWindow->hideKeepingContent();
}

void VncSessionWidget::toggleFullscreen()
{
    if (isFullScreen())
        leaveFullScreen();
    else
        enterFullScreen();
}

void VncSessionWidget::enterFullScreen()
{
    if (!session->isActive() || isFullScreen() || (fullScreenWindow && fullScreenWindow->content()))
        return;
    if (!fullScreenWindow) {
        fullScreenWindow = new VncFullScreenWindow(
            QStringLiteral("Tap %1 or click here to leave full screen").arg(HostKey::name()), this);
        connect(fullScreenWindow, &VncFullScreenWindow::leaveRequested, this,
                &VncSessionWidget::leaveFullScreen);
    }
    // The main window stays as it is; the screen alone moves to a window of its own.
    scrollAreaLayoutIndex = layout()->indexOf(scrollArea);
    scrollAreaFrameShape = scrollArea->frameShape();
    scrollArea->setFrameShape(QFrame::NoFrame);
    // Black around a picture that does not fill the screen, as the rest of the screen is.
    scrollAreaStyleSheet = scrollArea->styleSheet();
    scrollArea->setStyleSheet(QStringLiteral(
        "#scrollArea, #scrollArea > #qt_scrollarea_viewport { background: black; }"));
    scrollArea->viewport()->installEventFilter(this);
    fullScreenWindow->showContent(scrollArea, window()->screen());
    displayLabel->setFocus(Qt::OtherFocusReason);
    updateRenderedFrame();
}

void VncSessionWidget::leaveFullScreen()
{
    if (!isFullScreen())
        return;
    fullScreenWindow->takeContent();
    scrollArea->viewport()->removeEventFilter(this);
    scrollArea->setFrameShape(QFrame::Shape(scrollAreaFrameShape));
    scrollArea->setStyleSheet(scrollAreaStyleSheet);
    auto *mainLayout = static_cast<QVBoxLayout *>(layout());
    mainLayout->insertWidget(scrollAreaLayoutIndex, scrollArea, 1);
    scrollArea->show();
    // Still working in the session, now in the window (the host key takes the focus after).
    window()->activateWindow();
    displayLabel->setFocus(Qt::OtherFocusReason);
    updateRenderedFrame();
}
