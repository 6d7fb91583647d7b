#pragma once

#include "domain/SessionProfile.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRegion>
#include <QSize>
#include <QWidget>

#include <QtGlobal>

#include <memory>

class FrameLabel;
class FrameThrottle;
class LoopbackPortWaiter;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QRect;
class QScrollArea;
class QThread;
class QToolButton;
class VncClientWorker;

// Workspace tab of a VNC profile: a toolbar, the connection target, the remote screen and a
// session log. Nothing connects until "Connect". The tab owns everything a connection needs: the
// optional ssh process that forwards a local port through a jump host, and the thread with the
// VncClientWorker that runs the RFB session on it. Mouse and keyboard input on the screen goes
// to the remote unless "View Only" is on.
class VncSessionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VncSessionWidget(const domain::SessionProfile &profile, QWidget *parent = nullptr);
    // Ends the connection. A worker thread that does not end within the bounded wait is left to
    // delete itself when its session ends; nothing of it reaches the destroyed tab.
    ~VncSessionWidget() override;

public slots:
    void startConnection();
    void stopConnection();
    void openExternalViewer();
    void toggleFitToWindow(bool enabled);
    void zoomIn();
    void zoomOut();
    void zoomReset();
    void requestRefresh();
    // Ends the connection and starts a new one once the old thread and worker are released.
    void reconnect();
    // Full screen for the whole top-level window, not the tab alone.
    void toggleFullscreen();
    void toggleViewOnly(bool enabled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct WorkerRelease;

    void log(const QString &text);
    void setConnectedUi(bool connected);
    void resetTargetLabel();

    // Connection flow (VncSessionWidget.cpp).
    bool tunnelRequested() const;
    void startTunnel();
    void logTunnelOutput(const QByteArray &output);
    void onTunnelReady();
    void onTunnelWaitFailed(const QString &reason);
    void onTunnelFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void stopTunnel();
    void startWorker(const QString &host, int port);
    void onWorkerConnectedChanged(bool connected);
    void onWorkerThreadFinished();
    void releaseWorkerAtDestruction();

    // Rendering and input (VncSessionWidgetView.cpp).
    void onFrameReady(const QImage &frame, const QRegion &changed);
    void onRemoteCursorChanged(const QImage &cursor, int hotX, int hotY);
    // The display's own cursor until the remote one replaces it.
    void showDotCursor();
    void updateRenderedFrame();
    // Forgets what the label shows, once a text has replaced the picture.
    void forgetRenderedPicture();
    void takeNextFrame();
    QRect pictureRect() const;
    QSize displayFrameMargins() const;
    int buttonMaskFromMouseButtons(Qt::MouseButtons buttons) const;
    QPoint mapToRemote(const QPoint &point) const;
    quint32 keySymFromQtKey(int key, const QString &text) const;
    void forwardPointerEvent(QMouseEvent *event);
    bool forwardKeyEvent(QKeyEvent *event);
    void sendCtrlAltDel();

    const domain::SessionProfile profile;
    QLabel *targetLabel = nullptr;
    FrameLabel *displayLabel = nullptr;
    QScrollArea *scrollArea = nullptr;
    QPlainTextEdit *logView = nullptr;
    QPushButton *connectButton = nullptr;
    QPushButton *disconnectButton = nullptr;
    QPushButton *externalViewerButton = nullptr;
    QToolButton *fitButton = nullptr;
    QToolButton *zoomInButton = nullptr;
    QToolButton *zoomOutButton = nullptr;
    QToolButton *zoomResetButton = nullptr;
    QToolButton *refreshButton = nullptr;
    QToolButton *reconnectButton = nullptr;
    QToolButton *fullscreenButton = nullptr;
    QToolButton *ctrlAltDelButton = nullptr;
    QToolButton *viewOnlyButton = nullptr;
    QLabel *zoomLabel = nullptr;
    QProcess *tunnelProcess = nullptr;
    int tunnelLocalPort = -1;
    // Waits for the tunnel's local port before the worker is started.
    LoopbackPortWaiter *tunnelWaiter = nullptr;
    QThread *workerThread = nullptr;
    VncClientWorker *worker = nullptr;
    // Shared with the worker's thread: stop requests and who releases the pair at the end.
    std::shared_ptr<WorkerRelease> workerRelease;
    // A reconnect waits until the previous thread and worker are released.
    bool pendingReconnect = false;
    QImage lastFrame;
    // What lastFrame changed against the picture the label shows.
    QRegion changedSinceRender;
    double zoomFactor = 1.0;
    bool fitToWindow = true;
    bool uiConnected = false;
    bool viewOnlyActive = false;
    QSize renderedSize;
    // The frame (cache key) the label shows at renderedSize; 0 while it shows none.
    qint64 renderedFrameKey = 0;
    // A render asked for while the tab was hidden; done when it is shown.
    bool renderWhenShown = false;
    // lastFrame came from the worker and has not been rendered yet.
    bool frameUnseen = false;
    // At most one render per 32 ms; the newest frame is rendered when the interval has passed.
    FrameThrottle *frameThrottle = nullptr;
};
