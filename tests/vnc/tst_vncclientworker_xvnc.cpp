/*
 * Runs a VNC client worker against a freshly started Xvnc, one data row at a time: ordinary
 * sessions, the TLS, X509 and Plain security types, and certificates naming the address only in
 * the common name. initTestCase() must come first, because it fills the scratch directory with the
 * password file and certificates that the tests hand to Xvnc or load as the trusted certificate.
 * The two security tests pass the outcome to expectOutcome() and then inspect certificate
 * failures, while session() makes its own checks. Missing tools skip tests: without Xvnc or
 * vncpasswd none run, without openssl the security tests are skipped, and without a private
 * account the Plain rows are.
 */
#include "TestCertificates.h"
#include "WorkerRun.h"
#include "XvncServer.h"

#include "vnc/ServerCertificate.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The worker against Xvnc, a second RFB server that shares no code with libvncserver.
class TestVncClientWorkerXvnc : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase() before the other slots and takes the rows of each test from the
    // slot with the same name plus _data, so a renamed test needs its data slot renamed too.
    void initTestCase();
    void session_data();
    void session();
    void securityType_data();
    void securityType();
    void certificateWithoutSubjectAltName_data();
    void certificateWithoutSubjectAltName();

private:
    void setUpPlainAccount();
    bool makeCertificate(const QString &name, QString *fingerprint);

    // Holds the password file, the certificates with their keys and the account copies. It is
    // removed with the test object, so paths into it stay valid for the whole run.
    QTemporaryDir scratch;
    QString passwordFile;
    // Empty when openssl was not found. The fingerprints then stay empty as well, and the tests
    // that need certificates check this string before they start a server.
    QString openssl;
    // Two self-signed certificates for 127.0.0.1: the server's, and another one.
    QString serverFingerprint;
    QString otherFingerprint;
    // Two with the address in the common name only.
    QString nameOnlyFingerprint;
    QString otherNameOnlyFingerprint;
    // Runs Xvnc in a private mount namespace whose passwd and shadow are copies with one more
    // account, for the Plain types; the machine's own accounts stay as they are.
    QStringList accountWrapper;
};

namespace {

const QString kPlainUser = QStringLiteral("velmoravnc");
const QString kPlainPassword = QStringLiteral("plain-pw-1");

// A file that cannot be opened gives an empty string, the same result as an empty file, and no
// test failure at this point.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// The run connects and shows a frame, or ends in one failure of that kind after the one
// connection to the server.
void expectOutcome(WorkerRun &run, const XvncServer &server, bool connects,
                   vnc::FailureKind failure)
{
    // Keeps failure output short by joining the last eight statuses. With 20 statuses mid() starts
    // at index 12; with five the position is -3 and mid() returns the whole list.
    const auto lastStatuses = [&run] {
        return run.statuses().mid(run.statuses().size() - 8).join(QLatin1Char('\n'));
    };
    // The failure argument is not looked at on this path; the rows that connect pass a filler
    // value for it. Being connected is not enough, a frame has to arrive too, and the worker must
    // end after stop().
    if (connects) {
        QVERIFY2(run.waitForConnected(15000), qPrintable(lastStatuses()));
        QVERIFY(run.waitFor([&] { return run.frameCount > 0; }, 10000));
        run.worker()->stop();
        QVERIFY(run.waitForFinished());
        return;
    }
    // Without a stop() call the worker has to finish by itself within 15 seconds. The size is
    // compared before first() is used, since the list could be empty.
    QVERIFY(run.waitForFinished(15000));
    QCOMPARE(run.failureDetails.size(), 1);
    QVERIFY2(run.failureDetails.first().kind == failure, qPrintable(lastStatuses()));
    QCOMPARE(server.connectionsAccepted(), 1);
}

} // namespace

// Leaves the last argument of makeSelfSignedCertificate() at its default, unlike the two name-only
// certificates, which pass false. The tests later find the results in scratch as name.pem and
// name.key.
bool TestVncClientWorkerXvnc::makeCertificate(const QString &name, QString *fingerprint)
{
    return makeSelfSignedCertificate(scratch.path(), name, fingerprint);
}

void TestVncClientWorkerXvnc::initTestCase()
{
    // A skip inside initTestCase() skips every test of the class, which is why only the tools that
    // all tests depend on are handled this way here.
    if (XvncServer::program().isEmpty())
        QSKIP("Xvnc (tigervnc-standalone-server) is not installed");
    const QString vncpasswd = QStandardPaths::findExecutable(QStringLiteral("vncpasswd"));
    if (vncpasswd.isEmpty())
        QSKIP("vncpasswd (tigervnc-tools) is not installed");
    QVERIFY(scratch.isValid());

    QProcess encoder;
    // With -f vncpasswd works as a filter: it reads the plain password from standard input and
    // writes the encoded form to standard output. Closing the write channel gives it the end of
    // input, so it does not wait for more.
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
    // Closing flushes the buffered bytes to disk before any Xvnc reads the file.
    file.close();

    openssl = opensslProgram();
    // No openssl is not an error here: session() needs no certificate and still runs.
    if (!openssl.isEmpty()) {
        QVERIFY(makeCertificate(QStringLiteral("server"), &serverFingerprint));
        QVERIFY(makeCertificate(QStringLiteral("other"), &otherFingerprint));
        QVERIFY(makeSelfSignedCertificate(scratch.path(), QStringLiteral("nameonly"),
                                          &nameOnlyFingerprint, false));
        QVERIFY(makeSelfSignedCertificate(scratch.path(), QStringLiteral("othernameonly"),
                                          &otherNameOnlyFingerprint, false));
    }
    // Has to follow the openssl lookup, because the account's password hash is made with that
    // program.
    setUpPlainAccount();
}

// Makes the copies of passwd and shadow, then stores the command prefix that mounts them over the
// real files for one process. Each early return leaves accountWrapper empty, which securityType()
// reads as a reason to skip the Plain rows, so nothing fails on a machine that cannot do this.
void TestVncClientWorkerXvnc::setUpPlainAccount()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    // Both the new mount namespace and reading /etc/shadow normally need root, hence the check of
    // the effective user.
    if (unshare.isEmpty() || openssl.isEmpty() || ::geteuid() != 0)
        return;
    QProcess hash;
    hash.start(openssl, {QStringLiteral("passwd"), QStringLiteral("-6"), kPlainPassword});
    if (!hash.waitForFinished(10000) || hash.exitCode() != 0)
        return;
    // openssl ends its output with a newline; trimmed() drops it, as it would otherwise split the
    // shadow entry in two. The x in the passwd entry below sends the password lookup to shadow, so
    // the two entries must carry the same user name.
    const QByteArray shadowEntry = kPlainUser.toLatin1() + ':' +
                                   hash.readAllStandardOutput().trimmed() + ":19000:0:99999:7:::\n";
    const QByteArray passwdEntry =
        kPlainUser.toLatin1() + ":x:64123:64123::/nonexistent:/usr/sbin/nologin\n";
    for (const auto &[name, entry] : {std::make_pair(QStringLiteral("passwd"), passwdEntry),
                                      std::make_pair(QStringLiteral("shadow"), shadowEntry)}) {
        QFile original(QStringLiteral("/etc/") + name);
        QFile copy(scratch.filePath(QStringLiteral("etc-") + name));
        if (!original.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly))
            return;
        copy.write(original.readAll() + entry);
        copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    // sh -c assigns the first argument after the script to $0 and the rest to $@. Here $0 is the
    // scratch path and $@ the command to run, so the path must come directly after the script. The
    // && chain keeps the command from starting when a mount fails, and exec puts it in the shell's
    // place under the same process id.
    const QString script = QStringLiteral("mount --bind \"$0/etc-passwd\" /etc/passwd && mount "
                                          "--bind \"$0/etc-shadow\" /etc/shadow && "
                                          "exec \"$@\"");
    // Tries the complete wrapper with the harmless command true, since even root may be refused
    // mounts, for instance inside a container. Only after exit code 0 is the wrapper stored.
    QProcess probe;
    probe.start(unshare, {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                          script, scratch.path(), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return;
    // Ends with the scratch path on purpose: the server program and its arguments are appended and
    // become $@ of the script.
    accountWrapper = QStringList{unshare,
                                 QStringLiteral("--mount"),
                                 QStringLiteral("sh"),
                                 QStringLiteral("-c"),
                                 script,
                                 scratch.path()};
}

void TestVncClientWorkerXvnc::securityType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("username");
    QTest::addColumn<std::optional<QString>>("password");
    // "server", "other" or empty: the certificate the profile trusts.
    QTest::addColumn<QString>("trusted");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<vnc::FailureKind>("failure");

    // No value means that the run is given no password at all, which the rows expect to end in
    // PasswordRequired; a wrong one is expected to end in AuthenticationFailed.
    const std::optional<QString> none;
    const std::optional<QString> right(QStringLiteral("secret12"));
    // Differs from the right password in the eighth character. VNC authentication uses just the
    // first eight, so a difference further along would not make the password wrong.
    const std::optional<QString> wrong(QStringLiteral("secret13"));
    const QString noTrust;
    const QString server = QStringLiteral("server");
    const QString other = QStringLiteral("other");
    // Fills the failure column of rows that connect; expectOutcome() does not read it there.
    const auto ok = vnc::FailureKind::Other;
    QTest::newRow("None") << "None" << QString() << none << noTrust << true << ok;
    QTest::newRow("VncAuth") << "VncAuth" << QString() << right << noTrust << true << ok;
    QTest::newRow("VncAuth, no password")
        << "VncAuth" << QString() << none << noTrust << false << vnc::FailureKind::PasswordRequired;
    QTest::newRow("TLSNone") << "TLSNone" << QString() << none << noTrust << true << ok;
    QTest::newRow("TLSVnc") << "TLSVnc" << QString() << right << noTrust << true << ok;
    QTest::newRow("TLSVnc, wrong password") << "TLSVnc" << QString() << wrong << noTrust << false
                                            << vnc::FailureKind::AuthenticationFailed;
    QTest::newRow("X509None, certificate not trusted")
        << "X509None" << QString() << none << noTrust << false
        << vnc::FailureKind::CertificateNotTrusted;
    QTest::newRow("X509None, certificate trusted")
        << "X509None" << QString() << none << server << true << ok;
    // The server shows its own certificate while the profile trusts the other one, so the expected
    // failure is CertificateChanged and not CertificateNotTrusted, which is for a profile without
    // any.
    QTest::newRow("X509None, another certificate trusted")
        << "X509None" << QString() << none << other << false
        << vnc::FailureKind::CertificateChanged;
    QTest::newRow("X509Vnc, certificate trusted")
        << "X509Vnc" << QString() << right << server << true << ok;
    QTest::newRow("X509Vnc, certificate not trusted")
        << "X509Vnc" << QString() << right << noTrust << false
        << vnc::FailureKind::CertificateNotTrusted;
    const std::optional<QString> plain(kPlainPassword);
    QTest::newRow("TLSPlain") << "TLSPlain" << kPlainUser << plain << noTrust << true << ok;
    QTest::newRow("TLSPlain, wrong password") << "TLSPlain" << kPlainUser << wrong << noTrust
                                              << false << vnc::FailureKind::AuthenticationFailed;
    QTest::newRow("TLSPlain, no password") << "TLSPlain" << kPlainUser << none << noTrust << false
                                           << vnc::FailureKind::PasswordRequired;
    QTest::newRow("X509Plain, certificate trusted")
        << "X509Plain" << kPlainUser << plain << server << true << ok;
}

void TestVncClientWorkerXvnc::securityType()
{
    QFETCH(QString, type);
    QFETCH(QString, username);
    QFETCH(std::optional<QString>, password);
    QFETCH(QString, trusted);
    QFETCH(bool, connects);
    QFETCH(vnc::FailureKind, failure);
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");

    // True for TLSPlain and X509Plain, false for the likes of TLSVnc. These types log in with a
    // system account, so they need the wrapper.
    const bool plain = type.endsWith(QLatin1String("Plain"));
    if (plain && accountWrapper.isEmpty())
        QSKIP("needs root and unshare for a private account of the Plain types");
    // Password file and certificate are passed for every type, even None, so rows differ in the
    // type and, for Plain, in the user list and wrapper. This is also why the whole test is
    // skipped without openssl. UseBlacklist=0 turns off Xvnc's blocking of hosts after failed
    // logins.
    QStringList arguments{
        QStringLiteral("-geometry"),      QStringLiteral("64x48"),
        QStringLiteral("-SecurityTypes"), type,
        QStringLiteral("-PasswordFile"),  passwordFile,
        QStringLiteral("-X509Cert"),      scratch.filePath(QStringLiteral("server.pem")),
        QStringLiteral("-X509Key"),       scratch.filePath(QStringLiteral("server.key")),
        QStringLiteral("-UseBlacklist=0")};
    // Xvnc denies all users of the Plain types unless they are listed here, even with the right
    // password.
    if (plain)
        arguments << QStringLiteral("-PlainUsers") << kPlainUser;
    XvncServer server(arguments, 2, plain ? accountWrapper : QStringList());
    QVERIFY2(server.start(), qPrintable(server.errorOutput()));
    domain::VncSettings settings;
    if (!trusted.isEmpty())
        settings.trustedCertificate = readFile(scratch.filePath(trusted + QStringLiteral(".pem")));
    WorkerRun run;
    run.start(QStringLiteral("127.0.0.1"), server.port(), settings, username, password);

    expectOutcome(run, server, connects, failure);
    // A failed check inside expectOutcome() returns from that helper alone, so the test has to ask
    // for it. The return also protects first() below from an empty list, as a run that connected
    // need not have a failure.
    if (connects || QTest::currentTestFailed())
        return;
    const vnc::ConnectionFailure &result = run.failureDetails.first();
    // The fingerprint must be that of the certificate the server showed. In the row that trusts
    // "other" this is still serverFingerprint, not otherFingerprint.
    if (failure == vnc::FailureKind::CertificateNotTrusted ||
        failure == vnc::FailureKind::CertificateChanged)
        QCOMPARE(result.certificateFingerprint, serverFingerprint);
}

void TestVncClientWorkerXvnc::certificateWithoutSubjectAltName_data()
{
    // The certificate the server shows and the one the profile trusts ("" for none).
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("trusted");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<vnc::FailureKind>("failure");

    const QString nameOnly = QStringLiteral("nameonly");
    const QString other = QStringLiteral("othernameonly");
    QTest::newRow("not trusted yet")
        << nameOnly << QString() << false << vnc::FailureKind::CertificateNotTrusted;
    QTest::newRow("trusted") << nameOnly << nameOnly << true << vnc::FailureKind::Other;
    // Shown and trusted are swapped in role here: the server presents othernameonly while the
    // profile holds nameonly.
    QTest::newRow("another one shown")
        << other << nameOnly << false << vnc::FailureKind::CertificateChanged;
}

// A self-signed certificate with the address only in its common name never matches the host
// name: the failure says so, and once the user trusts it, it is that certificate that passes.
void TestVncClientWorkerXvnc::certificateWithoutSubjectAltName()
{
    QFETCH(QString, shown);
    QFETCH(QString, trusted);
    QFETCH(bool, connects);
    QFETCH(vnc::FailureKind, failure);
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");

    // X509None asks for no login, so the certificate alone decides whether the run connects.
    XvncServer server({QStringLiteral("-geometry"), QStringLiteral("64x48"),
                       QStringLiteral("-SecurityTypes"), QStringLiteral("X509None"),
                       QStringLiteral("-X509Cert"),
                       scratch.filePath(shown + QStringLiteral(".pem")), QStringLiteral("-X509Key"),
                       scratch.filePath(shown + QStringLiteral(".key"))},
                      2);
    QVERIFY2(server.start(), qPrintable(server.errorOutput()));
    domain::VncSettings settings;
    if (!trusted.isEmpty())
        settings.trustedCertificate = readFile(scratch.filePath(trusted + QStringLiteral(".pem")));
    WorkerRun run;
    run.start(QStringLiteral("127.0.0.1"), server.port(), settings);

    expectOutcome(run, server, connects, failure);
    if (connects || QTest::currentTestFailed())
        return;
    const vnc::ConnectionFailure &result = run.failureDetails.first();
    // For the row "another one shown" shown is "othernameonly", so the second fingerprint is
    // expected: the failure describes the presented certificate, not the trusted one.
    QCOMPARE(result.certificateFingerprint,
             shown == QLatin1String("nameonly") ? nameOnlyFingerprint : otherNameOnlyFingerprint);
    // The failure also carries the certificate itself, compared here with the server's PEM file
    // after conversion by certificateFromPem().
    QCOMPARE(result.certificate,
             vnc::certificateFromPem(readFile(scratch.filePath(shown + ".pem")).toLatin1()));
    // The name problem is expected in both failing rows, whether or not the profile already trusts
    // a certificate. The check that follows tells the two apart.
    QVERIFY2(result.certificateProblems.contains(
                 QStringLiteral("issued for another name than 127.0.0.1")),
             qPrintable(result.certificateProblems.join(QLatin1String(", "))));
    if (failure == vnc::FailureKind::CertificateChanged)
        QVERIFY(result.certificateProblems.contains(
            QStringLiteral("not the certificate trusted for this profile")));
    else
        QVERIFY(
            result.certificateProblems.contains(QStringLiteral("not signed by a known authority")));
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

    // The server's screen has depth 24 in every row; the depth column goes into the client's
    // settings further down. The row with 8 therefore has the client request less than the screen
    // offers.
    QStringList arguments{QStringLiteral("-geometry"), QStringLiteral("320x240"),
                          QStringLiteral("-depth"), QStringLiteral("24")};
    if (vncAuth)
        arguments << QStringLiteral("-SecurityTypes") << QStringLiteral("VncAuth")
                  << QStringLiteral("-PasswordFile") << passwordFile
                  << QStringLiteral("-UseBlacklist=0");
    else
        arguments << QStringLiteral("-SecurityTypes") << QStringLiteral("None");

    WorkerRun run;
    XvncServer server(arguments, 2);
    QVERIFY2(server.start(), qPrintable(server.errorOutput()));
    domain::VncSettings settings;
    settings.requestedDepth = depth;
    run.start(QStringLiteral("127.0.0.1"), server.port(), settings, QString(), password);

    // Handled apart from expectOutcome() because this test also pins the exact message and that no
    // Connected event was ever recorded.
    if (!connects) {
        QVERIFY(run.waitForFinished(15000));
        // One login, not a second one through the compatibility attempt.
        QCOMPARE(server.connectionsAccepted(), 1);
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
    // The frame has to match the -geometry argument, and the pixel checked next, 160,120, is the
    // middle of it. Changing the geometry means changing the status text, this size and the pixel
    // together.
    QCOMPARE(run.lastFrame.size(), QSize(320, 240));
    // A fresh Xvnc shows a black root window.
    QCOMPARE(run.lastFrame.pixel(160, 120), qRgb(0, 0, 0));

    run.worker()->stop();
    QVERIFY(run.waitForFinished());
    // Looks at the last event but one, which must already report the connection as down after
    // stop(). An event added at the end of a run would shift this index.
    QCOMPARE(run.events.at(run.events.size() - 2).connected, false);
}

// Creates a QCoreApplication, so the test itself needs no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVncClientWorkerXvnc)
#include "tst_vncclientworker_xvnc.moc"
