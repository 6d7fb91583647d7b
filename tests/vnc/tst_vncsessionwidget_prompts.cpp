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
    return ModalHandler::on<VncCredentialsDialog>([=](VncCredentialsDialog *dialog) {
        if (reasonShown)
            *reasonShown = dialog->findChild<QLabel *>(QStringLiteral("reasonLabel"))->text();
        auto *check = dialog->findChild<QCheckBox *>(QStringLiteral("rememberCheck"));
        if (rememberOffered)
            *rememberOffered = check->isVisibleTo(dialog);
        if (password.isNull()) {
            dialog->reject();
            return;
        }
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit")), password);
        check->setChecked(remember);
        dialog->accept();
    });
}

// The server's side of a set-up: version 3.8, then what it offers and answers.
enum class RestartedServer { Accepts, RefusesPassword, LocksOut, OffersNothingKnown };

void offerNoneAndServe(int socket, int servedMs)
{
    if (!ScriptedRfbServer::handshakeWithoutSecurity(socket))
        return;
    QThread::msleep(200);
    if (writeAll(socket, ScriptedRfbServer::rawUpdate({{QRect(0, 0, 4, 4), qRgb(0, 0, 200)}})))
        drainUntilClosed(socket, servedMs);
}

void restartedServer(int socket, RestartedServer kind)
{
    const auto reason = [](const QByteArray &text) {
        return u32(std::uint32_t(text.size())) + text;
    };
    switch (kind) {
    case RestartedServer::Accepts:
        offerNoneAndServe(socket, 10000);
        return;
    case RestartedServer::RefusesPassword: {
        bool ok = ScriptedRfbServer::exchangeVersion(socket) && writeAll(socket, u8(1) + u8(2));
        if (ok)
            readExactly(socket, 1, 3000, &ok);
        if (ok && writeAll(socket, QByteArray(16, '\x5a')))
            readExactly(socket, 16, 3000, &ok);
        if (ok)
            writeAll(socket, u32(1) + reason("Authentication failed"));
        return;
    }
    case RestartedServer::LocksOut:
        if (ScriptedRfbServer::exchangeVersion(socket))
            writeAll(socket, u8(0) + reason("Too many security failures"));
        return;
    case RestartedServer::OffersNothingKnown:
        if (ScriptedRfbServer::exchangeVersion(socket))
            writeAll(socket, u8(1) + u8(99));
        drainUntilClosed(socket, 3000);
        return;
    }
}

std::uint16_t closedPort()
{
    std::uint16_t port = 0;
    int listener = listenOnLoopback(1, &port);
    closeSocket(listener);
    return port;
}

} // namespace

Q_DECLARE_METATYPE(RestartedServer)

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
    void refusedLoginIsNotTriedAgain_data();
    void refusedLoginIsNotTriedAgain();

private:
    // A self-signed certificate for 127.0.0.1 in scratch (name.pem, name.key).
    bool makeCertificate(const QString &name, bool subjectAltName = true);
    QStringList x509Server() const;

    QTemporaryDir scratch;
};

void TestVncSessionWidgetPrompts::wrongThenRightPasswordIsRemembered()
{
    RfbTestServer server(32, 16, kPassword);
    QVERIFY(server.start());
    VncTabProbe probe(loopbackVncProfile(server.port()));
    probe.tab()->setProfileStored(true);
    QSignalSpy remembered(probe.tab(), &VncSessionWidget::credentialsRemembered);

    QString firstReason;
    QString secondReason;
    auto first = answerLogin(QStringLiteral("nope"), true, &firstReason);
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return first->wasHandled(); }, 10000));
    auto second = answerLogin(QString::fromLatin1(kPassword), true, &secondReason);
    QVERIFY(QTest::qWaitFor([&] { return second->wasHandled(); }, 10000));
    QVERIFY(probe.waitForConnected(10000));
    QVERIFY(probe.waitForPicture());

    QCOMPARE(firstReason, vnc::failureSentence(vnc::FailureKind::PasswordRequired));
    QCOMPARE(secondReason, vnc::failureSentence(vnc::FailureKind::AuthenticationFailed));
    // Only what the server accepted is kept; one check per password typed.
    QCOMPARE(remembered.size(), 1);
    QCOMPARE(remembered.first().at(0).toString(), QStringLiteral("session-test"));
    QCOMPARE(remembered.first().at(2).toString(), QString::fromLatin1(kPassword));
    QCOMPARE(server.authenticationAttempts(), 2);
    for (const QString &line : probe.logLines())
        QVERIFY2(!line.contains(QString::fromLatin1(kPassword)), qPrintable(line));
}

void TestVncSessionWidgetPrompts::cancelledLogin()
{
    RfbTestServer server(32, 16, kPassword);
    QVERIFY(server.start());
    VncTabProbe probe(loopbackVncProfile(server.port()));
    QSignalSpy status(probe.tab(), &VncSessionWidget::statusMessage);

    auto handler = answerLogin(QString(), false);
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return handler->wasHandled(); }, 10000));
    QVERIFY(probe.waitForLog(QStringLiteral("Login cancelled.")));
    QVERIFY(probe.waitForReleased());

    const QString sentence = vnc::failureSentence(vnc::FailureKind::PasswordRequired);
    QCOMPARE(probe.display()->text(), sentence);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().at(0).toString(), sentence);
    QVERIFY(probe.button("connectButton")->isEnabled());
    QVERIFY(!probe.button("disconnectButton")->isEnabled());
    QCOMPARE(server.authenticationAttempts(), 0);
}

void TestVncSessionWidgetPrompts::quickConnectOffersNoRemembering()
{
    RfbTestServer server(32, 16, kPassword);
    QVERIFY(server.start());
    VncTabProbe probe(loopbackVncProfile(server.port()));
    QSignalSpy remembered(probe.tab(), &VncSessionWidget::credentialsRemembered);

    bool offered = true;
    auto handler = answerLogin(QString::fromLatin1(kPassword), true, nullptr, &offered);
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return handler->wasHandled(); }, 10000));
    QVERIFY(probe.waitForConnected(10000));
    QVERIFY(!offered);
    QCOMPARE(remembered.size(), 0);
}

void TestVncSessionWidgetPrompts::tabClosedWhileAsking()
{
    RfbTestServer server(32, 16, kPassword);
    QVERIFY(server.start());
    auto probe = std::make_unique<VncTabProbe>(loopbackVncProfile(server.port()));
    auto handler =
        ModalHandler::on<VncCredentialsDialog>([&](VncCredentialsDialog *) { probe->close(); });
    QVERIFY(probe->click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return handler->wasHandled(); }, 10000));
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
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().at(0).toString(), sentence);
    QVERIFY(probe.button("connectButton")->isEnabled());
    QVERIFY(!probe.button("disconnectButton")->isEnabled());

    // Connect starts a new attempt.
    const int errorsBefore = probe.logLines().filter(QStringLiteral("VNC error: ")).size();
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return probe.logLines().filter(QStringLiteral("VNC error: ")).size() > errorsBefore;
        },
        10000));
}

bool TestVncSessionWidgetPrompts::makeCertificate(const QString &name, bool subjectAltName)
{
    return !XvncServer::program().isEmpty() &&
           makeSelfSignedCertificate(scratch.path(), name, nullptr, subjectAltName);
}

QStringList TestVncSessionWidgetPrompts::x509Server() const
{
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
    QCOMPARE(vnc::certificateFromPem(pem.toLatin1()), vnc::certificateFromPem(serverPem.readAll()));
    QVERIFY(shown.contains(vnc::certificateFingerprint(vnc::certificateFromPem(pem.toLatin1()))));
    // What is wrong with it.
    QVERIFY2(shown.contains(QLatin1String("not signed by a known authority")), qPrintable(shown));
    QCOMPARE(shown.contains(QLatin1String("issued for another name than 127.0.0.1")),
             !subjectAltName);

    // The trust holds for the next connection: no question again.
    probe.tab()->reconnect();
    const bool again = QTest::qWaitFor(
        [&] {
            return probe.logLines().filter(QStringLiteral("VNC connection established")).size() ==
                   2;
        },
        30000);
    QVERIFY2(
        again,
        qPrintable(probe.logLines().mid(probe.logLines().size() - 12).join(QLatin1Char('\n'))));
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
    profile.vnc.trustedCertificate = QString::fromLatin1(otherPem.readAll());
    VncTabProbe probe(profile);

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    auto handler = ModalHandler::on<QMessageBox>([&](QMessageBox *box) {
        icon = box->icon();
        box->reject();
    });
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return handler->wasHandled(); }, 15000));
    QVERIFY(probe.waitForReleased());

    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(probe.display()->text(), vnc::failureSentence(vnc::FailureKind::CertificateChanged));
    QVERIFY(probe.button("connectButton")->isEnabled());
    QCOMPARE(server.connectionsAccepted(), 1);
}

void TestVncSessionWidgetPrompts::refusedLoginIsNotTriedAgain_data()
{
    QTest::addColumn<RestartedServer>("restarted");
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<vnc::FailureKind>("failure");

    const QString password = QString::fromLatin1(kPassword);
    QTest::newRow("server back") << RestartedServer::Accepts << password << vnc::FailureKind::Other;
    QTest::newRow("password refused")
        << RestartedServer::RefusesPassword << password << vnc::FailureKind::AuthenticationFailed;
    QTest::newRow("password asked for")
        << RestartedServer::RefusesPassword << QString() << vnc::FailureKind::PasswordRequired;
    QTest::newRow("logins locked out")
        << RestartedServer::LocksOut << password << vnc::FailureKind::TooManyAuthenticationFailures;
    QTest::newRow("no security type in common") << RestartedServer::OffersNothingKnown << password
                                                << vnc::FailureKind::SecurityTypeNotSupported;
}

// A server that went away is tried again by itself; once it refuses the login (or the set-up
// needs the user), no further attempt is counted down, whatever the profile says.
void TestVncSessionWidgetPrompts::refusedLoginIsNotTriedAgain()
{
    QFETCH(RestartedServer, restarted);
    QFETCH(QString, storedPassword);
    QFETCH(vnc::FailureKind, failure);

    ScriptedRfbServer server(
        [restarted](int socket, int index) {
            // The first session ends by the server's side, as a restart does.
            if (index == 0)
                offerNoneAndServe(socket, 300);
            else
                restartedServer(socket, restarted);
        },
        6);
    QVERIFY(server.start());
    domain::SessionProfile profile = loopbackVncProfile(server.port());
    profile.vnc.reconnectAutomatically = true;
    if (!storedPassword.isNull())
        profile.auth.password = storedPassword;
    VncTabProbe probe(profile);
    // The login dialog a refused password brings up is left with Cancel.
    auto handler = answerLogin(QString(), false);

    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForLog(QStringLiteral("Reconnecting in 1 s (attempt 1)."), 10000));
    if (failure == vnc::FailureKind::Other) {
        QVERIFY(QTest::qWaitFor(
            [&] {
                return probe.logLines()
                           .filter(QStringLiteral("VNC connection established"))
                           .size() == 2;
            },
            10000));
        QVERIFY(probe.waitForConnected());
        return;
    }
    QVERIFY(probe.waitForLog(QStringLiteral("VNC error: %1").arg(vnc::failureSentence(failure)),
                             10000));
    QVERIFY(probe.waitForReleased());
    const int connections = server.connectionsAccepted();
    // Past the moment a second attempt would have been due.
    QTest::qWait(2500);
    QCOMPARE(server.connectionsAccepted(), connections);
    QVERIFY(probe.logLines().filter(QStringLiteral("Reconnecting in 2 s")).isEmpty());
    QVERIFY(probe.button("cancelReconnectButton")->isHidden());
    QVERIFY(!probe.label("statusLabel")->text().startsWith(QStringLiteral("Reconnecting")));
    QVERIFY(probe.button("connectButton")->isEnabled());
    const bool asksTheUser = failure == vnc::FailureKind::AuthenticationFailed ||
                             failure == vnc::FailureKind::PasswordRequired;
    QCOMPARE(handler->wasHandled(), asksTheUser);
}

QTEST_MAIN(TestVncSessionWidgetPrompts)
#include "tst_vncsessionwidget_prompts.moc"
