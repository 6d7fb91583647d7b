// The part of VncSessionWidget that tells the user why a connection failed or ended, and asks
// what the server needs: a password, or trust in its certificate.
#include "vnc/VncSessionWidget.h"

#include "vnc/FrameLabel.h"
#include "vnc/FrameThrottle.h"
#include "vnc/ServerCertificate.h"
#include "vnc/VncCredentialsDialog.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

// Takes a failed attempt from its error message to a retry. onWorkerFailed() shows the message and
// parks a failure the user can answer in pendingPrompt; runPendingPrompt() later opens the
// matching dialog. An accepted dialog stores its answer in members of the tab and calls
// startConnection() itself. A true result tells the caller to stop, because a new attempt was
// started or the tab went away; false means there was nothing to ask or the user declined.
void VncSessionWidget::setProfileStored(bool stored)
{
    profileStored = stored;
}

// A name typed in the login dialog wins, then the profile's VNC user name, then its general one.
QString VncSessionWidget::sessionUsername() const
{
    if (!enteredUsername.isEmpty())
        return enteredUsername;
    return profile.vnc.username.isEmpty() ? profile.auth.username : profile.vnc.username;
}

void VncSessionWidget::showOutcome(const QString &text)
{
    // A scheduled render must not paint the last frame over the text.
    frameThrottle->reset();
    // This also clears renderWhenShown, which would otherwise make the next showEvent() draw the
    // last frame over the text.
    forgetRenderedPicture();
    displayLabel->setText(text);
    // The session may have set the remote's cursor or the dot cursor on the label.
    displayLabel->unsetCursor();
}

void VncSessionWidget::onWorkerFailed(const vnc::ConnectionFailure &failure)
{
    log(QStringLiteral("VNC error: %1").arg(failure.message));
    showOutcome(failure.message);
    updateControls();
    emit statusMessage(failure.message);

    // No dialog opens here; the failure is only parked for runPendingPrompt().
    switch (failure.kind) {
    case vnc::FailureKind::PasswordRequired:
    case vnc::FailureKind::AuthenticationFailed:
        pendingPrompt = failure;
        break;
    case vnc::FailureKind::CertificateNotTrusted:
    case vnc::FailureKind::CertificateChanged:
        // Without the certificate itself there is nothing to store as trusted, so the user gets
        // the message alone.
        if (!failure.certificate.isEmpty())
            pendingPrompt = failure;
        break;
    default:
        break;
    }
}

void VncSessionWidget::onSessionEnded(const QString &reason)
{
    endReason = reason;
    emit statusMessage(QStringLiteral("VNC session ended: %1").arg(reason));
}

void VncSessionWidget::onSessionEstablished()
{
    // Cleared before the signal, so a later reconnect with the same password does not announce it
    // again.
    if (!rememberEntered || !enteredPassword)
        return;
    // Kept only now that the server has accepted it.
    rememberEntered = false;
    emit credentialsRemembered(profile.id, sessionUsername(), *enteredPassword);
    log(QStringLiteral("Password saved with the profile."));
}

bool VncSessionWidget::runPendingPrompt()
{
    if (!pendingPrompt)
        return false;
    // Copied and reset before the dialog runs its own event loop: each failure is asked about
    // once, and a new one can be parked meanwhile.
    const vnc::ConnectionFailure failure = *pendingPrompt;
    pendingPrompt.reset();
    session->setRestartWhenReleased(false);
    if (failure.kind == vnc::FailureKind::CertificateNotTrusted ||
        failure.kind == vnc::FailureKind::CertificateChanged)
        return askToTrustCertificate(failure);
    // Only the two login kinds are left, as onWorkerFailed() parks no others.
    return askForCredentials(failure);
}

bool VncSessionWidget::askForCredentials(const vnc::ConnectionFailure &failure)
{
    // On the heap: should the tab be closed while the dialog waits (the window closing), the
    // dialog goes with it, nothing here follows, and the caller is told to stop (true).
    const QPointer<VncSessionWidget> alive(this);
    const QPointer<VncCredentialsDialog> dialog =
        new VncCredentialsDialog(QStringLiteral("%1:%2").arg(profile.host).arg(profile.port),
                                 failure.message, failure.needsUsername, profileStored, this);
    dialog->setUsername(sessionUsername());
    const int answer = dialog->exec();
    if (!alive || !dialog)
        return true;
    // Deletion waits for the event loop, so the fields can still be read below.
    dialog->deleteLater();
    if (answer != QDialog::Accepted) {
        log(QStringLiteral("Login cancelled."));
        return false;
    }
    enteredPassword = dialog->password();
    // When the server wants no user name, an earlier entered one stays as it is.
    if (failure.needsUsername)
        enteredUsername = dialog->username();
    // Only noted here; onSessionEstablished() acts on it.
    rememberEntered = dialog->rememberPassword();
    startConnection();
    return true;
}

bool VncSessionWidget::askToTrustCertificate(const vnc::ConnectionFailure &failure)
{
    const bool changed = failure.kind == vnc::FailureKind::CertificateChanged;
    const QPointer<VncSessionWidget> alive(this);
    const QPointer<QMessageBox> box =
        new QMessageBox(changed ? QMessageBox::Warning : QMessageBox::Question,
                        changed ? QStringLiteral("Server certificate changed")
                                : QStringLiteral("Server certificate not trusted"),
                        failure.message, QMessageBox::NoButton, this);
    // Two problems "a" and "b" give "The certificate is a, b." and a blank line; with none, the
    // text starts at the fingerprint.
    const QString problems = failure.certificateProblems.isEmpty()
                                 ? QString()
                                 : QStringLiteral("The certificate is %1.\n\n")
                                       .arg(failure.certificateProblems.join(QLatin1String(", ")));
    box->setInformativeText(
        QStringLiteral("%1SHA-256 fingerprint of the certificate the server shows now:\n%2\n\n"
                       "Trust it only if it is the fingerprint the server's administrator "
                       "gave you. Trusting it accepts exactly this certificate for this "
                       "connection, even where its name or dates do not fit.")
            .arg(problems, failure.certificateFingerprint));
    QPushButton *trust = box->addButton(changed ? QStringLiteral("Trust the New Certificate")
                                                : QStringLiteral("Trust This Certificate"),
                                        QMessageBox::AcceptRole);
    trust->setObjectName(QStringLiteral("trustButton"));
    QPushButton *refuse = box->addButton(QMessageBox::Cancel);
    // Enter and Escape both refuse, so trusting takes a deliberate choice.
    box->setDefaultButton(refuse);
    box->setEscapeButton(refuse);
    box->exec();
    if (!alive || !box)
        return true;
    box->deleteLater();
    // exec() gives no dependable answer for custom buttons, hence the comparison with the clicked
    // one.
    if (box->clickedButton() != trust) {
        log(QStringLiteral("Server certificate not trusted."));
        return false;
    }

    // PEM is plain ASCII, so Latin-1 loses nothing. It is set before startConnection() so that the
    // new attempt can use it.
    sessionTrustedCertificate = QString::fromLatin1(vnc::certificateToPem(failure.certificate));
    log(QStringLiteral("Trusting the server certificate with SHA-256 fingerprint %1%2.")
            .arg(failure.certificateFingerprint, profileStored ? QStringLiteral(" for this profile")
                                                               : QStringLiteral(" for this tab")));
    // For a profile that is not stored, the trust lives only in this tab's member.
    if (profileStored)
        emit certificateTrusted(profile.id, sessionTrustedCertificate);
    startConnection();
    return true;
}
