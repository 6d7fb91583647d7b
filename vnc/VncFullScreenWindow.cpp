/*
 * Lends a whole screen to one foreign widget and takes the keyboard while it is shown.
 * showContent() puts the widget into the layout, watches its pointer moves, goes full screen and
 * starts trying for the keyboard grab; takeContent() undoes this and gives the widget back.
 * Pointer moves and two timers drive the rest: one hides the bar, the other repeats the grab until
 * it succeeds or the attempts run out. Leaving is only signalled, so the owner has to react to
 * leaveRequested() by taking the content back.
 */
#include "vnc/VncFullScreenWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The bar shows this long at the start, and stays this long after the pointer left it.
constexpr int kBarShowMs = 2500;
constexpr int kBarLingerMs = 600;
// The window manager may map the window a little later than show() returns.
constexpr int kGrabRetryMs = 50;
// The first attempt is made directly and 39 follow at 50 ms, so trying ends after about 2 seconds.
constexpr int kGrabAttempts = 40;

QPoint globalPosition(const QMouseEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return event->globalPosition().toPoint();
#else
    return event->globalPos();
#endif
}

} // namespace

VncFullScreenWindow::VncFullScreenWindow(const QString &hint, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("vncFullScreenWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setStyleSheet(QStringLiteral("VncFullScreenWindow { background: black; }"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("fullScreenBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#fullScreenBar { background: rgba(30, 34, 42, 230); "
                                      "border: 1px solid #5a6272; border-top: 0; "
                                      "border-bottom-left-radius: 6px; "
                                      "border-bottom-right-radius: 6px; } "
                                      "QLabel { color: #e6e9ef; }"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 4, 6, 4);
    hintLabel = new QLabel(hint, bar);
    leaveButton = new QToolButton(bar);
    leaveButton->setObjectName(QStringLiteral("leaveFullScreenButton"));
    leaveButton->setText(QStringLiteral("Leave Full Screen"));
    // A click on the button must not take the keyboard focus away from the content.
    leaveButton->setFocusPolicy(Qt::NoFocus);
    barLayout->addWidget(hintLabel);
    barLayout->addWidget(leaveButton);
    bar->hide();
    connect(leaveButton, &QToolButton::clicked, this, &VncFullScreenWindow::leaveRequested);
    // The bar's own Enter and Leave events decide whether its hide timer runs.
    bar->installEventFilter(this);

    barHideTimer = new QTimer(this);
    barHideTimer->setSingleShot(true);
    connect(barHideTimer, &QTimer::timeout, bar, &QWidget::hide);
    grabRetryTimer = new QTimer(this);
    grabRetryTimer->setInterval(kGrabRetryMs);
    connect(grabRetryTimer, &QTimer::timeout, this, &VncFullScreenWindow::tryKeyboardGrab);
}

void VncFullScreenWindow::showContent(QWidget *content, QScreen *screen)
{
    // Content still lent is released first, so the window never holds two widgets; that widget is
    // then left without a parent.
    if (lent)
        takeContent();
    lent = content;
    static_cast<QVBoxLayout *>(layout())->addWidget(content);
    content->show();
    watchPointer(content, true);

    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Placed on the screen first, so that full screen covers that one.
    if (screen) {
        setGeometry(screen->geometry());
        // Asking for the id forces the native window into being; before that windowHandle() can be
        // null and no screen could be set.
        winId();
        if (windowHandle())
            windowHandle()->setScreen(screen);
    }
    showFullScreen();
    raise();
    activateWindow();
    showBar(kBarShowMs);

    grabAttempts = 0;
    tryKeyboardGrab();
}

void VncFullScreenWindow::hideKeepingContent()
{
    releaseKeyboardGrab();
    barHideTimer->stop();
    bar->hide();
    hide();
}

QWidget *VncFullScreenWindow::takeContent()
{
    hideKeepingContent();
    // The guarded pointer reads null if the content was destroyed meanwhile, and the caller then
    // gets null.
    QWidget *content = lent;
    lent = nullptr;
    if (content) {
        watchPointer(content, false);
        layout()->removeWidget(content);
        // From here on the window no longer owns the widget; the caller has to give it a new
        // parent or delete it.
        content->setParent(nullptr);
    }
    return content;
}

bool VncFullScreenWindow::isBarShown() const
{
    return bar->isVisible();
}

void VncFullScreenWindow::watchPointer(QWidget *widget, bool watch)
{
    // Moves reach the display (mouse tracking on); the space around a small picture is the
    // scroll area's viewport, which does not track by itself.
    const QList<QWidget *> widgets = widget->findChildren<QWidget *>() << widget;
    for (QWidget *child : widgets) {
        if (watch) {
            child->installEventFilter(this);
        } else {
            child->removeEventFilter(this);
        }
    }
    for (QWidget *child : widgets) {
        if (child->objectName() == QLatin1String("qt_scrollarea_viewport"))
            child->setMouseTracking(watch);
    }
}

bool VncFullScreenWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove && isVisible() && watched != bar) {
        const int y = mapFromGlobal(globalPosition(static_cast<QMouseEvent *>(event))).y();
        // At the top edge the bar stays without a time limit. Below it the linger time starts only
        // if no countdown runs, so further moves neither prolong it nor cut the longer one from
        // the start.
        if (y <= 0)
            showBar(-1);
        else if (bar->isVisible() && y > bar->height() && !barHideTimer->isActive())
            barHideTimer->start(kBarLingerMs);
    } else if (watched == bar) {
        if (event->type() == QEvent::Enter)
            barHideTimer->stop();
        else if (event->type() == QEvent::Leave)
            barHideTimer->start(kBarLingerMs);
    }
    // The filter only looks on; the events still reach the content.
    return QWidget::eventFilter(watched, event);
}

void VncFullScreenWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBar();
}

void VncFullScreenWindow::closeEvent(QCloseEvent *event)
{
    // The window stays open with its content until the receiver of the signal acts.
    event->ignore();
    emit leaveRequested();
}

void VncFullScreenWindow::showBar(int forMs)
{
    placeBar();
    bar->show();
    // The bar lies outside the layout and overlaps the content, which was added later and would
    // otherwise cover it.
    bar->raise();
    if (forMs > 0)
        barHideTimer->start(forMs);
    else
        barHideTimer->stop();
}

void VncFullScreenWindow::placeBar()
{
    bar->adjustSize();
    // Centred at the top: a bar 400 wide in a window 1920 wide starts at x = 760.
    bar->move((width() - bar->width()) / 2, 0);
}

void VncFullScreenWindow::tryKeyboardGrab()
{
    if (keyboardGrabbed || !isVisible())
        return;
    QWindow *handle = windowHandle();
    keyboardGrabbed = handle && handle->setKeyboardGrabEnabled(true);
    // A success does not count as an attempt, since the increment is then skipped.
    if (keyboardGrabbed || ++grabAttempts >= kGrabAttempts)
        grabRetryTimer->stop();
    else if (!grabRetryTimer->isActive())
        grabRetryTimer->start();
}

void VncFullScreenWindow::releaseKeyboardGrab()
{
    grabRetryTimer->stop();
    if (keyboardGrabbed && windowHandle())
        windowHandle()->setKeyboardGrabEnabled(false);
    keyboardGrabbed = false;
}
