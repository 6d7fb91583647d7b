/*
 * Pins down the argument lists that session profiles turn into: tunnels for VNC, terminals,
 * connections shared through jump hosts, and a session's own options and forwards. Small builders
 * make a profile, the data slots pair it with an expected result, and the tests mostly compare
 * whole lists, because order matters to ssh. A profile that ssh could misread must give an empty
 * list, and destinationProblem must then have something to say. For shared connections the
 * expected value is put together with the ssh namespace's own helpers, so those tests check how
 * the pieces are combined, not the text the helpers produce.
 */
#include "ssh/SshCommandLine.h"

#include "ssh/ControlConnection.h"
#include "ssh/SshSessionOptions.h"

#include <QTest>

namespace {

// A profile as a test data column; the model type itself is no meta-type.
struct ProfileRow {
    domain::SessionProfile profile;
};

// Port 5901 and jump port 2222 are fixed here, and the expected lists in tunnelArguments_data
// count on both.
domain::SessionProfile tunnelProfile(const QString &host, const QString &jumpUser,
                                     const QString &jumpHost, const QString &key = QString())
{
    domain::SessionProfile profile;
    profile.kind = domain::SessionKind::Vnc;
    profile.host = host;
    profile.port = 5901;
    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = jumpHost;
    profile.tunnel.jumpPort = 2222;
    profile.tunnel.jumpUsername = jumpUser;
    // A null key leaves the profile's key path untouched, while "" is empty but not null and is
    // stored. That lets a row tell "no key given" from "key given but empty".
    if (!key.isNull())
        profile.auth.privateKeyPath = key;
    return profile;
}

// The key is handed on as it comes, so std::nullopt and an empty string stay two different inputs.
domain::SessionProfile terminalProfile(const QString &user, const QString &host,
                                       const std::optional<QString> &key)
{
    domain::SessionProfile profile;
    profile.auth.username = user;
    profile.host = host;
    profile.port = 22;
    profile.auth.privateKeyPath = key;
    return profile;
}

// Host and port can be left out for dynamic forwards, which have no fixed target. The type is
// plain text, so a row can also carry one that is not supported, such as "unix".
domain::SshPortForward forward(const char *type, const QString &bindAddress, int bindPort,
                               const QString &host = QString(), int port = 0)
{
    domain::SshPortForward f;
    f.type = QLatin1String(type);
    f.bindAddress = bindAddress;
    f.bindPort = bindPort;
    f.host = host;
    f.port = port;
    return f;
}

} // namespace

// Has to stand at global scope, after the struct is complete and before the first addColumn or
// QFETCH that uses the type.
Q_DECLARE_METATYPE(ProfileRow)

class TestSshCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void tunnelArguments_data();
    void tunnelArguments();
    void terminalKeyFile_data();
    void terminalKeyFile();
    void sharedJumpConnection();
    void sshConfigAlias();
    void refusedDestination_data();
    void refusedDestination();
    void sessionOptions_data();
    void sessionOptions();
    void sessionOptionsThroughSharedConnection();
    void optionLines_data();
    void optionLines();
    void sessionOptionsLeaveOthersAlone();
};

// An empty argument list in a row stands for a refused profile.
void TestSshCommandLine::tunnelArguments_data()
{
    QTest::addColumn<ProfileRow>("row");
    QTest::addColumn<QStringList>("arguments");

    const QString socket = QStringLiteral("/run/user/1000/velmora/vnc-tunnel-1.sock");
    // Builds the whole list, with the key arguments between the fixed options and "--". The -L
    // value makes ssh listen on a local socket file and forward to the target.
    // ExitOnForwardFailure ends ssh when that cannot be set up, StreamLocalBindUnlink removes a
    // socket file left from before, and the mask 0177 leaves the new one with mode 0600.
    const auto expected = [&](const QString &target, const QStringList &key,
                              const QString &destination) {
        return QStringList{QStringLiteral("-N"),
                           QStringLiteral("-L"),
                           socket + QLatin1Char(':') + target,
                           QStringLiteral("-p"),
                           QStringLiteral("2222"),
                           QStringLiteral("-o"),
                           QStringLiteral("ExitOnForwardFailure=yes"),
                           QStringLiteral("-o"),
                           QStringLiteral("StreamLocalBindUnlink=yes"),
                           QStringLiteral("-o"),
                           QStringLiteral("StreamLocalBindMask=0177")} +
               key + QStringList{QStringLiteral("--"), destination};
    };
    QTest::newRow("user and host") << ProfileRow{tunnelProfile("vnc.lan", "alice", "jump.lan")}
                                   << expected("vnc.lan:5901", {}, "alice@jump.lan");
    QTest::newRow("no user name: ssh's own, not \"@host\"")
        << ProfileRow{tunnelProfile("vnc.lan", "", "jump.lan")}
        << expected("vnc.lan:5901", {}, "jump.lan");
    // ssh would read them as options of a jump host's ssh.
    QTest::newRow("option-like jump host: refused")
        << ProfileRow{tunnelProfile("vnc.lan", "", "-oProxyCommand=x")} << QStringList();
    QTest::newRow("option-like user name: refused")
        << ProfileRow{tunnelProfile("vnc.lan", "-F/tmp/x", "jump.lan")} << QStringList();
    // Splitting "a,,b" gives a hop without a host. It must spoil the whole chain, not be skipped,
    // or the connection would take another route than the one written.
    QTest::newRow("empty hop in a chain: refused")
        << ProfileRow{tunnelProfile("vnc.lan", "", "a,,b")} << QStringList();
    // Starts from the plain list and changes what a chain changes. Index 4 is the value after -p,
    // here the last hop's own port.
    QStringList chain = expected("vnc.lan:5901", {}, "bob@b");
    chain.replace(4, QStringLiteral("2200"));
    // The list has 13 entries, so -J goes in at 11, just before "--". It then has 14, and the same
    // expression gives 12, right behind -J.
    chain.insert(chain.size() - 2, QStringLiteral("-J"));
    chain.insert(chain.size() - 2, QStringLiteral("bob@a:2222,carol@c:22"));
    // Hop a names neither user nor port and takes bob and 2222 from the profile; carol@c:22 keeps
    // its own, without the blanks around it; b takes bob but keeps 2200.
    QTest::newRow("chain: earlier hops in one -J, the last one is ssh's destination")
        << ProfileRow{tunnelProfile("vnc.lan", "bob", "a, carol@c:22 ,b:2200")} << chain;
    QTest::newRow("IPv6 VNC host in brackets")
        << ProfileRow{tunnelProfile("fd00::5", "bob", "jump.lan")}
        << expected("[fd00::5]:5901", {}, "bob@jump.lan");
    // If the text were built with chained QString::arg calls, a later call would take the host's
    // %2 and %3 for its place markers.
    QTest::newRow("percent signs in the host are kept")
        << ProfileRow{tunnelProfile("h%2%3", "bob", "jump.lan")}
        << expected("h%2%3:5901", {}, "bob@jump.lan");
    // The blank in the path needs no quoting, as each list entry reaches ssh as one argument.
    QTest::newRow("key file before \"--\"")
        << ProfileRow{tunnelProfile("vnc.lan", "bob", "jump.lan", "/home/bob/.ssh/id jump")}
        << expected("vnc.lan:5901", {"-i", "/home/bob/.ssh/id jump"}, "bob@jump.lan");
    QTest::newRow("option-like key file is an argument of -i")
        << ProfileRow{tunnelProfile("vnc.lan", "bob", "jump.lan", "-oProxyCommand=x")}
        << expected("vnc.lan:5901", {"-i", "-oProxyCommand=x"}, "bob@jump.lan");
    // The key path is set here, but to an empty string; a bare -i would swallow the "--" behind
    // it.
    QTest::newRow("empty key file: none")
        << ProfileRow{tunnelProfile("vnc.lan", "bob", "jump.lan", "")}
        << expected("vnc.lan:5901", {}, "bob@jump.lan");
}

void TestSshCommandLine::tunnelArguments()
{
    QFETCH(ProfileRow, row);
    QFETCH(QStringList, arguments);

    QCOMPARE(ssh::tunnelArguments(row.profile,
                                  QStringLiteral("/run/user/1000/velmora/vnc-tunnel-1.sock")),
             arguments);
    // Every refusal in this table comes from the jump hosts, so jumpChain has to fail for exactly
    // the rows with an empty list.
    QCOMPARE(ssh::jumpChain(row.profile.tunnel).has_value(), !arguments.isEmpty());
}

void TestSshCommandLine::terminalKeyFile_data()
{
    QTest::addColumn<ProfileRow>("row");
    QTest::addColumn<QStringList>("arguments");

    // With -tt ssh asks for a remote terminal even when its own input is not one.
    QTest::newRow("no key file") << ProfileRow{terminalProfile("alice", "server", std::nullopt)}
                                 << QStringList{"-tt", "-p", "22", "--", "alice@server"};
    // The optional holds a value here, an empty string, and has to behave like std::nullopt in the
    // row above.
    QTest::newRow("empty key file") << ProfileRow{terminalProfile("alice", "server", QString())}
                                    << QStringList{"-tt", "-p", "22", "--", "alice@server"};
    QTest::newRow("key file with a space")
        << ProfileRow{terminalProfile("alice", "server", QStringLiteral("/keys/my key"))}
        << QStringList{"-tt", "-p", "22", "-i", "/keys/my key", "--", "alice@server"};
    QTest::newRow("key file that looks like an option")
        << ProfileRow{terminalProfile("alice", "server", QStringLiteral("-oProxyCommand=x"))}
        << QStringList{"-tt", "-p", "22", "-i", "-oProxyCommand=x", "--", "alice@server"};
}

void TestSshCommandLine::terminalKeyFile()
{
    QFETCH(ProfileRow, row);
    QFETCH(QStringList, arguments);

    QCOMPARE(ssh::terminalArguments(row.profile), arguments);
}

// Through jump hosts, terminals and tunnels reach the last hop over one shared connection.
void TestSshCommandLine::sharedJumpConnection()
{
    const QString directory = QStringLiteral("/run/user/1000/velmora");
    domain::SessionProfile profile = terminalProfile("alice", "server", std::nullopt);
    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = QStringLiteral("a,bob@b");
    profile.tunnel.jumpPort = 2222;
    // The optional is read unchecked because "a,bob@b" is a well-formed chain.
    const QList<ssh::JumpHop> hops = *ssh::jumpChain(profile.tunnel);
    const QString controlPath = ssh::controlPath(directory, hops);
    QVERIFY(controlPath.startsWith(directory + QStringLiteral("/cm-")));

    // terminalArguments is given only the directory and works out the control path itself. The
    // comparison therefore also requires controlPath to give the same result for the same
    // directory and hops; otherwise terminals and tunnels would not meet on one connection.
    QCOMPARE(ssh::terminalArguments(profile, directory),
             QStringList({"-tt", "-p", "22", "-o",
                          "ProxyCommand=" + ssh::sharedProxyCommand(controlPath, hops), "--",
                          "alice@server"}));

    // Only kind and port change, so the hops, and with them the control path, stay those of the
    // terminal.
    profile.kind = domain::SessionKind::Vnc;
    profile.port = 5901;
    const QString socket = directory + QStringLiteral("/vnc-tunnel-1.sock");
    const ssh::Command tunnel = ssh::tunnelCommand(profile, socket, controlPath);
    QCOMPARE(tunnel.program, QStringLiteral("/bin/sh"));
    // The options passed to the script have no -p, "--" or destination, unlike those of
    // tunnelArguments: where to connect is given by the hops.
    QCOMPARE(tunnel.arguments,
             ssh::sharedConnectionScript(
                 controlPath, hops,
                 {"-N", "-L", socket + ":server:5901", "-o", "ExitOnForwardFailure=yes", "-o",
                  "StreamLocalBindUnlink=yes", "-o", "StreamLocalBindMask=0177"}));
    // Without a shared connection, one ssh with the chain as -J.
    QCOMPARE(ssh::tunnelCommand(profile, socket, QString()).program, QStringLiteral("ssh"));
    QCOMPARE(ssh::tunnelCommand(profile, socket, QString()).arguments,
             ssh::tunnelArguments(profile, socket));
}

// Only the alias: every option of the user's configuration is ssh's. Its jump hosts, where the
// window found them in ssh -G's answer, only as the shared connection.
void TestSshCommandLine::sshConfigAlias()
{
    const QString directory = QStringLiteral("/run/user/1000/velmora");
    domain::SessionProfile profile = terminalProfile("", "web-prod", std::nullopt);
    profile.fromSshConfig = true;
    // The builder set port 22, yet no -p may appear: it would override the port in the user's
    // configuration. Without jump hosts the directory makes no difference.
    QCOMPARE(ssh::terminalArguments(profile, directory), QStringList({"-tt", "--", "web-prod"}));

    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = QStringLiteral("bastion,inner");
    const QList<ssh::JumpHop> hops = *ssh::jumpChain(profile.tunnel);
    // The jump hosts turn up only inside ProxyCommand; the destination is still the bare alias,
    // with no user or port.
    QCOMPARE(ssh::terminalArguments(profile, directory),
             QStringList({"-tt", "-o",
                          "ProxyCommand=" +
                              ssh::sharedProxyCommand(ssh::controlPath(directory, hops), hops),
                          "--", "web-prod"}));
    // Nowhere to share it: ssh takes them from the configuration.
    QCOMPARE(ssh::terminalArguments(profile, QString()), QStringList({"-tt", "--", "web-prod"}));
}

// What ssh would read otherwise, or not at all, gives no command line and says why.
void TestSshCommandLine::refusedDestination_data()
{
    QTest::addColumn<ProfileRow>("row");
    QTest::addColumn<bool>("refused");

    // Both lambdas start from a valid profile and change a single port, so that port alone decides
    // the row.
    const auto withPort = [](int port) {
        domain::SessionProfile profile = terminalProfile("alice", "server", std::nullopt);
        profile.port = port;
        return ProfileRow{profile};
    };
    const auto withJumpPort = [](int port) {
        domain::SessionProfile profile = terminalProfile("alice", "server", std::nullopt);
        profile.tunnel.enabled = true;
        profile.tunnel.jumpHost = QStringLiteral("jump.lan");
        profile.tunnel.jumpPort = port;
        return ProfileRow{profile};
    };
    // The rows lie on both sides of the limits: 65535 is the highest port allowed, 65536 and 0 are
    // just outside.
    QTest::newRow("port 22") << withPort(22) << false;
    QTest::newRow("port 65535") << withPort(65535) << false;
    QTest::newRow("port 0") << withPort(0) << true;
    QTest::newRow("port -1") << withPort(-1) << true;
    QTest::newRow("port 99999") << withPort(99999) << true;
    QTest::newRow("port 65536") << withPort(65536) << true;
    QTest::newRow("jump port 2222") << withJumpPort(2222) << false;
    QTest::newRow("jump port 0") << withJumpPort(0) << true;
    QTest::newRow("jump port -1") << withJumpPort(-1) << true;
    QTest::newRow("jump port 99999") << withJumpPort(99999) << true;
    // ssh splits at the last "@": user "alice@b", host "c".
    QTest::newRow("host with @") << ProfileRow{terminalProfile("alice", "b@c", std::nullopt)}
                                 << true;
    // The destination becomes "a@b@c", and splitting at the last "@" gives back user "a@b" and
    // host "c", just as the profile has them.
    QTest::newRow("user name with @ is ssh's reading too")
        << ProfileRow{terminalProfile("a@b", "c", std::nullopt)} << false;
    // Each row stores a copy of the profile, so the changes made between rows do not reach the
    // earlier ones.
    domain::SessionProfile vnc = tunnelProfile("vnc.lan", "bob", "jump.lan");
    QTest::newRow("vnc tunnel") << ProfileRow{vnc} << false;
    vnc.port = 99999;
    QTest::newRow("vnc tunnel port 99999") << ProfileRow{vnc} << true;
    vnc.port = -1;
    QTest::newRow("vnc tunnel port -1") << ProfileRow{vnc} << true;
    // With the tunnel off no ssh is involved, but a bad port is still a problem to report.
    vnc.tunnel.enabled = false;
    QTest::newRow("vnc direct port -1") << ProfileRow{vnc} << true;
    domain::SessionProfile alias = terminalProfile("", "web-prod", std::nullopt);
    alias.fromSshConfig = true;
    // Port 0 is refused for a typed host above; here it is never passed on, so it must not count.
    alias.port = 0;
    QTest::newRow("alias of the configuration: its port is ssh's") << ProfileRow{alias} << false;
}

void TestSshCommandLine::refusedDestination()
{
    QFETCH(ProfileRow, row);
    QFETCH(bool, refused);

    QCOMPARE(!ssh::destinationProblem(row.profile).isEmpty(), refused);
    // A direct VNC connection has no ssh command line, so for that row the problem text is all
    // there is to check.
    if (row.profile.kind == domain::SessionKind::Vnc) {
        if (row.profile.tunnel.enabled)
            QCOMPARE(ssh::tunnelArguments(row.profile, QStringLiteral("/tmp/t.sock")).isEmpty(),
                     refused);
        return;
    }
    const QStringList arguments = ssh::terminalArguments(row.profile, QString());
    QCOMPARE(arguments.isEmpty(), refused);
    // Looks for the port as an entry of its own. An alias is left out because its port is not on
    // the command line.
    if (!refused && !row.profile.fromSshConfig)
        QVERIFY(arguments.contains(QString::number(row.profile.port)));
}

// The session's own options come after the key file and before "--", which only the destination
// follows. A profile with something ssh must not be given gives no command line at all.
void TestSshCommandLine::sessionOptions_data()
{
    // The options column holds only what belongs between "-p 22" and "--"; sessionOptions adds the
    // rest. The single word "refused" is a marker, not an argument.
    QTest::addColumn<ProfileRow>("row");
    QTest::addColumn<QStringList>("options");

    const domain::SessionProfile base = terminalProfile("alice", "server", std::nullopt);
    // Applies one change to a copy of the base profile, so no row sees the settings of another.
    const auto with = [&base](auto change) {
        domain::SessionProfile profile = base;
        change(profile);
        return ProfileRow{profile};
    };
    using P = domain::SessionProfile;

    QTest::newRow("none") << ProfileRow{base} << QStringList{};
    QTest::newRow("X11, agent, compression")
        << with([](P &p) { p.sshX11Forwarding = p.sshAgentForwarding = p.sshCompression = true; })
        << QStringList{"-X", "-A", "-C"};
    QTest::newRow("keep-alive") << with([](P &p) { p.sshServerAliveInterval = 30; })
                                << QStringList{"-o", "ServerAliveInterval=30"};
    // Zero leaves the option out, while a negative interval, further down, refuses the whole
    // profile.
    QTest::newRow("keep-alive 0 is ssh's default")
        << with([](P &p) { p.sshServerAliveInterval = 0; }) << QStringList{};
    // ssh expands % tokens in RemoteCommand, so %h is doubled to reach the remote shell as typed.
    // The blanks at both ends are dropped.
    QTest::newRow("remote command, percent signs kept from ssh's tokens")
        << with([](P &p) { p.sshRemoteCommand = QStringLiteral(" tmux new -A -s %h "); })
        << QStringList{"-o", "RemoteCommand=tmux new -A -s %%h"};
    // An empty bind address leaves no colon in front: 8080:db.lan:5432, not :8080:db.lan:5432,
    // which ssh takes as a bind to all interfaces.
    QTest::newRow("local forward")
        << with([](P &p) { p.sshForwards = {forward("local", "", 8080, "db.lan", 5432)}; })
        << QStringList{"-L", "8080:db.lan:5432"};
    QTest::newRow("local forward with bind address") << with([](P &p) {
        p.sshForwards = {forward("local", "127.0.0.1", 8080, "localhost", 80)};
    }) << QStringList{"-L", "127.0.0.1:8080:localhost:80"};
    QTest::newRow("remote forward")
        << with([](P &p) { p.sshForwards = {forward("remote", "*", 9000, "127.0.0.1", 3000)}; })
        << QStringList{"-R", "*:9000:127.0.0.1:3000"};
    QTest::newRow("dynamic forward ignores host and port")
        << with([](P &p) { p.sshForwards = {forward("dynamic", "", 1080, "x", 1)}; })
        << QStringList{"-D", "1080"};
    // Brackets are added to a bare IPv6 address and not doubled where they are already there, as
    // in "[::1]".
    QTest::newRow("IPv6 bind address and host in brackets") << with([](P &p) {
        p.sshForwards = {forward("local", "::1", 8080, "fe80::1", 80),
                         forward("dynamic", "[::1]", 1080)};
    }) << QStringList{"-L", "[::1]:8080:[fe80::1]:80", "-D", "[::1]:1080"};
    // Each line is cut at its first separator only, so SetEnv keeps the "=" inside LANG=C.UTF-8.
    // Blanks around that separator go, and the empty line gives no -o at all.
    QTest::newRow("additional options, one -o each") << with([](P &p) {
        p.sshOptions = QStringList{QStringLiteral("StrictHostKeyChecking=accept-new"),
                                   QStringLiteral("  SetEnv  LANG=C.UTF-8 "), QString(),
                                   QStringLiteral("LocalForward = 5000 localhost:5000")};
    }) << QStringList{"-o", "StrictHostKeyChecking=accept-new", "-o", "SetEnv=LANG=C.UTF-8",
                      "-o", "LocalForward=5000 localhost:5000"};
    // Sets the fields together to fix their order: key file, switches, keep-alive, remote command,
    // forwards, then the free option lines.
    QTest::newRow("all in order") << with([](P &p) {
        p.auth.privateKeyPath = QStringLiteral("/k");
        p.sshCompression = true;
        p.sshServerAliveInterval = 15;
        p.sshRemoteCommand = QStringLiteral("htop");
        p.sshForwards = {forward("dynamic", "", 1080)};
        p.sshOptions = QStringList{QStringLiteral("LogLevel=ERROR")};
    })
                                  << QStringList{"-i",
                                                 "/k",
                                                 "-C",
                                                 "-o",
                                                 "ServerAliveInterval=15",
                                                 "-o",
                                                 "RemoteCommand=htop",
                                                 "-D",
                                                 "1080",
                                                 "-o",
                                                 "LogLevel=ERROR"};

    // Refused: no command line.
    for (const char *keyword :
         {"ProxyCommand", "proxycommand", "LocalCommand", "KnownHostsCommand", "PermitLocalCommand",
          "ProxyUseFdpass", "XAuthLocation", "PKCS11Provider", "SecurityKeyProvider"}) {
        // The lines are well formed, so the keyword itself is the ground for refusal. ssh ignores
        // case in keywords, which is why the lower-case spelling must be caught too.
        QTest::addRow("refused keyword %s", keyword) << with([keyword](P &p) {
            p.sshOptions = QStringList{QLatin1String(keyword) + QStringLiteral("=sh -c 'touch x'")};
        }) << QStringList{"refused"};
    }
    // Among these are keywords that are missing, quoted or contain a dash, and values that are
    // missing. A line break could bring in a second option behind a harmless one, and Match,
    // Include and Host structure a configuration file instead of setting an option.
    const QStringList malformed = {
        QStringLiteral("\"ProxyCommand\" sh -c x"), // ssh reads a quoted keyword too
        QStringLiteral("=ProxyCommand sh"),
        QStringLiteral("Proxy-Command=x"),
        QStringLiteral("LogLevel=ERROR\nProxyCommand=sh"),
        QStringLiteral("LogLevel=ERROR\rProxyCommand=sh"),
        QStringLiteral("LogLevel"),
        QStringLiteral("LogLevel="),
        QStringLiteral("Match exec true"),
        QStringLiteral("Include /tmp/x"),
        QStringLiteral("Host *"),
    };
    for (const QString &line : malformed) {
        // Percent encoding turns the line breaks into %0A and %0D, so the row name stays on one
        // line; blanks, "=" and quotes are kept readable.
        QTest::addRow("malformed option %s", qPrintable(line.toUtf8().toPercentEncoding(" =\"")))
            << with([line](P &p) {
                   // The bad line follows a good one: a single bad line has to refuse the profile,
                   // not just be left out.
                   p.sshOptions = QStringList{QStringLiteral("LogLevel=ERROR"), line};
               })
            << QStringList{"refused"};
    }
    QTest::newRow("remote command with a line break")
        << with([](P &p) { p.sshRemoteCommand = QStringLiteral("ls\nrm x"); })
        << QStringList{"refused"};
    QTest::newRow("negative keep-alive")
        << with([](P &p) { p.sshServerAliveInterval = -1; }) << QStringList{"refused"};
    // Each entry has one defect: a port outside 1 to 65535, an empty host, a leading dash, a
    // blank, a slash, an unclosed bracket or an unknown type.
    const QList<domain::SshPortForward> badForwards = {
        forward("local", "", 0, "h", 80),
        forward("local", "", 70000, "h", 80),
        forward("local", "", 8080, "h", 0),
        forward("local", "", 8080, "", 80),
        forward("local", "-oProxyCommand=x", 8080, "h", 80),
        forward("local", "", 8080, "-oProxyCommand=x", 80),
        forward("remote", "", 8080, "h h", 80),
        forward("local", "", 8080, "/run/socket", 80),
        forward("local", "[h", 8080, "h", 80),
        forward("dynamic", "", 0),
        forward("unix", "", 8080, "h", 80),
    };
    for (const domain::SshPortForward &f : badForwards) {
        QTest::addRow("refused forward %s", qPrintable(ssh::forwardDescription(f)))
            << with([f](P &p) { p.sshForwards = {f}; }) << QStringList{"refused"};
    }
}

void TestSshCommandLine::sessionOptions()
{
    QFETCH(ProfileRow, row);
    QFETCH(QStringList, options);

    const QStringList arguments = ssh::terminalArguments(row.profile, QString());
    // All three functions must agree. sessionOptionArguments has to be empty too, so that no
    // caller gets the options that were fine without the one that was refused.
    if (options == QStringList{"refused"}) {
        QVERIFY(arguments.isEmpty());
        QVERIFY(!ssh::destinationProblem(row.profile).isEmpty());
        QVERIFY(ssh::sessionOptionArguments(row.profile).isEmpty());
        return;
    }
    // Checked first, with the problem text as message, so a row refused by mistake says why
    // instead of just showing an empty list.
    QVERIFY2(ssh::destinationProblem(row.profile).isEmpty(),
             qPrintable(ssh::destinationProblem(row.profile)));
    QCOMPARE(arguments,
             QStringList({"-tt", "-p", "22"}) + options + QStringList({"--", "alice@server"}));
}

// A chain with forwards: through a shared connection the forwards are the terminal ssh's own and
// the chain stays one ProxyCommand; without one, one -J argument.
void TestSshCommandLine::sessionOptionsThroughSharedConnection()
{
    const QString directory = QStringLiteral("/run/user/1000/velmora");
    domain::SessionProfile profile = terminalProfile("alice", "server", std::nullopt);
    profile.tunnel.enabled = true;
    profile.tunnel.jumpHost = QStringLiteral("a,bob@b");
    profile.sshForwards = {forward("local", "127.0.0.1", 8080, "intranet", 80),
                           forward("dynamic", "", 1080)};
    profile.sshOptions = QStringList{QStringLiteral("ServerAliveCountMax=2")};
    const QList<ssh::JumpHop> hops = *ssh::jumpChain(profile.tunnel);
    // The same list is expected in both comparisons: how the jump hosts are reached must not
    // change the session's own options, nor their place before "--".
    const QStringList own = {"-L", "127.0.0.1:8080:intranet:80", "-D", "1080",
                             "-o", "ServerAliveCountMax=2"};

    QCOMPARE(ssh::terminalArguments(profile, directory),
             QStringList({"-tt", "-p", "22", "-o",
                          "ProxyCommand=" +
                              ssh::sharedProxyCommand(ssh::controlPath(directory, hops), hops)}) +
                 own + QStringList({"--", "alice@server"}));
    // For a terminal all hops go into -J, as the server is the destination; in a tunnel the last
    // hop is the destination and stays out of it. No jump port or user is set here, so the hops
    // appear as written.
    QCOMPARE(ssh::terminalArguments(profile, QString()),
             QStringList({"-tt", "-p", "22", "-J", "a,bob@b"}) + own +
                 QStringList({"--", "alice@server"}));
}

void TestSshCommandLine::optionLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("argument"); // empty: refused

    QTest::newRow("Keyword=value") << "Compression=yes"
                                   << "Compression=yes";
    QTest::newRow("Keyword value") << "Compression yes"
                                   << "Compression=yes";
    QTest::newRow("Keyword = value") << "Compression = yes"
                                     << "Compression=yes";
    QTest::newRow("blanks around") << "  Compression=yes\t"
                                   << "Compression=yes";
    // Only the first separator counts, here the blank after SetEnv; the later "=" signs and blanks
    // belong to the value.
    QTest::newRow("value with blanks and =") << "SetEnv A=1 B=2"
                                             << "SetEnv=A=1 B=2";
    QTest::newRow("quoted keyword") << "\"ProxyCommand\"=x"
                                    << "";
    QTest::newRow("keyword with dash") << "Proxy-Command=x"
                                       << "";
    QTest::newRow("nothing but =") << "="
                                   << "";
    QTest::newRow("no value") << "Compression"
                              << "";
    // The tab stands between keyword and value and is replaced by "=", as a blank would be.
    QTest::newRow("tab inside the value is fine") << "SetEnv\tA=1"
                                                  << "SetEnv=A=1";
    QTest::newRow("line break") << "Compression=yes\nProxyCommand=x"
                                << "";
    // Control characters are refused in the value, not just line breaks.
    QTest::newRow("escape character") << "LogLevel=\x1b[2J"
                                      << "";
    QTest::newRow("ProxyJump is a jump host, not a command") << "ProxyJump=gate"
                                                             << "ProxyJump=gate";
}

void TestSshCommandLine::optionLines()
{
    QFETCH(QString, line);
    QFETCH(QString, argument);

    QString error;
    const std::optional<ssh::SshOptionLine> option = ssh::parseSshOption(line, &error);
    // A refused line gives no option, which is compared as an empty string. An accepted one must
    // come back as the Keyword=value text that follows -o.
    QCOMPARE(option ? option->argument() : QString(), argument);
    // The error is set exactly when the line is refused, so an accepted line must leave it empty.
    QCOMPARE(error.isEmpty(), !argument.isEmpty());
}

// The session's options are the SSH tab's: a VNC tunnel and a host of the user's ssh
// configuration never get them, and a VNC profile is not refused for them.
void TestSshCommandLine::sessionOptionsLeaveOthersAlone()
{
    domain::SessionProfile vnc = tunnelProfile("vnc.lan", "alice", "jump.lan");
    vnc.sshCompression = true;
    vnc.sshForwards = {forward("local", "", 8080, "h", 80)};
    // This line would refuse a terminal profile, so it shows that a VNC profile's options are not
    // even checked.
    vnc.sshOptions = QStringList{QStringLiteral("ProxyCommand=sh")};
    QVERIFY(ssh::destinationProblem(vnc).isEmpty());
    const QStringList tunnel = ssh::tunnelArguments(vnc, QStringLiteral("/tmp/t.sock"));
    QVERIFY(!tunnel.isEmpty());
    QVERIFY(!tunnel.contains(QStringLiteral("-C")));
    QVERIFY(!tunnel.contains(QStringLiteral("8080:h:80")));
    // Searches the joined list, so the text is also found inside a longer argument.
    QVERIFY(!tunnel.join(QLatin1Char(' ')).contains(QLatin1String("ProxyCommand=sh")));

    domain::SessionProfile alias = terminalProfile("", "web-prod", std::nullopt);
    alias.fromSshConfig = true;
    alias.sshCompression = true;
    // This option is valid for a typed host; it is missing below only because the profile is an
    // alias.
    alias.sshOptions = QStringList{QStringLiteral("LogLevel=ERROR")};
    QCOMPARE(ssh::terminalArguments(alias, QString()), QStringList({"-tt", "--", "web-prod"}));
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included after it
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSshCommandLine)
#include "tst_sshcommandline.moc"
