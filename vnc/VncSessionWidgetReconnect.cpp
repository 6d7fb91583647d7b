// VncSessionWidget connecting again by itself after a session ended that the user did not end
// (the server restarted, the network went): attempts after 1, 2, 4 ... 30 s, for a few minutes.
#include "vnc/VncSessionWidget.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

const int kFirstDelaySeconds = 1;
const int kLongestDelaySeconds = 30;
// No attempt starts once the waits of a series would pass this.
const int kMostWaitedSeconds = 180;

int delayBefore(int attempt)
{
    int delay = kFirstDelaySeconds;
    for (int i = 0; i < attempt && delay < kLongestDelaySeconds; ++i)
        delay *= 2;
    return std::min(delay, kLongestDelaySeconds);
}

} // namespace

void VncSessionWidget::setUpAutoReconnect()
{
    reconnectTimer = new QTimer(this);
    reconnectTimer->setInterval(1000);
    connect(reconnectTimer, &QTimer::timeout, this, &VncSessionWidget::onReconnectTick);
    connect(cancelReconnectButton, &QToolButton::clicked, this, [this] {
        cancelAutoReconnect();
        log(QStringLiteral("Not reconnecting: cancelled."));
        setStatusLine(QStringLiteral("Disconnected"));
    });
}

void VncSessionWidget::noteFailureForReconnect(const vnc::ConnectionFailure &failure)
{
    if (!reconnecting)
        return;
    switch (failure.kind) {
    // The server may be on its way back.
    case vnc::FailureKind::Other:
    case vnc::FailureKind::ConnectionRefused:
    case vnc::FailureKind::HostNotFound:
    case vnc::FailureKind::TimedOut:
    case vnc::FailureKind::ServerClosed:
        return;
    // A login, a certificate or the security set-up needs the user; trying again cannot help
    // (and failed logins count against the account).
    default:
        reconnecting = false;
        return;
    }
}

bool VncSessionWidget::scheduleAutoReconnect()
{
    const int delay = delayBefore(reconnectAttempts);
    if (reconnectWaited + delay > kMostWaitedSeconds) {
        reconnecting = false;
        const QString gaveUp =
            QStringLiteral("Not reconnecting any more: the server has not come back.");
        log(gaveUp);
        setStatusLine(gaveUp);
        return false;
    }
    reconnectWaited += delay;
    ++reconnectAttempts;
    reconnectSecondsLeft = delay;
    log(QStringLiteral("Reconnecting in %1 s (attempt %2).").arg(delay).arg(reconnectAttempts));
    setStatusLine(QStringLiteral("Reconnecting in %1 s...").arg(reconnectSecondsLeft));
    reconnectTimer->start();
    updateControls();
    return true;
}

void VncSessionWidget::onReconnectTick()
{
    if (--reconnectSecondsLeft > 0) {
        setStatusLine(QStringLiteral("Reconnecting in %1 s...").arg(reconnectSecondsLeft));
        return;
    }
    reconnectTimer->stop();
    updateControls();
    // The ended session's worker is gone (the count-down starts once it is released), but the
    // user may have started a connection meanwhile.
    if (session->hasWorker() || session->isActive() || !reconnecting)
        return;
    startConnection();
}

void VncSessionWidget::cancelAutoReconnect()
{
    reconnecting = false;
    if (reconnectTimer)
        reconnectTimer->stop();
    if (cancelReconnectButton)
        cancelReconnectButton->hide();
}
