/*
 * Follows a host alias from ssh's configuration dump to a session profile: parsing the dump,
 * turning the result into a profile, and the resolver that runs ssh to get one. The resolver tests
 * choose which ssh is run through PATH: fakeSsh() writes a script into the scratch directory and
 * puts that directory first. init() saves PATH and cleanup() restores it, so fakeSsh() belongs
 * between the two.
 */
#include "ssh/SshHostResolver.h"
#include "ssh/SshResolvedHost.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestSshResolvedHost : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fromConfigDump();
    void toProfile();
    void resolverAsksSsh();
    void resolverGivesUp();

private:
    // An "ssh" first on the search path that runs body.
    bool fakeSsh(const QByteArray &body);

    std::unique_ptr<QTemporaryDir> scratch;
    QByteArray originalPath;
};

void TestSshResolvedHost::init()
{
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
    originalPath = qgetenv("PATH");
}

// Qt Test calls this after a failed or skipped test too, so a changed PATH does not reach the next
// one.
void TestSshResolvedHost::cleanup()
{
    qputenv("PATH", originalPath);
}

// Builds PATH from the saved value and not the current one, so a second call would not stack
// prefixes. The script is closed when the function returns, which flushes it before a resolver can
// run it.
bool TestSshResolvedHost::fakeSsh(const QByteArray &body)
{
    QFile script(scratch->filePath(QStringLiteral("ssh")));
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body + '\n') < 0)
        return false;
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(scratch->path()) + ':' + originalPath);
    return true;
}

void TestSshResolvedHost::fromConfigDump()
{
    // One lower-case keyword and its value per line. Lines that are not checked below, such as
    // identityfile, must not disturb the parse.
    const std::optional<ssh::SshResolvedHost> host = ssh::SshResolvedHost::fromConfigDump(
        "user bob\nhostname 10.1.2.3\nport 2200\naddkeystoagent false\ncontrolmaster auto\n"
        "proxyjump me@b1:22,b2\nidentityfile ~/.ssh/id_ed25519\n");
    QVERIFY(host);
    QCOMPARE(host->hostName, QStringLiteral("10.1.2.3"));
    QCOMPARE(host->user, QStringLiteral("bob"));
    QCOMPARE(host->port, 2200);
    QCOMPARE(host->proxyJump, QStringLiteral("me@b1:22,b2"));
    QCOMPARE(host->controlMaster, QStringLiteral("auto"));
    QCOMPARE(host->toolTip(), QStringLiteral("Host name: 10.1.2.3\nUser: bob\nPort: 2200\n"
                                             "Proxy jump: me@b1:22,b2"));

    // A proxy command takes the place of the jump row, with %h and %p left as written.
    const std::optional<ssh::SshResolvedHost> command = ssh::SshResolvedHost::fromConfigDump(
        "hostname h\nuser u\nport 22\nproxycommand nc %h %p\n");
    QVERIFY(command);
    QCOMPARE(command->toolTip(),
             QStringLiteral("Host name: h\nUser: u\nPort: 22\nProxy command: nc %h %p"));
    // Without a port line the port is 22, and without either proxy line the tool tip says "none".
    QCOMPARE(ssh::SshResolvedHost::fromConfigDump("hostname plain\nuser u\n")->toolTip(),
             QStringLiteral("Host name: plain\nUser: u\nPort: 22\nProxy jump: none"));
    QVERIFY(!ssh::SshResolvedHost::fromConfigDump("ssh: Could not resolve\n"));
}

void TestSshResolvedHost::toProfile()
{
    ssh::SshResolvedHost host;
    host.hostName = QStringLiteral("10.1.2.3");
    host.user = QStringLiteral("bob");
    host.port = 2200;
    host.proxyJump = QStringLiteral("me@b1:22,b2");
    // The alias becomes the profile's name; host gets the resolved address instead.
    const domain::SessionProfile profile = host.toProfile(QStringLiteral("web"));
    QCOMPARE(profile.name, QStringLiteral("web"));
    QCOMPARE(profile.kind, domain::SessionKind::Ssh);
    QCOMPARE(profile.host, QStringLiteral("10.1.2.3"));
    QCOMPARE(profile.port, 2200);
    QCOMPARE(profile.auth.username, QStringLiteral("bob"));
    QVERIFY(profile.tunnel.enabled);
    QCOMPARE(profile.tunnel.jumpHost, QStringLiteral("me@b1:22,b2"));
    QCOMPARE(profile.tunnel.jumpPort, 22); // hops without a port keep ssh's
    QVERIFY(!profile.fromSshConfig);       // a stored profile of its own

    host.proxyJump.clear();
    QVERIFY(!host.toProfile(QStringLiteral("web")).tunnel.enabled);
}

// The real ssh, reading a configuration of the test's own.
void TestSshResolvedHost::resolverAsksSsh()
{
    QFile config(scratch->filePath(QStringLiteral("config")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("Host web\n  HostName 10.9.8.7\n  User carol\n  Port 2022\n  ProxyJump jump\n");
    config.close();
    const QString realSsh = QStringLiteral("/usr/bin/ssh");
    if (!QFile::exists(realSsh))
        QSKIP("no ssh");
    // The script puts the test's configuration ahead of the resolver's own arguments. It names ssh
    // by its full path, since a search would find the script again, and exec lets ssh take over
    // the process, so ending that process ends ssh.
    QVERIFY(fakeSsh("exec " + realSsh.toUtf8() + " -F '" + QFile::encodeName(config.fileName()) +
                    "' \"$@\""));

    ssh::SshHostResolver resolver;
    QSignalSpy resolved(&resolver, &ssh::SshHostResolver::resolved);
    const QStringList aliases{"web", "a", "b", "c", "d", "e"};
    for (const QString &alias : aliases)
        resolver.resolve(alias);
    resolver.resolve(QStringLiteral("web")); // once is enough
    QTRY_COMPARE_WITH_TIMEOUT(resolved.size(), aliases.size(), 10000);
    const std::optional<ssh::SshResolvedHost> web = resolver.result(QStringLiteral("web"));
    QVERIFY(web);
    QCOMPARE(web->hostName, QStringLiteral("10.9.8.7"));
    QCOMPARE(web->user, QStringLiteral("carol"));
    QCOMPARE(web->port, 2022);
    QCOMPARE(web->proxyJump, QStringLiteral("jump"));
    // A name the configuration does not know is ssh's plain host.
    QCOMPARE(resolver.result(QStringLiteral("e"))->hostName, QStringLiteral("e"));

    resolver.clear();
    QVERIFY(!resolver.result(QStringLiteral("web")));
}

void TestSshResolvedHost::resolverGivesUp()
{
    // The script takes the alias from the third argument, so it depends on the order in which the
    // resolver passes them. The sleep of 30 seconds outlasts the 15 seconds waited below, so the
    // signal for "slow" can come in time only if the resolver ends the process itself.
    QVERIFY(fakeSsh("case \"$3\" in slow) exec sleep 30;; *) echo 'bad configuration' >&2; "
                    "exit 255;; esac"));
    ssh::SshHostResolver resolver;
    QSignalSpy resolved(&resolver, &ssh::SshHostResolver::resolved);
    resolver.resolve(QStringLiteral("broken"));
    // The signal comes for a failure too; result() then stays empty and failure() holds what ssh
    // wrote to its error output, without the line end.
    QTRY_COMPARE(resolved.size(), 1);
    QVERIFY(!resolver.result(QStringLiteral("broken")));
    QCOMPARE(resolver.failure(QStringLiteral("broken")), QStringLiteral("bad configuration"));

    // Ended after a few seconds, never waited for.
    resolver.resolve(QStringLiteral("slow"));
    // No failure yet, because resolve() does not wait for ssh.
    QVERIFY(resolver.failure(QStringLiteral("slow")).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(resolved.size(), 2, 15000);
    QVERIFY(!resolver.failure(QStringLiteral("slow")).isEmpty());

    // A configuration change ends what still runs.
    resolver.resolve(QStringLiteral("slow-again"));
    resolver.clear();
    QCOMPARE(resolved.size(), 2);
}

QTEST_GUILESS_MAIN(TestSshResolvedHost)
#include "tst_sshresolvedhost.moc"
