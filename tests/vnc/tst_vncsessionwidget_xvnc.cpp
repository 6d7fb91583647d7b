#include "VncTabProbe.h"
#include "XvncServer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/types.h>

// The tab against Xvnc, a server nobody here wrote: the remote desktop that follows the tab, and
// a server that stops answering.
class TestVncSessionWidgetXvnc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void remoteDesktopFollowsTheTab_data();
    void remoteDesktopFollowsTheTab();
    void serverThatStopsAnsweringIsNoticed();
    void reconnectsAfterTheServerRestarts_data();
    void reconnectsAfterTheServerRestarts();
};

namespace {

// What the X server itself says its screen is, as xdpyinfo prints it.
QSize screenSize(const QString &display)
{
    QProcess xdpyinfo;
    xdpyinfo.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), display});
    if (!xdpyinfo.waitForFinished(10000) || xdpyinfo.exitCode() != 0)
        return QSize();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("dimensions:\\s+(\\d+)x(\\d+) pixels"))
            .match(QString::fromLocal8Bit(xdpyinfo.readAllStandardOutput()));
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

// The display area of the tab without the label's border: what the remote should take.
QSize displayArea(const VncTabProbe &probe)
{
    const auto *area = probe.tab()->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    const QLabel *display = probe.display();
    return area->viewport()->size() - (display->size() - display->contentsRect().size());
}

// Stops a process (SIGSTOP) and lets it go on (SIGCONT), at the latest when it goes.
class ProcessPause
{
public:
    explicit ProcessPause(pid_t pid) : pid(pid) {}
    ~ProcessPause() { resume(); }
    ProcessPause(const ProcessPause &) = delete;
    ProcessPause &operator=(const ProcessPause &) = delete;

    bool pause()
    {
        paused = pid > 0 && ::kill(pid, SIGSTOP) == 0;
        return paused;
    }
    void resume()
    {
        if (std::exchange(paused, false))
            ::kill(pid, SIGCONT);
    }

private:
    pid_t pid;
    bool paused = false;
};

} // namespace

void TestVncSessionWidgetXvnc::initTestCase()
{
    if (XvncServer::program().isEmpty())
        QSKIP("Xvnc is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("xdpyinfo")).isEmpty())
        QSKIP("xdpyinfo is not installed");
}

void TestVncSessionWidgetXvnc::remoteDesktopFollowsTheTab_data()
{
    QTest::addColumn<bool>("dynamicResolution");
    QTest::addColumn<bool>("serverAccepts");
    QTest::newRow("on") << true << true;
    QTest::newRow("on, server refuses") << true << false;
    QTest::newRow("off") << false << true;
}

void TestVncSessionWidgetXvnc::remoteDesktopFollowsTheTab()
{
    QFETCH(bool, dynamicResolution);
    QFETCH(bool, serverAccepts);
    XvncServer server({QStringLiteral("-geometry"), QStringLiteral("640x480"),
                       QStringLiteral("-SecurityTypes"), QStringLiteral("None"),
                       QStringLiteral("-AcceptSetDesktopSize=%1").arg(serverAccepts ? 1 : 0)},
                      2);
    QVERIFY2(server.start(), qPrintable(server.errorOutput()));
    domain::SessionProfile profile = loopbackVncProfile(server.port());
    profile.vnc.dynamicResolution = dynamicResolution;
    VncTabProbe probe(profile);
    QVERIFY(QTest::qWaitForWindowExposed(probe.tab()));
    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForConnected(15000));
    QVERIFY(probe.waitForPicture(15000));

    if (!dynamicResolution || !serverAccepts) {
        if (!serverAccepts) {
            // One line says so, in the log and in the toolbar.
            const QString said = QStringLiteral("The server did not resize its desktop to ");
            QVERIFY2(probe.waitForLog(said, 10000), qPrintable(probe.logLines().join('\n')));
            const QStringList lines = probe.logLines().filter(said);
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines.first().endsWith(QStringLiteral("; the picture is scaled.")));
            QCOMPARE(probe.label("statusLabel")->text(), lines.first());
        }
        // Scaled to the tab as ever; the server keeps its size.
        QVERIFY(QTest::qWaitFor([&] { return probe.label("zoomLabel")->text() == "Fit"; }, 5000));
        // The scaled picture may come a moment later: the worker can be writing the frame.
        const QSize fitted = QSize(640, 480).scaled(displayArea(probe), Qt::KeepAspectRatio);
        QVERIFY(QTest::qWaitFor([&] { return probe.picture().size() == fitted; }, 5000));
        QCOMPARE(probe.picture().size(), fitted);
        QCOMPARE(screenSize(server.display()), QSize(640, 480));
        return;
    }

    // The server's screen takes the tab's display area, shown at 100 %.
    QVERIFY2(
        QTest::qWaitFor([&] { return screenSize(server.display()) == displayArea(probe); }, 10000),
        qPrintable(probe.logLines().join('\n')));
    QVERIFY(QTest::qWaitFor([&] { return probe.picture().size() == displayArea(probe); }, 10000));
    QCOMPARE(probe.label("zoomLabel")->text(), QStringLiteral("100%"));

    // A window edge dragged in steps: the remote takes the size it ends at.
    const QSize start = probe.tab()->size();
    for (int step = 1; step <= 5; ++step) {
        probe.tab()->resize(start.width() + 20 * step, start.height() - 15 * step);
        QTest::qWait(20);
    }
    const QSize ended = displayArea(probe);
    QVERIFY(QTest::qWaitFor([&] { return screenSize(server.display()) == ended; }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return probe.picture().size() == ended; }, 10000));
    QCOMPARE(probe.logLines().filter(QStringLiteral("the picture is scaled")).size(), 0);
}

// A stopped server keeps its connection open and says nothing: the tab notices, shows it over
// the picture, and recovers by itself once the server goes on.
void TestVncSessionWidgetXvnc::serverThatStopsAnsweringIsNoticed()
{
    XvncServer server({QStringLiteral("-geometry"), QStringLiteral("320x240"),
                       QStringLiteral("-SecurityTypes"), QStringLiteral("None")},
                      2);
    QVERIFY2(server.start(), qPrintable(server.errorOutput()));
    VncTabProbe probe(loopbackVncProfile(server.port()));
    probe.tab()->setServerSilenceLimits(100, 500);
    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForConnected(15000));
    QVERIFY(probe.waitForPicture(15000));
    auto *banner = probe.tab()->findChild<QWidget *>(QStringLiteral("silenceBanner"));
    QVERIFY(banner);
    // An idle server that answers is not taken for a silent one.
    QTest::qWait(1000);
    QVERIFY(banner->isHidden());

    ProcessPause pause(server.processId());
    for (int round = 0; round < 2; ++round) {
        QVERIFY(pause.pause());
        QVERIFY(QTest::qWaitFor([&] { return banner->isVisible(); }, 10000));
        QVERIFY(probe.tab()->isConnected());
        QCOMPARE(probe.label("statusLabel")->text(), QStringLiteral("The server is not answering"));
        QVERIFY(banner->findChild<QLabel *>()->text() ==
                QStringLiteral("The server is not answering"));
        QVERIFY(probe.tab()->rect().contains(banner->mapTo(probe.tab(), banner->rect().center())));
        if (round == 1)
            break;
        pause.resume();
        QVERIFY(QTest::qWaitFor([&] { return banner->isHidden(); }, 10000));
        QVERIFY(probe.tab()->isConnected());
        QCOMPARE(probe.label("statusLabel")->text(), QStringLiteral("Connected"));
    }
    // The banner's own Disconnect ends the session, the server still stopped.
    QVERIFY(probe.click("bannerDisconnectButton"));
    QVERIFY(!probe.tab()->isConnected());
    QVERIFY(banner->isHidden());
    QVERIFY(probe.waitForReleased());
}

void TestVncSessionWidgetXvnc::reconnectsAfterTheServerRestarts_data()
{
    QTest::addColumn<bool>("reconnectAutomatically");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

// The server goes and comes back (its port stays): the tab counts down and connects again by
// itself, unless the profile says not to.
void TestVncSessionWidgetXvnc::reconnectsAfterTheServerRestarts()
{
    QFETCH(bool, reconnectAutomatically);
    XvncServer server({QStringLiteral("-geometry"), QStringLiteral("320x240"),
                       QStringLiteral("-SecurityTypes"), QStringLiteral("None")},
                      10);
    QVERIFY2(server.start(), qPrintable(server.errorOutput()));
    domain::SessionProfile profile = loopbackVncProfile(server.port());
    profile.vnc.reconnectAutomatically = reconnectAutomatically;
    VncTabProbe probe(profile);
    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForConnected(15000));
    QVERIFY(probe.waitForPicture(15000));

    QVERIFY2(server.restart(), qPrintable(server.errorOutput()));
    QVERIFY(QTest::qWaitFor([&] { return !probe.tab()->isConnected(); }, 10000));
    QVERIFY(probe.waitForReleased());
    const QString established = QStringLiteral("VNC connection established");
    if (!reconnectAutomatically) {
        // Scheduled, if at all, when the ended session was released.
        QVERIFY(probe.logLines().filter(QStringLiteral("Reconnecting in")).isEmpty());
        QVERIFY(probe.button("cancelReconnectButton")->isHidden());
        QCOMPARE(probe.logLines().filter(established).size(), 1);
        return;
    }
    QVERIFY(probe.logLines().contains(QStringLiteral("Reconnecting in 1 s (attempt 1).")));
    QVERIFY(
        QTest::qWaitFor([&] { return probe.logLines().filter(established).size() == 2; }, 60000));
    QVERIFY(probe.waitForConnected(15000));
    QVERIFY(probe.waitForPicture(15000));
    QVERIFY(probe.button("cancelReconnectButton")->isHidden());
    QCOMPARE(probe.label("statusLabel")->text(), QStringLiteral("Connected"));
}

QTEST_MAIN(TestVncSessionWidgetXvnc)
#include "tst_vncsessionwidget_xvnc.moc"
