#include "WorkerRun.h"
#include "XvncInetdServer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The worker against Xvnc, a second RFB server that shares no code with libvncserver.
class TestVncClientWorkerXvnc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void session_data();
    void session();
    void securityType_data();
    void securityType();

private:
    bool makeCertificate(const QString &name, QString *fingerprint);

    QTemporaryDir scratch;
    QString passwordFile;
    QString openssl;
    // Two self-signed certificates for 127.0.0.1: the server's, and another one.
    QString serverFingerprint;
    QString otherFingerprint;
};

namespace {

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

} // namespace

bool TestVncClientWorkerXvnc::makeCertificate(const QString &name, QString *fingerprint)
{
    QProcess make;
    make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                         QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                         QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-keyout"),
                         scratch.filePath(name + QStringLiteral(".key")), QStringLiteral("-out"),
                         scratch.filePath(name + QStringLiteral(".pem"))});
    if (!make.waitForFinished(30000) || make.exitCode() != 0)
        return false;
    QProcess print;
    print.start(openssl, {QStringLiteral("x509"), QStringLiteral("-noout"),
                          QStringLiteral("-fingerprint"), QStringLiteral("-sha256"),
                          QStringLiteral("-in"), scratch.filePath(name + QStringLiteral(".pem"))});
    if (!print.waitForFinished(10000) || print.exitCode() != 0)
        return false;
    // "sha256 Fingerprint=AB:CD:..."
    *fingerprint =
        QString::fromLatin1(print.readAllStandardOutput()).section(QLatin1Char('='), 1).trimmed();
    return !fingerprint->isEmpty();
}

void TestVncClientWorkerXvnc::initTestCase()
{
    if (XvncInetdServer::program().isEmpty())
        QSKIP("Xvnc (tigervnc-standalone-server) is not installed");
    const QString vncpasswd = QStandardPaths::findExecutable(QStringLiteral("vncpasswd"));
    if (vncpasswd.isEmpty())
        QSKIP("vncpasswd (tigervnc-tools) is not installed");
    QVERIFY(scratch.isValid());

    QProcess encoder;
    encoder.start(vncpasswd, {QStringLiteral("-f")});
    QVERIFY(encoder.waitForStarted(5000));
    encoder.write("secret12\n");
    encoder.closeWriteChannel();
    QVERIFY(encoder.waitForFinished(5000));
    QCOMPARE(encoder.exitCode(), 0);
    passwordFile = scratch.filePath(QStringLiteral("passwd"));
    QFile file(passwordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(encoder.readAllStandardOutput());
    file.close();

    openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (!openssl.isEmpty()) {
        QVERIFY(makeCertificate(QStringLiteral("server"), &serverFingerprint));
        QVERIFY(makeCertificate(QStringLiteral("other"), &otherFingerprint));
    }
}

void TestVncClientWorkerXvnc::securityType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<std::optional<QString>>("password");
    // "server", "other" or empty: the certificate the profile trusts.
    QTest::addColumn<QString>("trusted");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<vnc::FailureKind>("failure");

    const std::optional<QString> none;
    const std::optional<QString> right(QStringLiteral("secret12"));
    const std::optional<QString> wrong(QStringLiteral("secret13"));
    const QString noTrust;
    const QString server = QStringLiteral("server");
    const QString other = QStringLiteral("other");
    const auto ok = vnc::FailureKind::Other;
    QTest::newRow("None") << "None" << none << noTrust << true << ok;
    QTest::newRow("VncAuth") << "VncAuth" << right << noTrust << true << ok;
    QTest::newRow("VncAuth, no password")
        << "VncAuth" << none << noTrust << false << vnc::FailureKind::PasswordRequired;
    QTest::newRow("TLSNone") << "TLSNone" << none << noTrust << true << ok;
    QTest::newRow("TLSVnc") << "TLSVnc" << right << noTrust << true << ok;
    QTest::newRow("TLSVnc, wrong password")
        << "TLSVnc" << wrong << noTrust << false << vnc::FailureKind::AuthenticationFailed;
    QTest::newRow("X509None, certificate not trusted")
        << "X509None" << none << noTrust << false << vnc::FailureKind::CertificateNotTrusted;
    QTest::newRow("X509None, certificate trusted") << "X509None" << none << server << true << ok;
    QTest::newRow("X509None, another certificate trusted")
        << "X509None" << none << other << false << vnc::FailureKind::CertificateChanged;
    QTest::newRow("X509Vnc, certificate trusted") << "X509Vnc" << right << server << true << ok;
    QTest::newRow("X509Vnc, certificate not trusted")
        << "X509Vnc" << right << noTrust << false << vnc::FailureKind::CertificateNotTrusted;
}

void TestVncClientWorkerXvnc::securityType()
{
    QFETCH(QString, type);
    QFETCH(std::optional<QString>, password);
    QFETCH(QString, trusted);
    QFETCH(bool, connects);
    QFETCH(vnc::FailureKind, failure);
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");

    const QStringList arguments{
        QStringLiteral("-geometry"),      QStringLiteral("64x48"),
        QStringLiteral("-SecurityTypes"), type,
        QStringLiteral("-PasswordFile"),  passwordFile,
        QStringLiteral("-X509Cert"),      scratch.filePath(QStringLiteral("server.pem")),
        QStringLiteral("-X509Key"),       scratch.filePath(QStringLiteral("server.key")),
        QStringLiteral("-UseBlacklist=0")};
    XvncInetdServer server(arguments, 2);
    QVERIFY(server.start());
    domain::VncSettings settings;
    if (!trusted.isEmpty())
        settings.trustedCertificate = readFile(scratch.filePath(trusted + QStringLiteral(".pem")));
    WorkerRun run;
    run.start(QStringLiteral("127.0.0.1"), server.port(), settings, QString(), password);

    if (connects) {
        QVERIFY2(run.waitForConnected(15000),
                 qPrintable(run.statuses().mid(run.statuses().size() - 8).join(QLatin1Char('\n'))));
        QVERIFY(run.waitFor([&] { return run.frameCount > 0; }, 10000));
        run.worker()->stop();
        QVERIFY(run.waitForFinished());
        return;
    }
    QVERIFY(run.waitForFinished(15000));
    QCOMPARE(run.failureDetails.size(), 1);
    const vnc::ConnectionFailure &result = run.failureDetails.first();
    QVERIFY2(result.kind == failure,
             qPrintable(run.statuses().mid(run.statuses().size() - 8).join(QLatin1Char('\n'))));
    QCOMPARE(server.serversStarted(), 1);
    if (failure == vnc::FailureKind::CertificateNotTrusted ||
        failure == vnc::FailureKind::CertificateChanged)
        QCOMPARE(result.certificateFingerprint, serverFingerprint);
}

void TestVncClientWorkerXvnc::session_data()
{
    QTest::addColumn<bool>("vncAuth");
    QTest::addColumn<std::optional<QString>>("password");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("connects");

    const std::optional<QString> none;
    const std::optional<QString> right(QStringLiteral("secret12"));
    const std::optional<QString> wrong(QStringLiteral("secret13"));
    QTest::newRow("no security, depth 24") << false << none << 24 << true;
    QTest::newRow("no security, depth 8") << false << none << 8 << true;
    QTest::newRow("VNC authentication") << true << right << 24 << true;
    QTest::newRow("VNC authentication, wrong password") << true << wrong << 24 << false;
}

void TestVncClientWorkerXvnc::session()
{
    QFETCH(bool, vncAuth);
    QFETCH(std::optional<QString>, password);
    QFETCH(int, depth);
    QFETCH(bool, connects);

    QStringList arguments{QStringLiteral("-geometry"), QStringLiteral("320x240"),
                          QStringLiteral("-depth"), QStringLiteral("24")};
    if (vncAuth)
        arguments << QStringLiteral("-SecurityTypes") << QStringLiteral("VncAuth")
                  << QStringLiteral("-PasswordFile") << passwordFile
                  << QStringLiteral("-UseBlacklist=0");
    else
        arguments << QStringLiteral("-SecurityTypes") << QStringLiteral("None");

    WorkerRun run;
    XvncInetdServer server(arguments, 2);
    QVERIFY(server.start());
    domain::VncSettings settings;
    settings.requestedDepth = depth;
    run.start(QStringLiteral("127.0.0.1"), server.port(), settings, QString(), password);

    if (!connects) {
        QVERIFY(run.waitForFinished(15000));
        // One login, not a second one through the compatibility attempt.
        QCOMPARE(server.serversStarted(), 1);
        QCOMPARE(run.count(WorkerRun::Event::Connected), 0);
        QCOMPARE(run.failureDetails.size(), 1);
        QCOMPARE(run.failureDetails.first().kind, vnc::FailureKind::AuthenticationFailed);
        QCOMPARE(run.failureDetails.first().message,
                 QStringLiteral("Authentication failed: the server did not accept the password."));
        return;
    }

    QVERIFY2(run.waitForConnected(15000), qPrintable(run.statuses().join(QLatin1Char('\n'))));
    QVERIFY(run.ownStatuses().contains(QStringLiteral("Framebuffer allocated: 320x240")));
    QVERIFY(run.waitFor([&] { return run.frameCount > 0; }, 10000));
    QCOMPARE(run.lastFrame.size(), QSize(320, 240));
    // A fresh Xvnc shows a black root window.
    QCOMPARE(run.lastFrame.pixel(160, 120), qRgb(0, 0, 0));

    run.worker()->stop();
    QVERIFY(run.waitForFinished());
    QCOMPARE(run.events.at(run.events.size() - 2).connected, false);
}

QTEST_GUILESS_MAIN(TestVncClientWorkerXvnc)
#include "tst_vncclientworker_xvnc.moc"
