// Terminals and VNC tunnels through jump hosts, against throw-away sshds and an in-process VNC
// server on loopback: chains of two jump hosts, and one connection per jump host.
#include "RfbTestServer.h"
#include "SshdFixture.h"
#include "VncTabProbe.h"

#include "ssh/ControlConnection.h"
#include "terminal/SshTerminalWidget.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <qtermwidget.h>

#include <memory>
#include <vector>

namespace {

// Compared with the probe's log, so it has to follow the wording that the VNC tab logs.
const QString kEstablished = QStringLiteral("SSH tunnel established for VNC session.");

// A terminal tab and what its terminal has received.
struct TerminalTab {
    std::unique_ptr<SshTerminalWidget> widget;
    QString received;
};

// The tab lives on the heap so that raw stays valid while the unique_ptr moves into a vector. The
// slot is connected before show(), so early output is not lost, and the connection ends with the
// widget, its context object.
std::unique_ptr<TerminalTab> openTerminal(const domain::SessionProfile &profile)
{
    auto tab = std::make_unique<TerminalTab>();
    tab->widget = std::make_unique<SshTerminalWidget>(profile);
    auto *terminal = tab->widget->findChild<QTermWidget *>();
    TerminalTab *raw = tab.get();
    QObject::connect(terminal, &QTermWidget::receivedData, tab->widget.get(),
                     [raw](const QString &text) { raw->received += text; });
    tab->widget->resize(640, 400);
    tab->widget->show();
    return tab;
}

// received only grows, so this tells something new just for a tab that has not shown a prompt
// before. The text is the PS1 that the fixture's forced command sets, so it also proves that the
// login succeeded.
bool waitForPrompt(const TerminalTab &tab)
{
    return QTest::qWaitFor([&] { return tab.received.contains(QLatin1String("remote$ ")); }, 15000);
}

// Target and jump hosts share the loopback address and differ by port, which the entries of
// jumpHosts carry themselves, as hop() writes them.
domain::SessionProfile terminalProfile(const SshdFixture &target, const QString &jumpHosts)
{
    domain::SessionProfile profile;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = target.port();
    profile.auth.username = target.userName();
    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = jumpHosts;
    return profile;
}

domain::SessionProfile vncProfile(int vncPort, const QString &jumpHosts)
{
    domain::SessionProfile profile = loopbackVncProfile(vncPort);
    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = jumpHosts;
    return profile;
}

QString hop(const SshdFixture &sshd)
{
    return QStringLiteral("127.0.0.1:%1").arg(sshd.port());
}

QStringList controlSockets()
{
    // Sockets are not regular files; without QDir::System entryList() would leave them out.
    return QDir(ssh::controlDirectory())
        .entryList({QStringLiteral("cm-*")}, QDir::System | QDir::Files | QDir::Hidden);
}

} // namespace

class TestSharedJumpConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void twoJumpHosts();
    void oneConnectionPerJumpHost();
    void closingTheFirstTabLeavesTheOthers();
    void tabsOpenedAtOnceShareOneConnection();

private:
    // Started, with the target's ssh wrapper first on the search path; false: skipped.
    bool startServers(int jumpHosts);

    std::vector<std::unique_ptr<SshdFixture>> jumps;
    std::unique_ptr<SshdFixture> target;
    QByteArray originalPath;
};

void TestSharedJumpConnection::init()
{
    originalPath = qgetenv("PATH");
}

// Also runs after a failed or skipped test. Shared connections outlive the tabs that used them, so
// they are stopped first, while their servers still run.
void TestSharedJumpConnection::cleanup()
{
    ssh::stopSharedConnections(ssh::controlDirectory(), 5000);
    qputenv("PATH", originalPath);
    jumps.clear();
    target.reset();
}

// The target comes first because each jump host must admit its client: the configuration of that
// one wrapper serves the whole chain. On failure the servers already started are left to
// cleanup().
bool TestSharedJumpConnection::startServers(int jumpHosts)
{
    target = std::make_unique<SshdFixture>();
    if (!target->start()) {
        qWarning("%s", qPrintable(target->errorString()));
        return false;
    }
    for (int i = 0; i < jumpHosts; ++i) {
        jumps.push_back(std::make_unique<SshdFixture>());
        if (!jumps.back()->start() || !jumps.back()->admitClientOf(*target))
            return false;
    }
    // Changed last, since start() looks for the real ssh on the search path and would otherwise
    // find a wrapper.
    qputenv("PATH", QFile::encodeName(target->clientBinDir()) + ':' + originalPath);
    return true;
}

void TestSharedJumpConnection::twoJumpHosts()
{
    if (!startServers(2))
        QSKIP("sshd cannot run here");
    RfbTestServer vnc(64, 48);
    QVERIFY(vnc.start());
    const QString chain = hop(*jumps[0]) + QLatin1Char(',') + hop(*jumps[1]);
    // start() logged in once itself.
    const int before[] = {1, 1};

    auto tab = openTerminal(terminalProfile(*target, chain));
    QVERIFY2(waitForPrompt(*tab), qPrintable(tab->received + jumps[0]->log() + jumps[1]->log()));
    // The shell computes 42, while the echo of the typed command shows only "via-$((6*7))", so
    // "via-42" proves that the command ran.
    tab->widget->findChild<QTermWidget *>()->sendText(QStringLiteral("echo via-$((6*7))\r"));
    QTRY_VERIFY(tab->received.contains(QLatin1String("via-42")));
    // In order: the first hop, then the second from it.
    QCOMPARE(jumps[0]->acceptedConnections(), before[0] + 1);
    // From 1 to 2 on both hosts: the terminal costs one login per hop.
    QCOMPARE(jumps[1]->acceptedConnections(), before[1] + 1);

    // The tunnel's forward is set up on the second hop, reached through the first.
    VncTabProbe probe(vncProfile(vnc.port(), chain));
    QVERIFY(probe.click("connectButton"));
    QVERIFY2(probe.waitForLog(kEstablished, 15000),
             qPrintable(probe.logLines().join(QLatin1Char('\n'))));
    QVERIFY(probe.waitForConnected());
    QVERIFY(probe.waitForPicture());
    // Still 2 on both: the tunnel went over the connections that the terminal had opened.
    QCOMPARE(jumps[0]->acceptedConnections(), before[0] + 1);
    QCOMPARE(jumps[1]->acceptedConnections(), before[1] + 1);
}

void TestSharedJumpConnection::oneConnectionPerJumpHost()
{
    if (!startServers(1))
        QSKIP("sshd cannot run here");
    SshdFixture &jump = *jumps[0];
    RfbTestServer vnc(64, 48);
    QVERIFY(vnc.start());
    const int before = 1; // start() logged in once itself

    std::vector<std::unique_ptr<TerminalTab>> tabs;
    for (int i = 0; i < 3; ++i) {
        tabs.push_back(openTerminal(terminalProfile(*target, hop(jump))));
        // Waiting for the prompt before opening the next tab makes sure that the first connection
        // is up when the later tabs need it.
        QVERIFY2(waitForPrompt(*tabs.back()), qPrintable(tabs.back()->received + jump.log()));
    }
    auto probe = std::make_unique<VncTabProbe>(vncProfile(vnc.port(), hop(jump)));
    QVERIFY(probe->click("connectButton"));
    QVERIFY2(probe->waitForLog(kEstablished, 15000),
             qPrintable(probe->logLines().join(QLatin1Char('\n'))));
    QVERIFY(probe->waitForPicture());
    // Three terminals and a tunnel together raise the count only from 1 to 2.
    QCOMPARE(jump.acceptedConnections(), before + 1);
    QCOMPARE(controlSockets().size(), 1);

    // Closing a tab leaves the others and the connection alone.
    tabs.front().reset();
    tabs.erase(tabs.begin());
    // A new tab joins the connection even though the tab that opened it is gone.
    tabs.push_back(openTerminal(terminalProfile(*target, hop(jump))));
    QVERIFY(waitForPrompt(*tabs.back()));
    QCOMPARE(jump.acceptedConnections(), before + 1);

    // Quitting: the tabs go, then the shared connection and its socket.
    tabs.clear();
    probe.reset();
    // The result of 1 shows that the connection had outlived its tabs and was still there to be
    // stopped.
    QCOMPARE(ssh::stopSharedConnections(ssh::controlDirectory(), 5000), 1);
    QVERIFY(controlSockets().isEmpty());
    // sshd writes this line in its own time, so the log is polled.
    QTRY_VERIFY_WITH_TIMEOUT(jump.log().contains(QLatin1String("Disconnected from user")), 5000);
}

// The tab whose ssh built the connections through the chain goes first: the others, terminal
// and tunnel, go on through them.
void TestSharedJumpConnection::closingTheFirstTabLeavesTheOthers()
{
    if (!startServers(2))
        QSKIP("sshd cannot run here");
    RfbTestServer vnc(64, 48);
    QVERIFY(vnc.start());
    const QString chain = hop(*jumps[0]) + QLatin1Char(',') + hop(*jumps[1]);

    auto first = openTerminal(terminalProfile(*target, chain));
    QVERIFY2(waitForPrompt(*first), qPrintable(first->received + jumps[0]->log()));
    auto second = openTerminal(terminalProfile(*target, chain));
    QVERIFY2(waitForPrompt(*second), qPrintable(second->received));
    VncTabProbe probe(vncProfile(vnc.port(), chain));
    QVERIFY(probe.click("connectButton"));
    QVERIFY2(probe.waitForLog(kEstablished, 15000),
             qPrintable(probe.logLines().join(QLatin1Char('\n'))));
    QVERIFY(probe.waitForPicture());
    const int accepted[] = {jumps[0]->acceptedConnections(), jumps[1]->acceptedConnections()};

    first.reset();
    // Through the chain still: a command's answer, and a new tab without a new connection.
    second->widget->findChild<QTermWidget *>()->sendText(QStringLiteral("echo still-$((6*7))\r"));
    QTRY_VERIFY2_WITH_TIMEOUT(second->received.contains(QLatin1String("still-42")),
                              qPrintable(second->received), 10000);
    QVERIFY(second->widget->isSessionRunning());
    auto third = openTerminal(terminalProfile(*target, chain));
    QVERIFY2(waitForPrompt(*third), qPrintable(third->received));
    QVERIFY(probe.button("disconnectButton")->isEnabled());
    QVERIFY(!probe.logLines().contains(QStringLiteral("Disconnected")));
    QCOMPARE(jumps[0]->acceptedConnections(), accepted[0]);
    QCOMPARE(jumps[1]->acceptedConnections(), accepted[1]);
    QVERIFY(second->widget->isSessionRunning());
}

// Three terminals and a tunnel through the same chain, all started before any has logged in:
// one connection per jump host, which all of them use.
void TestSharedJumpConnection::tabsOpenedAtOnceShareOneConnection()
{
    if (!startServers(2))
        QSKIP("sshd cannot run here");
    RfbTestServer vnc(64, 48);
    QVERIFY(vnc.start());
    const QString chain = hop(*jumps[0]) + QLatin1Char(',') + hop(*jumps[1]);
    const int before[] = {1, 1}; // start() logged in once itself

    std::vector<std::unique_ptr<TerminalTab>> tabs;
    for (int i = 0; i < 3; ++i)
        tabs.push_back(openTerminal(terminalProfile(*target, chain)));
    VncTabProbe probe(vncProfile(vnc.port(), chain));
    QVERIFY(probe.click("connectButton"));
    for (const auto &tab : tabs)
        QVERIFY2(waitForPrompt(*tab), qPrintable(tab->received + jumps[0]->log()));
    QVERIFY2(probe.waitForLog(kEstablished, 15000),
             qPrintable(probe.logLines().join(QLatin1Char('\n'))));
    QVERIFY(probe.waitForPicture());
    QCOMPARE(jumps[0]->acceptedConnections(), before[0] + 1);
    QCOMPARE(jumps[1]->acceptedConnections(), before[1] + 1);
    QCOMPARE(controlSockets().size(), 2);
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestSharedJumpConnection)
#include "tst_sharedjumpconnection.moc"
