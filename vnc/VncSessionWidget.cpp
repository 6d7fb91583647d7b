#include "vnc/VncSessionWidget.h"

#include "ssh/JumpChain.h"
#include "ssh/SshCommandLine.h"
#include "ssh/SshTunnel.h"
#include "vnc/FrameLabel.h"
#include "vnc/FrameThrottle.h"
#include "vnc/VncClientWorker.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

const int kFrameIntervalMs = 32;
// How long the display area keeps its size before the remote desktop is asked to take it: a
// window edge being dragged would otherwise resize the server's screen at every step.
const int kDesktopSizeSettleMs = 300;
// A server that takes the size sends its new desktop at once; one that refuses says so in a way
// the library does not pass on, and keeps its old size.
const int kDesktopSizeAnswerMs = 3000;

} // namespace

VncSessionWidget::VncSessionWidget(const domain::SessionProfile &profile, QWidget *parent)
    : QWidget(parent)
    , profile(profile)
    , sessionTrustedCertificate(profile.vnc.trustedCertificate)
    , viewOnlyActive(profile.vnc.viewOnly)
    , frameThrottle(new FrameThrottle(kFrameIntervalMs, this))
{
    setUpTunnel();
    setUpSession();

    connectButton = new QPushButton(QStringLiteral("Connect"), this);
    disconnectButton = new QPushButton(QStringLiteral("Disconnect"), this);
    externalViewerButton = new QPushButton(QStringLiteral("Open External Viewer"), this);
    disconnectButton->setEnabled(false);
    externalViewerButton->setEnabled(false);
    const auto makeToolButton = [this](const QString &text) {
        auto *button = new QToolButton(this);
        button->setText(text);
        return button;
    };
    fitButton = makeToolButton(QStringLiteral("Fit"));
    zoomOutButton = makeToolButton(QStringLiteral("-"));
    zoomResetButton = makeToolButton(QStringLiteral("100%"));
    zoomInButton = makeToolButton(QStringLiteral("+"));
    refreshButton = makeToolButton(QStringLiteral("Refresh"));
    reconnectButton = makeToolButton(QStringLiteral("Reconnect"));
    ctrlAltDelButton = makeToolButton(QStringLiteral("Ctrl+Alt+Del"));
    viewOnlyButton = makeToolButton(QStringLiteral("View Only"));
    fullscreenButton = makeToolButton(QStringLiteral("Fullscreen"));
    cancelReconnectButton = makeToolButton(QStringLiteral("Cancel"));
    cancelReconnectButton->setToolTip(QStringLiteral("Do not connect again by itself"));
    cancelReconnectButton->hide();
    fitButton->setCheckable(true);
    fitButton->setChecked(true);
    viewOnlyButton->setCheckable(true);
    viewOnlyButton->setChecked(viewOnlyActive);
    zoomLabel = new QLabel(QStringLiteral("Fit"), this);
    detailsButton = makeToolButton(QStringLiteral("Details"));
    detailsButton->setCheckable(true);
    detailsButton->setToolTip(QStringLiteral("Show the session log"));
    statusLabel = new QLabel(this);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long sentence must not widen the tab: it is cut, and the tool tip has all of it.
    statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *toolbar = new QHBoxLayout;
    toolbar->addWidget(connectButton);
    toolbar->addWidget(disconnectButton);
    toolbar->addWidget(externalViewerButton);
    toolbar->addSpacing(8);
    toolbar->addWidget(fitButton);
    toolbar->addWidget(zoomOutButton);
    toolbar->addWidget(zoomResetButton);
    toolbar->addWidget(zoomInButton);
    toolbar->addWidget(zoomLabel);
    toolbar->addSpacing(8);
    toolbar->addWidget(refreshButton);
    toolbar->addWidget(reconnectButton);
    toolbar->addWidget(ctrlAltDelButton);
    toolbar->addWidget(viewOnlyButton);
    toolbar->addWidget(fullscreenButton);
    toolbar->addStretch(1);
    toolbar->addWidget(cancelReconnectButton);
    toolbar->addWidget(detailsButton);

    targetLabel = new QLabel(this);
    resetTargetLabel();

    displayLabel = new FrameLabel(QStringLiteral("Embedded VNC renderer is idle"));
    displayLabel->setFrameLock(frameLock);
    displayLabel->setMinimumSize(640, 360);
    displayLabel->setAlignment(Qt::AlignCenter);
    displayLabel->setStyleSheet(
        QStringLiteral("background-color: #101318; color: #d8dee9; border: 1px solid #2c3440;"));
    displayLabel->setFocusPolicy(Qt::StrongFocus);
    displayLabel->setMouseTracking(true);
    displayLabel->installEventFilter(this);

    scrollArea = new QScrollArea(this);
    scrollArea->setWidgetResizable(false);
    scrollArea->setAlignment(Qt::AlignCenter);
    scrollArea->setWidget(displayLabel);

    silenceBanner = new QFrame(scrollArea);
    silenceBanner->setFrameShape(QFrame::StyledPanel);
    silenceBanner->setAutoFillBackground(true);
    auto *bannerText = new QLabel(QStringLiteral("The server is not answering"), silenceBanner);
    bannerDisconnectButton = new QPushButton(QStringLiteral("Disconnect"), silenceBanner);
    bannerDisconnectButton->setFocusPolicy(Qt::NoFocus);
    auto *bannerLayout = new QHBoxLayout(silenceBanner);
    bannerLayout->addWidget(bannerText);
    bannerLayout->addWidget(bannerDisconnectButton);
    silenceBanner->hide();
    // Its place follows the view, also into full screen.
    scrollArea->installEventFilter(this);

    logView = new QPlainTextEdit(this);
    logView->setReadOnly(true);
    logView->setMaximumHeight(140);
    // The library's own lines are for finding a fault, not for every session.
    logView->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    // The status beside the target, not among the buttons: there it keeps its room on a narrow
    // screen with the sidebar open.
    auto *targetRow = new QHBoxLayout;
    targetRow->addWidget(targetLabel);
    targetRow->addSpacing(16);
    targetRow->addWidget(statusLabel, 1);
    layout->addLayout(toolbar);
    layout->addLayout(targetRow);
    layout->addWidget(scrollArea, 1);
    layout->addWidget(logView);

    // Names for tests and style sheets; they match the members.
    const std::pair<QObject *, const char *> names[] = {
        {connectButton, "connectButton"},
        {disconnectButton, "disconnectButton"},
        {externalViewerButton, "externalViewerButton"},
        {fitButton, "fitButton"},
        {zoomOutButton, "zoomOutButton"},
        {zoomResetButton, "zoomResetButton"},
        {zoomInButton, "zoomInButton"},
        {zoomLabel, "zoomLabel"},
        {refreshButton, "refreshButton"},
        {reconnectButton, "reconnectButton"},
        {ctrlAltDelButton, "ctrlAltDelButton"},
        {viewOnlyButton, "viewOnlyButton"},
        {fullscreenButton, "fullscreenButton"},
        {detailsButton, "detailsButton"},
        {cancelReconnectButton, "cancelReconnectButton"},
        {statusLabel, "statusLabel"},
        {silenceBanner, "silenceBanner"},
        {bannerDisconnectButton, "bannerDisconnectButton"},
        {targetLabel, "targetLabel"},
        {displayLabel, "displayLabel"},
        {scrollArea, "scrollArea"},
        {logView, "logView"},
    };
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1String(name));

    connect(connectButton, &QPushButton::clicked, this, &VncSessionWidget::startConnection);
    connect(disconnectButton, &QPushButton::clicked, this, &VncSessionWidget::stopConnection);
    connect(bannerDisconnectButton, &QPushButton::clicked, this, &VncSessionWidget::stopConnection);
    connect(externalViewerButton, &QPushButton::clicked, this,
            &VncSessionWidget::openExternalViewer);
    connect(fitButton, &QToolButton::toggled, this, &VncSessionWidget::toggleFitToWindow);
    connect(zoomOutButton, &QToolButton::clicked, this, &VncSessionWidget::zoomOut);
    connect(zoomResetButton, &QToolButton::clicked, this, &VncSessionWidget::zoomReset);
    connect(zoomInButton, &QToolButton::clicked, this, &VncSessionWidget::zoomIn);
    connect(refreshButton, &QToolButton::clicked, this, &VncSessionWidget::requestRefresh);
    connect(reconnectButton, &QToolButton::clicked, this, &VncSessionWidget::reconnect);
    connect(ctrlAltDelButton, &QToolButton::clicked, this, &VncSessionWidget::sendCtrlAltDel);
    connect(viewOnlyButton, &QToolButton::toggled, this, &VncSessionWidget::toggleViewOnly);
    connect(fullscreenButton, &QToolButton::clicked, this, &VncSessionWidget::toggleFullscreen);
    connect(detailsButton, &QToolButton::toggled, this, [this](bool shown) {
        logView->setVisible(shown);
        emit detailsShownChanged(shown);
    });

    connect(frameThrottle, &FrameThrottle::renderDue, this, &VncSessionWidget::updateRenderedFrame);
    desktopSizeTimer = new QTimer(this);
    desktopSizeTimer->setSingleShot(true);
    desktopSizeTimer->setInterval(kDesktopSizeSettleMs);
    connect(desktopSizeTimer, &QTimer::timeout, this, &VncSessionWidget::sendDesktopSize);
    desktopAnswerTimer = new QTimer(this);
    desktopAnswerTimer->setSingleShot(true);
    desktopAnswerTimer->setInterval(kDesktopSizeAnswerMs);
    connect(desktopAnswerTimer, &QTimer::timeout, this, &VncSessionWidget::onDesktopSizeUnanswered);

    setUpAutoReconnect();

    // Focusing the tab page means working in the remote session.
    setFocusProxy(displayLabel);
    setUpInput();
    updateControls();
}

VncSessionWidget::~VncSessionWidget()
{
    // The receivers of a tab that goes may be going themselves (the whole window closing).
    blockSignals(true);
    closeFullScreenForGood();
    stopConnection();
    // A worker thread that does not end in time releases itself; nothing of it reaches the tab.
    if (session->hasWorker())
        detachInput();
    delete session;
    session = nullptr;
}

void VncSessionWidget::log(const QString &text)
{
    logView->appendPlainText(text);
}

void VncSessionWidget::setDetailsShown(bool shown)
{
    detailsButton->setChecked(shown);
}

bool VncSessionWidget::detailsShown() const
{
    return detailsButton->isChecked();
}

void VncSessionWidget::setStatusLine(const QString &text)
{
    statusLabel->setText(text);
    // A long failure is cut at the toolbar's edge; the whole sentence stays at hand.
    statusLabel->setToolTip(text);
}

void VncSessionWidget::setServerSilenceLimits(int intervalMs, int answerMs)
{
    session->setKeepAlive(intervalMs, answerMs);
}

void VncSessionWidget::onServerAnsweringChanged(bool answering)
{
    if (!isConnected())
        return;
    if (answering) {
        silenceBanner->hide();
        setStatusLine(QStringLiteral("Connected"));
        log(QStringLiteral("The server answers again."));
        return;
    }
    log(QStringLiteral("The server is not answering."));
    setStatusLine(QStringLiteral("The server is not answering"));
    silenceBanner->adjustSize();
    placeSilenceBanner();
    silenceBanner->show();
    silenceBanner->raise();
}

void VncSessionWidget::placeSilenceBanner()
{
    const QRect area = scrollArea->rect();
    silenceBanner->move(area.center() - silenceBanner->rect().center());
}

void VncSessionWidget::updateControls()
{
    const bool connected = session->isActive();
    // While the tunnel is being set up there is nothing to connect again, but it can be ended.
    const bool tunnelStarting = tunnel->isStarting();
    connectButton->setEnabled(!connected && !tunnelStarting);
    disconnectButton->setEnabled(connected || tunnelStarting);
    // The tunnel is a socket only this program's user can reach, not a port a vnc URL could
    // name; the server's own address would bypass the tunnel.
    const bool tunnelled = tunnelRequested();
    externalViewerButton->setEnabled(connected && !tunnelled);
    externalViewerButton->setToolTip(
        tunnelled ? QStringLiteral("An external viewer cannot use this tab's SSH tunnel.")
                  : QString());
    zoomOutButton->setEnabled(!fitToWindow);
    zoomResetButton->setEnabled(!fitToWindow);
    zoomInButton->setEnabled(!fitToWindow);
    refreshButton->setEnabled(connected);
    // After the server ended the session (or the set-up failed) it starts a fresh one.
    reconnectButton->setEnabled(connected || (session->endedBySelf() && !tunnelStarting));
    cancelReconnectButton->setVisible(reconnectTimer && reconnectTimer->isActive());
    ctrlAltDelButton->setEnabled(connected && !viewOnlyActive);
    viewOnlyButton->setEnabled(true);
    fullscreenButton->setEnabled(connected);
}

void VncSessionWidget::resetTargetLabel()
{
    targetLabel->setText(
        QStringLiteral("Target: %1:%2").arg(profile.host, QString::number(profile.port)));
}

// --- Connecting and disconnecting ----------------------------------------------------------

void VncSessionWidget::startConnection()
{
    // A connection, the release of an ended one, or a tunnel set-up is still pending.
    if (tunnel->isStarting())
        return;
    // Now rather than at the end of a count-down; a failure goes on with the series.
    reconnectTimer->stop();
    if (session->hasWorker()) {
        // The server ended the session and its thread is still being released: the new
        // connection starts once it is.
        if (session->endedBySelf() && !session->isActive())
            session->setRestartWhenReleased(true);
        return;
    }
    const QString problem = ssh::destinationProblem(profile);
    // Refused jump hosts are the tunnel's to report.
    if (!problem.isEmpty() && ssh::jumpChain(profile.tunnel)) {
        log(tr("Cannot connect to \"%1\": %2").arg(profile.host, problem));
        return;
    }
    if (tunnelRequested()) {
        startTunnel();
        return;
    }
    log(QStringLiteral("Direct VNC mode selected."));
    startWorker(profile.host, profile.port);
}

void VncSessionWidget::stopConnection()
{
    // The user's end: nothing comes back by itself.
    cancelAutoReconnect();
    stopSessionInput();
    session->stop();
    tunnel->stop();
    resetTargetLabel();

    lastFrame = QImage();
    renderedSize = QSize();
    forgetRenderedPicture();
    frameThrottle->reset();
    displayLabel->setText(QStringLiteral("Embedded VNC renderer is idle"));
    displayLabel->resize(displayLabel->minimumSize());
    displayLabel->unsetCursor();
    if (!statusLabel->text().isEmpty())
        setStatusLine(QStringLiteral("Disconnected"));
    updateControls();
}

void VncSessionWidget::reconnect()
{
    stopConnection();
    if (session->hasWorker())
        session->setRestartWhenReleased(true);
    else
        startConnection();
}

void VncSessionWidget::setUpSession()
{
    session = new VncSession(frameLock, this);
    connect(session, &VncSession::workerCreated, this, &VncSessionWidget::attachInput);
    connect(session, &VncSession::aboutToRelease, this, &VncSessionWidget::detachInput);
    connect(session, &VncSession::released, this, &VncSessionWidget::onSessionReleased);
    connect(session, &VncSession::statusChanged, this, &VncSessionWidget::onSessionStatusChanged);
    connect(session, &VncSession::message, this, &VncSessionWidget::log);
    connect(session, &VncSession::failed, this, &VncSessionWidget::onWorkerFailed);
    connect(session, &VncSession::failed, this, [this](const vnc::ConnectionFailure &failure) {
        setStatusLine(failure.message);
        noteFailureForReconnect(failure);
    });
    connect(session, &VncSession::sessionEnded, this, &VncSessionWidget::onSessionEnded);
    connect(session, &VncSession::frameReady, this, &VncSessionWidget::onFrameReady);
    connect(session, &VncSession::remoteCursorChanged, this,
            &VncSessionWidget::onRemoteCursorChanged);
    connect(session, &VncSession::desktopResizeRefused, this,
            &VncSessionWidget::onDesktopResizeRefused);
    connect(session, &VncSession::serverAnsweringChanged, this,
            &VncSessionWidget::onServerAnsweringChanged);
}

void VncSessionWidget::startWorker(const QString &host, int port)
{
    forgetRenderedPicture();
    displayLabel->setText(QStringLiteral("Connecting..."));

    domain::VncSettings settings = profile.vnc;
    settings.viewOnly = viewOnlyActive;
    settings.trustedCertificate = sessionTrustedCertificate;
    const std::optional<QString> password =
        enteredPassword ? enteredPassword : profile.auth.password;
    pendingPrompt.reset();
    endReason.clear();
    session->start(host, port, settings, sessionUsername(), password);
    showDotCursor();
}

void VncSessionWidget::onSessionStatusChanged(VncSession::Status status)
{
    const VncSession::Status previous = std::exchange(shownStatus, status);
    if (status == VncSession::Status::Connecting)
        setStatusLine(QStringLiteral("Connecting..."));
    else if (status == VncSession::Status::Authenticating)
        setStatusLine(QStringLiteral("Logging in..."));
    else if (status == VncSession::Status::Connected)
        setStatusLine(QStringLiteral("Connected"));
    if (status == VncSession::Status::Connected) {
        // A view-only tab leaves the remote desktop as it is.
        remoteFollowsWindow = profile.vnc.dynamicResolution && !viewOnlyActive;
        // Back: the next end starts a new series of attempts.
        reconnecting = false;
        reconnectAttempts = 0;
        reconnectWaited = 0;
        askedDesktopSize = QSize();
        updateControls();
        emit connectedChanged(true);
        startSessionInput();
        onSessionEstablished();
        return;
    }
    if (previous != VncSession::Status::Connected) {
        updateControls();
        return;
    }
    // The session has ended, by itself or asked to.
    reconnecting = session->endedBySelf() && profile.vnc.reconnectAutomatically;
    silenceBanner->hide();
    remoteFollowsWindow = false;
    desktopSizeTimer->stop();
    desktopAnswerTimer->stop();
    stopSessionInput();
    updateControls();
    emit connectedChanged(false);
    const QString outcome = endReason.isEmpty() ? QStringLiteral("Disconnected")
                                                : QStringLiteral("Disconnected: %1").arg(endReason);
    showOutcome(outcome);
    setStatusLine(outcome);
}

void VncSessionWidget::onSessionReleased()
{
    updateControls();
    if (runPendingPrompt())
        return;
    if (session->takeRestartWhenReleased())
        startConnection();
    else if (reconnecting)
        scheduleAutoReconnect();
}

// --- Toolbar commands ------------------------------------------------------------------------

void VncSessionWidget::openExternalViewer()
{
    // The tunnel is a socket that only this program's user can reach, not a port a vnc URL
    // could name; the server's own address would bypass the tunnel.
    if (!tunnel->socketPath().isEmpty()) {
        log(QStringLiteral("An external viewer cannot use this tab's SSH tunnel."));
        return;
    }
    const QString host = profile.host;
    // A URL without its port, or with one no viewer takes, would name another server.
    const QString problem = ssh::destinationProblem(profile);
    if (!problem.isEmpty()) {
        log(tr("Cannot connect to \"%1\": %2").arg(host, problem));
        return;
    }
    QUrl url;
    url.setScheme(QStringLiteral("vnc"));
    // The setters bracket an IPv6 address and keep a host from turning into a path or query;
    // a host they refuse leaves none, and a URL without its host would open something else.
    url.setHost(host, QUrl::StrictMode);
    url.setPort(profile.port);
    if (host.isEmpty() || url.host().isEmpty() || !url.isValid()) {
        log(QStringLiteral("Not opening an external viewer: \"%1\" is not a valid host name.")
                .arg(host));
        return;
    }
    if (!QDesktopServices::openUrl(url))
        log(QStringLiteral("No system handler for %1").arg(url.toString()));
}
