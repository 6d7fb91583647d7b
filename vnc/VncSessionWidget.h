#pragma once

#include "domain/SessionProfile.h"
#include "vnc/ConnectionFailure.h"
#include "vnc/VncSession.h"

#include <QImage>
#include <QMutex>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QWidget>

#include <QtGlobal>

#include <memory>
#include <optional>

class FrameLabel;
class FrameThrottle;
class QFrame;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QRect;
class QScrollArea;
class QTimer;
class QToolButton;
class VncClientWorker;
class VncClipboardBridge;
class VncFullScreenWindow;
class VncInputForwarder;

namespace ssh {
class SshTunnel;
} // namespace ssh

// Workspace tab of a VNC profile: a toolbar, the connection target, the remote screen and a
// session log. Nothing connects until "Connect". The tab owns everything a connection needs: the
// optional SSH tunnel (ssh::SshTunnel) that forwards a private local socket through a jump host,
// and the VncSession that runs the RFB session on a worker thread; the tab itself keeps the view,
// the toolbar and the input. Mouse and keyboard input on the screen goes to the remote unless
// "View Only" is on.
class VncSessionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VncSessionWidget(const domain::SessionProfile &profile, QWidget *parent = nullptr);
    // Ends the connection. A worker thread that does not end within the bounded wait is left to
    // delete itself when its session ends (see VncSession); nothing of it reaches the destroyed
    // tab.
    ~VncSessionWidget() override;

    // The server has accepted the session and it has not ended (connecting does not count).
    bool isConnected() const { return session->status() == VncSession::Status::Connected; }
    // The profile is in the store: a password or a trusted certificate can be remembered.
    void setProfileStored(bool stored);
    // The session log under the picture ("Details"); hidden unless asked for.
    void setDetailsShown(bool shown);
    bool detailsShown() const;
    // How soon a server that stopped answering is noticed (see VncClientWorker::setKeepAlive());
    // for the next connection.
    void setServerSilenceLimits(int intervalMs, int answerMs);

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

signals:
    // One sentence for the window's status bar: why a connection failed or ended, how to take
    // the keyboard back.
    void statusMessage(const QString &text);
    // The user asked to keep the password (and user name) that the server has just accepted.
    void credentialsRemembered(const QString &profileId, const QString &username,
                               const QString &password);
    // The user chose to trust this server certificate (PEM) for the profile.
    void certificateTrusted(const QString &profileId, const QString &certificatePem);
    // The session came up or ended (isConnected()).
    void connectedChanged(bool connected);
    // The user showed or hid the session log, for the next tabs to open the same way.
    void detailsShownChanged(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void log(const QString &text);
    // The one line in the toolbar that says where the session stands.
    void setStatusLine(const QString &text);
    // The toolbar for where the session stands.
    void updateControls();
    void resetTargetLabel();

    // The tunnel (VncSessionWidgetTunnel.cpp).
    bool tunnelRequested() const;
    void setUpTunnel();
    void startTunnel();
    void onTunnelReady(const QString &socketPath);
    void onTunnelFailed(const QString &reason);

    // Connecting again by itself after the server went (VncSessionWidgetReconnect.cpp).
    void setUpAutoReconnect();
    void noteFailureForReconnect(const vnc::ConnectionFailure &failure);
    // After the released session ended by itself: true when a new attempt is counted down.
    bool scheduleAutoReconnect();
    void onReconnectTick();
    void cancelAutoReconnect();

    // Connection flow (VncSessionWidget.cpp).
    void setUpSession();
    void startWorker(const QString &host, int port);
    void onSessionStatusChanged(VncSession::Status status);
    void onSessionReleased();

    // Keyboard, clipboard and full screen (VncSessionWidgetInput.cpp).
    void setUpInput();
    void attachInput(VncClientWorker *sessionWorker);
    void detachInput();
    void startSessionInput();
    void stopSessionInput();
    void enterFullScreen();
    void leaveFullScreen();
    bool isFullScreen() const;
    void closeFullScreenForGood();
    // The host key was tapped: the program has the keyboard again.
    void releaseKeyboard();
    void onDisplayFocusIn();

    // Failures, the end of a session and the prompts they lead to (VncSessionWidgetPrompts.cpp).
    void onWorkerFailed(const vnc::ConnectionFailure &failure);
    void onSessionEnded(const QString &reason);
    void onSessionEstablished();
    void showOutcome(const QString &text);
    // After the failed connection's thread is released; true when a new attempt was started or
    // the tab was closed while it asked (then the caller must not touch the tab).
    bool runPendingPrompt();
    bool askForCredentials(const vnc::ConnectionFailure &failure);
    bool askToTrustCertificate(const vnc::ConnectionFailure &failure);
    QString sessionUsername() const;

    // Rendering and input (VncSessionWidgetView.cpp).
    void onFrameReady(const QImage &frame, const QRegion &changed, quint64 frameId);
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
    // The remote desktop follows the display area (the profile's dynamic resolution), shown at
    // 100 %, while the server takes the sizes asked for.
    void scheduleDesktopSize();
    void sendDesktopSize();
    QSize wantedDesktopSize() const;
    void onDesktopResizeRefused(const QString &reason);
    void onDesktopSizeUnanswered();
    // "The server is not answering" over the picture, while it is so.
    void onServerAnsweringChanged(bool answering);
    void placeSilenceBanner();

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
    QToolButton *detailsButton = nullptr;
    QLabel *statusLabel = nullptr;
    // Ends the count-down to the next automatic attempt.
    QToolButton *cancelReconnectButton = nullptr;
    // Over the picture while the server does not answer, with a Disconnect of its own.
    QFrame *silenceBanner = nullptr;
    QPushButton *bannerDisconnectButton = nullptr;
    // The optional SSH tunnel; the worker connects to its socket.
    ssh::SshTunnel *tunnel = nullptr;
    // The connection: its worker, the worker's thread, and where it stands.
    VncSession *session = nullptr;
    // The status the tab last showed: leaving Connected ends the session's input.
    VncSession::Status shownStatus = VncSession::Status::Disconnected;
    // What the user typed or decided for this tab; wins over the profile's stored values.
    std::optional<QString> enteredPassword;
    QString enteredUsername;
    bool rememberEntered = false;
    QString sessionTrustedCertificate;
    bool profileStored = false;
    // A failure that asks the user something once its connection is released.
    std::optional<vnc::ConnectionFailure> pendingPrompt;
    // Why the last session ended by itself; shown with "Disconnected".
    QString endReason;
    QImage lastFrame;
    // Held while the label reads a frame's pixels: the worker may write the frame shown.
    const std::shared_ptr<QMutex> frameLock = std::make_shared<QMutex>();
    // What lastFrame changed against the picture the label shows.
    QRegion changedSinceRender;
    double zoomFactor = 1.0;
    bool fitToWindow = true;
    // The remote desktop is asked to take the display area's size (see scheduleDesktopSize()).
    bool remoteFollowsWindow = false;
    // The last size asked for in this session.
    QSize askedDesktopSize;
    // A session of this tab ended by itself: attempts follow until one connects, the user
    // ends it, a login is refused, or the attempts have taken too long.
    bool reconnecting = false;
    // Attempts made in this series, and the seconds waited for them so far.
    int reconnectAttempts = 0;
    int reconnectWaited = 0;
    int reconnectSecondsLeft = 0;
    QTimer *reconnectTimer = nullptr;
    // Waits for the window edge to stop moving before a size is asked for.
    QTimer *desktopSizeTimer = nullptr;
    // How long a server may take to show the size asked for before it counts as refused.
    QTimer *desktopAnswerTimer = nullptr;
    bool viewOnlyActive = false;
    QSize renderedSize;
    // The frame (cache key) the label shows at renderedSize; 0 while it shows none.
    qint64 renderedFrameKey = 0;
    // A render asked for while the tab was hidden; done when it is shown.
    bool renderWhenShown = false;
    // The id of lastFrame while it has not been rendered yet, else 0.
    quint64 unseenFrameId = 0;
    // At most one render per 32 ms; the newest frame is rendered when the interval has passed.
    FrameThrottle *frameThrottle = nullptr;
    VncInputForwarder *inputForwarder = nullptr;
    VncClipboardBridge *clipboardBridge = nullptr;
    // Created on the first full screen; it borrows scrollArea while shown.
    VncFullScreenWindow *fullScreenWindow = nullptr;
    // Where scrollArea goes back to when full screen ends.
    int scrollAreaLayoutIndex = -1;
    int scrollAreaFrameShape = 0;
    QString scrollAreaStyleSheet;
    // The display's tool tip shows once each time it takes the keyboard, not all day long.
    bool displayToolTipShown = false;
};
