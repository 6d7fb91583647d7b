#include "vnc/VncSessionWidget.h"

#include "vnc/FrameLabel.h"
#include "vnc/FrameThrottle.h"
#include "vnc/LoopbackPortWaiter.h"
#include "vnc/SshTunnelCommand.h"
#include "vnc/VncClientWorker.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace {

const int kFrameIntervalMs = 32;
const int kTunnelStartTimeoutMs = 3000;
const int kTunnelStopTimeoutMs = 2000;
const int kTunnelKillTimeoutMs = 500;
const int kWorkerStopTimeoutMs = 1500;
// ssh opens the forwarded port only after logging in to the jump host.
const int kMinTunnelWaitSeconds = 5;
const QString kTunnelHost = QStringLiteral("127.0.0.1");

int tunnelWaitSeconds(const domain::SessionProfile &profile)
{
    return std::max(profile.vnc.connectTimeoutSeconds, kMinTunnelWaitSeconds);
}

} // namespace

// The GUI thread and the worker's thread meet here; each side sets its bit once.
struct VncSessionWidget::WorkerRelease {
    // The tab asked the worker to stop.
    static constexpr int kStopRequested = 1;
    // The thread has emitted finished and is ending.
    static constexpr int kThreadEnded = 2;
    // The tab is gone: the thread releases itself and the worker when it ends.
    static constexpr int kDetached = 4;
    std::atomic<int> state{0};
};

VncSessionWidget::VncSessionWidget(const domain::SessionProfile &profile, QWidget *parent)
    : QWidget(parent)
    , profile(profile)
    , viewOnlyActive(profile.vnc.viewOnly)
    , frameThrottle(new FrameThrottle(kFrameIntervalMs, this))
{
    tunnelWaiter = new LoopbackPortWaiter(this);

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
    fitButton->setCheckable(true);
    fitButton->setChecked(true);
    viewOnlyButton->setCheckable(true);
    viewOnlyButton->setChecked(viewOnlyActive);
    zoomLabel = new QLabel(QStringLiteral("Fit"), this);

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
    toolbar->addStretch();

    targetLabel = new QLabel(this);
    resetTargetLabel();

    displayLabel = new FrameLabel(QStringLiteral("Embedded VNC renderer is idle"));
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

    logView = new QPlainTextEdit(this);
    logView->setReadOnly(true);
    logView->setMaximumHeight(140);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addWidget(targetLabel);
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
        {targetLabel, "targetLabel"},
        {displayLabel, "displayLabel"},
        {scrollArea, "scrollArea"},
        {logView, "logView"},
    };
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1String(name));

    connect(connectButton, &QPushButton::clicked, this, &VncSessionWidget::startConnection);
    connect(disconnectButton, &QPushButton::clicked, this, &VncSessionWidget::stopConnection);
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

    connect(frameThrottle, &FrameThrottle::renderDue, this, &VncSessionWidget::updateRenderedFrame);
    connect(tunnelWaiter, &LoopbackPortWaiter::opened, this, &VncSessionWidget::onTunnelReady);
    connect(tunnelWaiter, &LoopbackPortWaiter::timedOut, this, [this] {
        onTunnelWaitFailed(QStringLiteral("SSH tunnel did not open local port %1 within %2 s.")
                               .arg(tunnelLocalPort)
                               .arg(tunnelWaitSeconds(this->profile)));
    });

    // Focusing the tab page means working in the remote session.
    setFocusProxy(displayLabel);
    setConnectedUi(false);
}

VncSessionWidget::~VncSessionWidget()
{
    stopConnection();
    releaseWorkerAtDestruction();
}

void VncSessionWidget::log(const QString &text)
{
    logView->appendPlainText(text);
}

void VncSessionWidget::setConnectedUi(bool connected)
{
    uiConnected = connected;
    // While the tunnel is being set up there is nothing to connect again, but it can be ended.
    const bool tunnelStarting = tunnelWaiter->isWaiting();
    connectButton->setEnabled(!connected && !tunnelStarting);
    disconnectButton->setEnabled(connected || tunnelStarting);
    externalViewerButton->setEnabled(connected);
    zoomOutButton->setEnabled(!fitToWindow);
    zoomResetButton->setEnabled(!fitToWindow);
    zoomInButton->setEnabled(!fitToWindow);
    refreshButton->setEnabled(connected);
    reconnectButton->setEnabled(connected);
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
    if (workerThread || tunnelWaiter->isWaiting())
        return;
    if (tunnelRequested()) {
        startTunnel();
        return;
    }
    log(QStringLiteral("Direct VNC mode selected."));
    startWorker(profile.host, profile.port);
}

void VncSessionWidget::stopConnection()
{
    pendingReconnect = false;
    tunnelWaiter->cancel();
    if (worker) {
        workerRelease->state.fetch_or(WorkerRelease::kStopRequested);
        worker->stop();
    }
    if (workerThread) {
        workerThread->quit();
        workerThread->wait(kWorkerStopTimeoutMs);
    }
    stopTunnel();
    resetTargetLabel();

    lastFrame = QImage();
    renderedSize = QSize();
    forgetRenderedPicture();
    frameThrottle->reset();
    displayLabel->setText(QStringLiteral("Embedded VNC renderer is idle"));
    displayLabel->resize(displayLabel->minimumSize());
    displayLabel->unsetCursor();
    setConnectedUi(false);
}

void VncSessionWidget::reconnect()
{
    stopConnection();
    if (workerThread)
        pendingReconnect = true;
    else
        startConnection();
}

bool VncSessionWidget::tunnelRequested() const
{
    return profile.tunnel.enabled && !profile.tunnel.jumpHost.isEmpty();
}

void VncSessionWidget::startTunnel()
{
    // A tunnel left over from a session that the server ended.
    stopTunnel();

    tunnelLocalPort = vnc::chooseTunnelPort();
    if (tunnelLocalPort == 0) {
        tunnelLocalPort = -1;
        log(QStringLiteral("No free local port for the SSH tunnel (%1-%2).")
                .arg(vnc::kTunnelPortFirst)
                .arg(vnc::kTunnelPortLast));
        return;
    }

    QProcess *process = new QProcess(this);
    tunnelProcess = process;
    process->setProgram(QStringLiteral("ssh"));
    process->setArguments(vnc::sshTunnelArguments(profile, tunnelLocalPort));
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { logTunnelOutput(process->readAllStandardError()); });
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { logTunnelOutput(process->readAllStandardOutput()); });
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(kTunnelStartTimeoutMs)) {
        log(QStringLiteral("Failed to start SSH tunnel for VNC."));
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        tunnelProcess = nullptr;
        tunnelLocalPort = -1;
        return;
    }
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &VncSessionWidget::onTunnelFinished);

    targetLabel->setText(
        QStringLiteral("Target via tunnel: %1:%2").arg(kTunnelHost).arg(tunnelLocalPort));
    log(QStringLiteral("Waiting for the SSH tunnel to open %1:%2...")
            .arg(kTunnelHost)
            .arg(tunnelLocalPort));
    tunnelWaiter->start(quint16(tunnelLocalPort), tunnelWaitSeconds(profile) * 1000);
    setConnectedUi(false);
}

void VncSessionWidget::logTunnelOutput(const QByteArray &output)
{
    const QString text = QString::fromLocal8Bit(output).trimmed();
    if (!text.isEmpty())
        log(text);
}

void VncSessionWidget::onTunnelReady()
{
    log(QStringLiteral("SSH tunnel established for VNC session."));
    startWorker(kTunnelHost, tunnelLocalPort);
}

void VncSessionWidget::onTunnelWaitFailed(const QString &reason)
{
    log(reason);
    stopTunnel();
    resetTargetLabel();
    setConnectedUi(false);
}

void VncSessionWidget::onTunnelFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    const bool crashed = exitStatus != QProcess::NormalExit;
    if (tunnelWaiter->isWaiting()) {
        tunnelWaiter->cancel();
        onTunnelWaitFailed(
            crashed ? QStringLiteral("SSH tunnel ended before its local port opened.")
                    : QStringLiteral("SSH tunnel exited before its local port opened (exit code "
                                     "%1).")
                          .arg(exitCode));
        return;
    }
    // The session through it ends on its own; the worker reports that.
    log(crashed ? QStringLiteral("SSH tunnel ended.")
                : QStringLiteral("SSH tunnel exited (exit code %1).").arg(exitCode));
}

void VncSessionWidget::stopTunnel()
{
    tunnelWaiter->cancel();
    if (tunnelProcess) {
        // Ended on purpose: no "exited" line. Its last output still reaches the log.
        disconnect(tunnelProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                   nullptr);
        if (tunnelProcess->state() != QProcess::NotRunning) {
            tunnelProcess->terminate();
            if (!tunnelProcess->waitForFinished(kTunnelStopTimeoutMs)) {
                tunnelProcess->kill();
                tunnelProcess->waitForFinished(kTunnelKillTimeoutMs);
            }
        }
        disconnect(tunnelProcess, nullptr, this, nullptr);
        tunnelProcess->deleteLater();
        tunnelProcess = nullptr;
    }
    tunnelLocalPort = -1;
}

void VncSessionWidget::startWorker(const QString &host, int port)
{
    forgetRenderedPicture();
    displayLabel->setText(QStringLiteral("Connecting..."));

    workerThread = new QThread(this);
    worker = new VncClientWorker;
    worker->setPacedDelivery(true);
    worker->moveToThread(workerThread);
    workerRelease = std::make_shared<WorkerRelease>();

    // The start handler runs on the worker's thread and may outlive the tab: copies only.
    QThread *thread = workerThread;
    VncClientWorker *sessionWorker = worker;
    const std::shared_ptr<WorkerRelease> release = workerRelease;
    const domain::VncSettings settings = profile.vnc;
    const QString username =
        profile.vnc.username.isEmpty() ? profile.auth.username : profile.vnc.username;
    const std::optional<QString> password = profile.auth.password;
    connect(thread, &QThread::started, sessionWorker,
            [sessionWorker, host, port, settings, username, password] {
                sessionWorker->start(host, port, settings, username, password);
            });
    // start() discards a stop that came before it; its first status line comes after that, so a
    // stop is repeated there. Direct: on the worker's thread, inside start().
    connect(
        sessionWorker, &VncClientWorker::status, sessionWorker,
        [sessionWorker, release] {
            if (release->state.load() & WorkerRelease::kStopRequested)
                sessionWorker->stop();
        },
        Qt::DirectConnection);
    connect(
        thread, &QThread::finished, sessionWorker,
        [thread, sessionWorker, release] {
            if (release->state.fetch_or(WorkerRelease::kThreadEnded) & WorkerRelease::kDetached) {
                // Deleted by this ending thread itself, and the thread by the GUI thread.
                sessionWorker->deleteLater();
                thread->deleteLater();
            }
        },
        Qt::DirectConnection);

    connect(worker, &VncClientWorker::status, this, &VncSessionWidget::log);
    connect(worker, &VncClientWorker::failed, this,
            [this](const QString &message) { log(QStringLiteral("VNC error: %1").arg(message)); });
    connect(worker, &VncClientWorker::connectedChanged, this,
            &VncSessionWidget::onWorkerConnectedChanged);
    connect(worker, &VncClientWorker::frameReady, this, &VncSessionWidget::onFrameReady);
    connect(worker, &VncClientWorker::remoteCursorChanged, this,
            &VncSessionWidget::onRemoteCursorChanged);
    connect(worker, &VncClientWorker::finished, this, [this] {
        if (workerThread)
            workerThread->quit();
    });
    connect(thread, &QThread::finished, this, [this, thread] {
        if (thread == workerThread)
            onWorkerThreadFinished();
    });

    workerThread->start();
    setConnectedUi(true);
    showDotCursor();
}

void VncSessionWidget::onWorkerConnectedChanged(bool connected)
{
    setConnectedUi(connected);
    if (connected)
        return;
    // A scheduled render must not paint the last frame over the text.
    frameThrottle->reset();
    forgetRenderedPicture();
    displayLabel->setText(QStringLiteral("Disconnected"));
    displayLabel->unsetCursor();
}

void VncSessionWidget::onWorkerThreadFinished()
{
    // finished is emitted just before the thread ends; after the wait nothing runs there.
    workerThread->wait();
    delete worker;
    workerThread->deleteLater();
    worker = nullptr;
    workerThread = nullptr;
    workerRelease.reset();
    setConnectedUi(false);

    if (pendingReconnect) {
        pendingReconnect = false;
        startConnection();
    }
}

void VncSessionWidget::releaseWorkerAtDestruction()
{
    if (!workerThread)
        return;
    disconnect(worker, nullptr, this, nullptr);
    disconnect(workerThread, nullptr, this, nullptr);
    if (workerThread->isFinished()) {
        // The thread, a child, goes with the tab.
        delete worker;
    } else {
        // A running QThread must never be destroyed: whoever comes second releases the pair.
        workerThread->setParent(nullptr);
        if (workerRelease->state.fetch_or(WorkerRelease::kDetached) & WorkerRelease::kThreadEnded) {
            workerThread->wait();
            delete worker;
            delete workerThread;
        }
    }
    worker = nullptr;
    workerThread = nullptr;
}

// --- Toolbar commands ------------------------------------------------------------------------

void VncSessionWidget::openExternalViewer()
{
    const bool viaTunnel = tunnelLocalPort > 0;
    QUrl url;
    url.setScheme(QStringLiteral("vnc"));
    // The setters bracket an IPv6 address and keep a host from turning into a path or query.
    url.setHost(viaTunnel ? kTunnelHost : profile.host);
    url.setPort(viaTunnel ? tunnelLocalPort : profile.port);
    if (!QDesktopServices::openUrl(url))
        log(QStringLiteral("No system handler for %1").arg(url.toString()));
}

void VncSessionWidget::toggleFullscreen()
{
    // Flipping only the full-screen flag returns a maximised window to maximised.
    QWidget *top = window();
    top->setWindowState(top->windowState() ^ Qt::WindowFullScreen);
    top->show();
}
