/*
 * Drives a VNC tab through the questions and failures of connecting: a password that is refused,
 * cancelled or still being asked for when the tab closes, a refused connection, and a server
 * certificate that is unknown or differs from the trusted one. A test starts its server, builds a
 * VncTabProbe on a profile for that port and sets up a ModalHandler before it clicks
 * connectButton, because the dialog comes up while the test waits. The outcome is then read from
 * signal spies, the tab's log, display text and buttons, and the server's counters. The
 * certificate tests need Xvnc and openssl, and are skipped otherwise.
 */
#include "../app/ModalHandler.h"
#include "LoopbackSockets.h"
#include "RfbTestServer.h"
#include "ScriptedRfbServer.h"
#include "TestCertificates.h"
#include "VncTabProbe.h"
#include "XvncServer.h"

#include "vnc/ServerCertificate.h"
#include "vnc/VncCredentialsDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace testnet;

// What the tab tells and asks when a connection does not simply work, through the real tab and
// its real dialogs against real servers on loopback.
namespace {

const QByteArray kPassword = "secret12";

// Fills the credentials dialog as a user would and presses OK (or Cancel when password is null).
std::unique_ptr<ModalHandler> answerLogin(const QString &password, bool remember,
                                          QString *reasonShown = nullptr,
                                          bool *rememberOffered = nullptr)
{
    // The lambda copies its captures because it runs after this function has returned. The two out
    // pointers still point at the caller's variables, which must therefore outlive the handler.
    return ModalHandler::on<VncCredentialsDialog>([=](VncCredentialsDialog *dialog) {
        if (reasonShown)
            *reasonShown = dialog->findChild<QLabel *>(QStringLiteral("reasonLabel"))->text();
        auto *check = dialog->findChild<QCheckBox *>(QStringLiteral("rememberCheck"));
        // isVisibleTo asks whether the box would show along with the dialog, so the answer does
        // not depend on the dialog itself being on screen already.
        if (rememberOffered)
            *rememberOffered = check->isVisibleTo(dialog);
        // Null is not the same as empty: QString() cancels, while an empty but non-null string
        // would type nothing and still press OK.
        if (password.isNull()) {
            dialog->reject();
            return;
        }
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit")), password);
        // Ticked even when the box is hidden, so a test can ask for remembering where the dialog
        // does not offer it.
        check->setChecked(remember);
        dialog->accept();
    });
}

// Lets a listener pick a port and closes it again, so that nothing listens there and a connection
// to the returned port is refused.
std::uint16_t closedPort()
{
    std::uint16_t port = 0;
    int listener = listenOnLoopback(1, &port);
    closeSocket(listener);
    return port;
}

} // namespace

class TestVncSessionWidgetPrompts : public QObject
{
    Q_OBJECT

private slots:
    void wrongThenRightPasswordIsRemembered();
    void cancelledLogin();
    void quickConnectOffersNoRemembering();
    void tabClosedWhileAsking();
    void failureIsShownAndConnectWorksAgain();
    void certificateTrustedAfterItsFingerprint_data();
    void certificateTrustedAfterItsFingerprint();
    void changedCertificateIsRefused();

private:
    // A self-signed certificate for 127.0.0.1 in scratch (name.pem, name.key).
    bool makeCertificate(const QString &name, bool subjectAltName = true);
    // Xvnc arguments that name server.pem and server.key, so makeCertificate("server") has to
    // succeed first.
    QStringList x509Server() const;

    // One directory for the whole run, shared by the certificate tests and removed with the test
    // object.
    QTemporaryDir scratch;
};

void TestVncSessionWidgetPrompts::wrongThenRightPasswordIsRemembered()
{
    RfbTestServer server(32, 16, kPassword);
    QVERIFY(server.start());
    VncTabProbe probe(loopbackVncProfile(server.port()));
    // Makes the login dialog offer to remember the password; quickConnectOffersNoRemembering
    // leaves this call out.
    probe.tab()->setProfileStored(true);
    QSignalSpy remembered(probe.tab(), &VncSessionWidget::credentialsRemembered);

    QString firstReason;
    QString secondReason;
    // Both answers tick the box, the wrong one too, so the single signal checked below shows that
    // "nope" was not announced for keeping.
    auto first = answerLogin(QStringLiteral("nope"), true, &firstReason);
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return first->wasHandled(); }, 10000));
    // Set up as soon as the first dialog is dealt with, ready for the question that follows the
    // refused password.
    auto second = answerLogin(QString::fromLatin1(kPassword), true, &secondReason);
    QVERIFY(QTest::qWaitFor([&] { return second->wasHandled(); }, 10000));
    QVERIFY(probe.waitForConnected(10000));
    QVERIFY(probe.waitForPicture());

    // The two reasons differ: the first dialog opens because the server wants a password, the
    // second because it turned one down.
    QCOMPARE(firstReason, vnc::failureSentence(vnc::FailureKind::PasswordRequired));
    QCOMPARE(secondReason, vnc::failureSentence(vnc::FailureKind::AuthenticationFailed));
    // Only what the server accepted is kept; one check per password typed.
    QCOMPARE(remembered.size(), 1);
    QCOMPARE(remembered.first().at(0).toString(), QStringLiteral("session-test"));
    QCOMPARE(remembered.first().at(2).toString(), QString::fromLatin1(kPassword));
    QCOMPARE(server.authenticationAttempts(), 2);
    // No log line may carry the password, whether from the tab or from the library.
    for (const QString &line : probe.logLines())
        QVERIFY2(!line.contains(QString::fromLatin1(kPassword)), qPrintable(line));
}

void TestVncSessionWidgetPrompts::cancelledLogin()
{
    RfbTestServer server(32, 16, kPassword);
    QVERIFY(server.start());
    VncTabProbe probe(loopbackVncProfile(server.port()));
    QSignalSpy status(probe.tab(), &VncSessionWidget::statusMessage);

    // The null password makes the handler reject the dialog; it returns before it looks at the
    // remember argument.
    auto handler = answerLogin(QString(), false);
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return handler->wasHandled(); }, 10000));
    QVERIFY(probe.waitForLog(QStringLiteral("Login cancelled.")));
    QVERIFY(probe.waitForReleased());

    const QString sentence = vnc::failureSentence(vnc::FailureKind::PasswordRequired);
    // A cancelled login ends like a failure: the display and the one status message give the
    // password-required sentence, while the log says that the login was cancelled.
    QCOMPARE(probe.display()->text(), sentence);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().at(0).toString(), sentence);
    QVERIFY(probe.button("connectButton")->isEnabled());
    QVERIFY(!probe.button("disconnectButton")->isEnabled());
    // Zero attempts show that cancelling sent the server no answer at all, not an empty password.
    QCOMPARE(server.authenticationAttempts(), 0);
}

void TestVncSessionWidgetPrompts::quickConnectOffersNoRemembering()
{
    RfbTestServer server(32, 16, kPassword);
    QVERIFY(server.start());
    VncTabProbe probe(loopbackVncProfile(server.port()));
    QSignalSpy remembered(probe.tab(), &VncSessionWidget::credentialsRemembered);

    // Starts as true, so the check for false below passes only if the handler really looked at the
    // box.
    bool offered = true;
    auto handler = answerLogin(QString::fromLatin1(kPassword), true, nullptr, &offered);
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return handler->wasHandled(); }, 10000));
    QVERIFY(probe.waitForConnected(10000));
    QVERIFY(!offered);
    // The handler ticked the hidden box and the login succeeded, and still nothing may be
    // announced for keeping.
    QCOMPARE(remembered.size(), 0);
}

void TestVncSessionWidgetPrompts::tabClosedWhileAsking()
{
    RfbTestServer server(32, 16, kPassword);
    QVERIFY(server.start());
    auto probe = std::make_unique<VncTabProbe>(loopbackVncProfile(server.port()));
    // Closes the tab from inside its own open dialog. The code that opened the dialog must then
    // cope with the tab being gone when control comes back to it.
    auto handler =
        ModalHandler::on<VncCredentialsDialog>([&](VncCredentialsDialog *) { probe->close(); });
    QVERIFY(probe->click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return handler->wasHandled(); }, 10000));
    // The probe reports a null tab once the widget is destroyed, so this shows that closing was
    // not put off until the dialog ended.
    QVERIFY(!probe->tab());
    QCOMPARE(server.authenticationAttempts(), 0);
}

void TestVncSessionWidgetPrompts::failureIsShownAndConnectWorksAgain()
{
    VncTabProbe probe(loopbackVncProfile(closedPort()));
    QSignalSpy status(probe.tab(), &VncSessionWidget::statusMessage);
    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForReleased());

    const QString sentence = vnc::failureSentence(vnc::FailureKind::ConnectionRefused);
    QCOMPARE(probe.display()->text(), sentence);
    QVERIFY(probe.logLines().contains(QStringLiteral("VNC error: %1").arg(sentence)));
    // The library's own line stays in the log.
    QVERIFY(!probe.logLines().filter(QStringLiteral("libvncclient: ")).isEmpty());
    // One failure gives one status message, although the log holds both the tab's line and the
    // library's.
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().at(0).toString(), sentence);
    QVERIFY(probe.button("connectButton")->isEnabled());
    QVERIFY(!probe.button("disconnectButton")->isEnabled());

    // Connect starts a new attempt.
    const int errorsBefore = probe.logLines().filter(QStringLiteral("VNC error: ")).size();
    // The first attempt's error line stays in the log, so waiting for the text alone would succeed
    // at once. The wait is for the count to grow, for example from 1 to 2.
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return probe.logLines().filter(QStringLiteral("VNC error: ")).size() > errorsBefore;
        },
        10000));
}

bool TestVncSessionWidgetPrompts::makeCertificate(const QString &name, bool subjectAltName)
{
    // Looks for Xvnc first, so no certificate is made when there is no server to use it. False
    // means that a tool is missing or the files could not be made, and callers skip the test.
    return !XvncServer::program().isEmpty() &&
           makeSelfSignedCertificate(scratch.path(), name, nullptr, subjectAltName);
}

QStringList TestVncSessionWidgetPrompts::x509Server() const
{
    // X509None is TLS with a server certificate and no password after it, so the certificate
    // question is the one dialog these tests have to answer.
    return {QStringLiteral("-geometry"),      QStringLiteral("64x48"),
            QStringLiteral("-SecurityTypes"), QStringLiteral("X509None"),
            QStringLiteral("-X509Cert"),      scratch.filePath(QStringLiteral("server.pem")),
            QStringLiteral("-X509Key"),       scratch.filePath(QStringLiteral("server.key"))};
}

void TestVncSessionWidgetPrompts::certificateTrustedAfterItsFingerprint_data()
{
    QTest::addColumn<bool>("subjectAltName");
    QTest::newRow("address in subjectAltName") << true;
    // What `openssl req -x509 -subj /CN=...` makes: its name never matches, trusted all the same.
    QTest::newRow("address in the common name only") << false;
}

void TestVncSessionWidgetPrompts::certificateTrustedAfterItsFingerprint()
{
    QFETCH(bool, subjectAltName);
    if (!makeCertificate(QStringLiteral("server"), subjectAltName))
        QSKIP("needs openssl and Xvnc");
    XvncServer server(x509Server(), 6);
    QVERIFY2(server.start(), qPrintable(server.errorOutput()));
    VncTabProbe probe(loopbackVncProfile(server.port()));
    probe.tab()->setProfileStored(true);
    QSignalSpy trusted(probe.tab(), &VncSessionWidget::certificateTrusted);

    QString shown;
    // The texts are copied before the click, since the box closes with it and may not be read
    // afterwards.
    auto handler = ModalHandler::on<QMessageBox>([&](QMessageBox *box) {
        shown = box->text() + QLatin1Char('\n') + box->informativeText();
        box->findChild<QPushButton *>(QStringLiteral("trustButton"))->click();
    });
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return handler->wasHandled(); }, 15000));
    QVERIFY(probe.waitForConnected(15000));

    QVERIFY(shown.startsWith(vnc::failureSentence(vnc::FailureKind::CertificateNotTrusted)));
    QCOMPARE(trusted.size(), 1);
    const QString pem = trusted.first().at(1).toString();
    QFile serverPem(scratch.filePath(QStringLiteral("server.pem")));
    QVERIFY(serverPem.open(QIODevice::ReadOnly));
    // Compares the parsed certificates rather than the PEM text, so differences in line ends or
    // surrounding text do not matter.
    QCOMPARE(vnc::certificateFromPem(pem.toLatin1()), vnc::certificateFromPem(serverPem.readAll()));
    // The fingerprint the user saw has to belong to the very certificate that was handed over as
    // trusted.
    QVERIFY(shown.contains(vnc::certificateFingerprint(vnc::certificateFromPem(pem.toLatin1()))));
    // What is wrong with it.
    QVERIFY2(shown.contains(QLatin1String("not signed by a known authority")), qPrintable(shown));
    // Checked in both directions: the complaint about the name must be missing when the address is
    // in subjectAltName and present when it is in the common name only.
    QCOMPARE(shown.contains(QLatin1String("issued for another name than 127.0.0.1")),
             !subjectAltName);

    // The trust holds for the next connection: no question again.
    probe.tab()->reconnect();
    // The log still holds the line of the first connection, so the second one is up when the count
    // reaches 2.
    const bool again = QTest::qWaitFor(
        [&] {
            return probe.logLines().filter(QStringLiteral("VNC connection established")).size() ==
                   2;
        },
        30000);
    QVERIFY2(
        again,
        qPrintable(probe.logLines().mid(probe.logLines().size() - 12).join(QLatin1Char('\n'))));
    // Still one signal: the reconnect used the trust already given and did not announce it again.
    QCOMPARE(trusted.size(), 1);
}

void TestVncSessionWidgetPrompts::changedCertificateIsRefused()
{
    if (!makeCertificate(QStringLiteral("server")) || !makeCertificate(QStringLiteral("other")))
        QSKIP("needs openssl and Xvnc");
    XvncServer server(x509Server(), 2);
    QVERIFY2(server.start(), qPrintable(server.errorOutput()));
    domain::SessionProfile profile = loopbackVncProfile(server.port());
    QFile otherPem(scratch.filePath(QStringLiteral("other.pem")));
    QVERIFY(otherPem.open(QIODevice::ReadOnly));
    // The profile trusts other.pem while the server presents server.pem, so the tab meets a
    // certificate that differs from the one it knows.
    profile.vnc.trustedCertificate = QString::fromLatin1(otherPem.readAll());
    VncTabProbe probe(profile);

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    auto handler = ModalHandler::on<QMessageBox>([&](QMessageBox *box) {
        icon = box->icon();
        // The box has to be closed here, or the tab would stay in it and never release the
        // connection.
        box->reject();
    });
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return handler->wasHandled(); }, 15000));
    QVERIFY(probe.waitForReleased());

    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(probe.display()->text(), vnc::failureSentence(vnc::FailureKind::CertificateChanged));
    QVERIFY(probe.button("connectButton")->isEnabled());
    // One accepted connection shows that the tab did not try again by itself after the refusal.
    QCOMPARE(server.connectionsAccepted(), 1);
}

// Supplies main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestVncSessionWidgetPrompts)
#include "tst_vncsessionwidget_prompts.moc"
