/*
 * Pins down how the library's log lines become a failure kind, a decision about a compatibility
 * attempt and a sentence for the user. classify() covers set-ups that failed, where flags about
 * the attempt complement the lines; sessionEnd() covers sessions that were already running, where
 * the lines are the sole input. Rows that share lines but differ in a flag show which flag tips
 * the result.
 */
#include "vnc/ConnectionFailure.h"

#include <QTest>

using vnc::FailureKind;

// The classes of failed set-ups, from the lines libvncclient 0.9.14 logs for each (as seen
// against Xvnc, x11vnc, libvncserver and closed, unknown or silent endpoints).
class TestConnectionFailure : public QObject
{
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void sessionEnd_data();
    void sessionEnd();
};

void TestConnectionFailure::classify_data()
{
    // Each row streams its values in the order of these columns, so a swapped pair of the bool
    // columns would still compile and test something else.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("passwordMissing");
    QTest::addColumn<bool>("credentialsSent");
    QTest::addColumn<bool>("timeLimitReached");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<bool>("fallback");

    // Shared by the next two rows, so that the time limit is the only difference between them.
    const QStringList refused{QStringLiteral("ConnectClientToTcpAddr6: connect"),
                              QStringLiteral("Unable to connect to VNC server")};
    QTest::newRow("refused") << refused << false << false << false << false
                             << FailureKind::ConnectionRefused << false;
    // The same lines as a refusal, but the reached time limit must win and give TimedOut.
    QTest::newRow("no answer within the time-out")
        << refused << false << false << true << false << FailureKind::TimedOut << false;
    // The general line about being unable to connect also appears for a refusal, so the
    // getaddrinfo line has to decide.
    QTest::newRow("unknown host")
        << QStringList{QStringLiteral("ConnectClientToTcpAddr6: getaddrinfo (Name or service not "
                                      "known)"),
                       QStringLiteral("Unable to connect to VNC server")}
        << false << false << false << false << FailureKind::HostNotFound << false;
    // The flag says that no password was available; nothing was sent, so this must not count as a
    // wrong password.
    QTest::newRow("no password") << QStringList{QStringLiteral("Selected Security Scheme 2"),
                                                QStringLiteral("Reading password failed")}
                                 << true << false << false << false << FailureKind::PasswordRequired
                                 << false;
    // This and the next two rows describe one fault in three wordings. All have credentials sent
    // and must give the same kind.
    QTest::newRow("wrong password (Xvnc)")
        << QStringList{QStringLiteral("VNC connection failed: Authentication failure")} << false
        << true << false << false << FailureKind::AuthenticationFailed << false;
    QTest::newRow("wrong password (libvncserver)")
        << QStringList{QStringLiteral("VNC connection failed: password check failed!")} << false
        << true << false << false << FailureKind::AuthenticationFailed << false;
    QTest::newRow("wrong password (RFB 3.3)")
        << QStringList{QStringLiteral("VNC authentication failed")} << false << true << false
        << false << FailureKind::AuthenticationFailed << false;
    // Starts with the same words as a wrong password, so the reason after the colon has to be told
    // apart. No credentials were sent in this attempt.
    QTest::newRow("locked out") << QStringList{QStringLiteral(
                                       "VNC connection failed: Too many security failures")}
                                << false << false << false << false
                                << FailureKind::TooManyAuthenticationFailures << false;
    // The number at the end of the line varies with the server, while the kind names only the
    // unsupported scheme.
    QTest::newRow("unknown security type")
        << QStringList{QStringLiteral("Unknown authentication scheme from VNC server: 19")} << false
        << false << false << false << FailureKind::SecurityTypeNotSupported << false;
    // The handshake line comes last here, yet the certificate lines before it must set the kind;
    // otherwise this would be TlsHandshakeFailed.
    QTest::newRow("certificate of an unknown issuer")
        << QStringList{QStringLiteral("The certificate is not trusted."),
                       QStringLiteral("The certificate hasn't got a known issuer."),
                       QStringLiteral("TLS handshake failed: Error in the certificate.")}
        << false << false << false << false << FailureKind::CertificateNotTrusted << false;
    // With a pinned certificate the same distrust means that the server shows another certificate
    // than before, hence CertificateChanged instead of CertificateNotTrusted.
    QTest::newRow("certificate other than the trusted one")
        << QStringList{QStringLiteral("The certificate is not trusted."),
                       QStringLiteral("TLS handshake failed: Error in the certificate.")}
        << false << false << false << true << FailureKind::CertificateChanged << false;
    // Without a CA there is nothing to check the certificate against, so the result is the same as
    // for an unknown issuer, even with no handshake line.
    QTest::newRow("no CA certificates")
        << QStringList{QStringLiteral("No CA certificate provided.")} << false << false << false
        << false << FailureKind::CertificateNotTrusted << false;
    // No line mentions a certificate, so the handshake failure keeps its own kind.
    QTest::newRow("TLS without a certificate fault")
        << QStringList{QStringLiteral("TLS handshake failed: An unexpected TLS packet was "
                                      "received.")}
        << false << false << false << false << FailureKind::TlsHandshakeFailed << false;
    // The kind alone does not decide on a fallback: this row and the next have the same line and
    // kind, but a close before credentials were sent allows another attempt and a close after them
    // does not.
    QTest::newRow("server closes before the login")
        << QStringList{QStringLiteral("VNC server closed connection")} << false << false << false
        << false << FailureKind::ServerClosed << true;
    QTest::newRow("server closes after the login")
        << QStringList{QStringLiteral("VNC server closed connection")} << false << true << false
        << false << FailureKind::ServerClosed << false;
    // Besides the early close, this is the one row that expects a compatibility attempt to help.
    QTest::newRow("not a VNC server")
        << QStringList{QStringLiteral("Not a valid VNC server (HTTP/1.1 400)")} << false << false
        << false << false << FailureKind::ProtocolError << true;
    // A reason that matches none of the known wordings is still a refusal by the server, not a
    // protocol error.
    QTest::newRow("server's own reason")
        << QStringList{QStringLiteral("VNC connection failed: Server is shutting down")} << false
        << false << false << false << FailureKind::ServerRefused << false;
}

void TestConnectionFailure::classify()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, passwordMissing);
    QFETCH(bool, credentialsSent);
    QFETCH(bool, timeLimitReached);
    QFETCH(bool, pinned);
    QFETCH(FailureKind, kind);
    QFETCH(bool, fallback);

    // The evidence is built from the row alone, so no state carries over from one row to the next.
    vnc::SetUpEvidence evidence;
    evidence.libraryLines = lines;
    evidence.passwordMissing = passwordMissing;
    evidence.credentialsSent = credentialsSent;
    evidence.timeLimitReached = timeLimitReached;
    evidence.pinnedCertificate = pinned;
    QCOMPARE(vnc::classifySetUpFailure(evidence), kind);
    // Takes the expected kind, which the comparison above has just shown to be the classified one;
    // a mismatch there ends the test function first.
    QCOMPARE(vnc::compatibilityAttemptHelps(kind, evidence), fallback);
    // The wording is left open here; each row only needs some sentence for its kind.
    QVERIFY(!vnc::failureSentence(kind, vnc::failureDetail(evidence)).isEmpty());
}

void TestConnectionFailure::sessionEnd_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("sentence");

    QTest::newRow("closed") << QStringList{QStringLiteral("VNC server closed connection")}
                            << QStringLiteral("The server closed the connection.");
    // A reset comes from the other side, so it reads like an orderly close, whereas the time-out
    // in the next row means that the connection was lost.
    QTest::newRow("reset") << QStringList{QStringLiteral("read (104: Connection reset by peer)")}
                           << QStringLiteral("The server closed the connection.");
    QTest::newRow("broken") << QStringList{QStringLiteral("read (110: Connection timed out)")}
                            << QStringLiteral("The connection to the server was lost.");
    // The close is only the consequence, so the earlier fault must supply the sentence, with its
    // line quoted in full after the prefix.
    QTest::newRow("protocol fault before the close")
        << QStringList{QStringLiteral("Rect too large: 5000x5000 at (0, 0)"),
                       QStringLiteral("VNC server closed connection")}
        << QStringLiteral("Protocol error: Rect too large: 5000x5000 at (0, 0)");
}

void TestConnectionFailure::sessionEnd()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, sentence);
    QCOMPARE(vnc::sessionEndSentence(lines), sentence);
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestConnectionFailure)
#include "tst_connectionfailure.moc"
