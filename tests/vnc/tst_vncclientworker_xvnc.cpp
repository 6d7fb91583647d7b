#include "WorkerRun.h"
#include "XvncInetdServer.h"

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

private:
    QTemporaryDir scratch;
    QString passwordFile;
};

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
