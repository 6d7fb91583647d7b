/*
 * Checks how ssh master connections are shared along a route of jump hosts: the socket path of a
 * route, the script that sets up a master per hop, the ProxyCommand made from it, and the
 * clean-up. The socket path comes first, as the lock path, the script and the command are all
 * built from it. The early tests compare strings. A later one runs the command through real shells
 * with a fake ssh that records its arguments, and the last one uses a real server and a real
 * master.
 */
#include "ssh/ControlConnection.h"

#include "SshdFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Port 0 means that none is given: no -p reaches ssh for such a hop. An empty user leaves the bare
// host as destination.
ssh::JumpHop hop(const QString &user, const QString &host, int port = 0)
{
    return ssh::JumpHop{user, host, port};
}

bool isSocket(const QString &path)
{
    struct stat info {
    };
    // lstat does not follow links, so a symbolic link that points to a socket does not count as
    // one.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// A socket file that nobody listens on any more, as a master that was killed leaves it.
bool makeStaleSocket(const QString &path)
{
    // bind() creates the file and closing the descriptor does not remove it. As listen() is never
    // called, a connection to it is refused, just like one to the socket of a dead master.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    qstrncpy(address.sun_path, encoded.constData(), sizeof address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// ssh's own expansion of a ProxyCommand for target host and port.
QString expandProxyCommand(const QString &command, const QString &host, int port)
{
    QString result;
    for (int i = 0; i < command.size(); ++i) {
        if (command.at(i) != QLatin1Char('%') || i + 1 == command.size()) {
            result += command.at(i);
            continue;
        }
        // The index moves past the character after "%", so it is not looked at twice: "%%h"
        // becomes "%h" and not "%" followed by the host.
        const QChar token = command.at(++i);
        if (token == QLatin1Char('%'))
            result += QLatin1Char('%');
        else if (token == QLatin1Char('h'))
            result += host;
        else if (token == QLatin1Char('p'))
            result += QString::number(port);
        else
            return QString(); // ssh refuses any other token here
    }
    return result;
}

} // namespace

class TestControlConnection : public QObject
{
    Q_OBJECT

private slots:
    void controlPathPerRoute();
    void controlPathLimits();
    void proxyCommand();
    void proxyCommandThroughShells_data();
    void proxyCommandThroughShells();
    void stopSharedConnections();
};

void TestControlConnection::controlPathPerRoute()
{
    const QString dir = QStringLiteral("/run/user/1000/velmora");
    const QString b = ssh::controlPath(dir, {hop("bob", "b")});
    // The digest has 20 characters for a route of any length, so the length of the path depends on
    // the directory alone.
    QVERIFY2(QRegularExpression(QStringLiteral("^/run/user/1000/velmora/cm-[0-9a-f]{20}$"))
                 .match(b)
                 .hasMatch(),
             qPrintable(b));
    // The same route has to give the same path each time, otherwise a later connection would not
    // find the master that already runs.
    QCOMPARE(ssh::controlPath(dir, {hop("bob", "b")}), b);
    // The same name behind another jump host may be another machine.
    QVERIFY(ssh::controlPath(dir, {hop("", "a"), hop("bob", "b")}) != b);
    // Port and user are part of the route too, so connections that differ in them do not share a
    // master.
    QVERIFY(ssh::controlPath(dir, {hop("bob", "b", 2222)}) != b);
    QVERIFY(ssh::controlPath(dir, {hop("", "b")}) != b);
    // Without a hop or without a directory there is nothing to share, and the empty path says so.
    QVERIFY(ssh::controlPath(dir, {}).isEmpty());
    QVERIFY(ssh::controlPath(QString(), {hop("", "b")}).isEmpty());
}

void TestControlConnection::controlPathLimits()
{
    // ssh binds to the path with 17 characters more while it sets the master up.
    const int room = int(sizeof(sockaddr_un::sun_path)) - 1 - 17 - int(strlen("/cm-")) - 20;
    // With the 108 bytes that sun_path has on Linux, room is 108 - 1 - 17 - 4 - 20 = 66. The
    // directory is "/" and 65 letters, the path has 66 + 24 = 90 characters, and ssh's 17 more
    // with the closing null byte fill the 108 exactly.
    const QString fits = QLatin1Char('/') + QString(room - 1, QLatin1Char('d'));
    QCOMPARE(ssh::controlPath(fits, {hop("", "b")}).size(), fits.size() + 24);
    // One character more gives no path at all, rather than a shortened one that two routes might
    // have in common.
    QVERIFY(ssh::controlPath(fits + QLatin1Char('d'), {hop("", "b")}).isEmpty());
    // The path is written between double quotes in the ControlPath option, which a quote inside it
    // would end early.
    QVERIFY(ssh::controlPath(QStringLiteral("/tmp/a\"b"), {hop("", "b")}).isEmpty());
}

void TestControlConnection::proxyCommand()
{
    const QString dir = QStringLiteral("/run/user/1000/velmora");
    // One hop has a port but no user, the other a user but no port, so both empty cases appear in
    // the words below.
    const QList<ssh::JumpHop> hops{hop("", "a", 2222), hop("bob", "b")};
    const QString path = ssh::controlPath(dir, hops);
    // The route that ends at the first hop has a socket of its own, the same one a direct
    // connection to that host would use.
    const QString first = ssh::controlPath(dir, hops.mid(0, 1));
    // The 4 skips "/cm-", so lock and socket share the same digits and differ only in their
    // prefix.
    QCOMPARE(ssh::controlLockPath(path), dir + QStringLiteral("/lk-") + path.mid(dir.size() + 4));

    // Per hop: lock, socket, how it is reached, port, key, destination; then the last options.
    const QStringList script = ssh::sharedConnectionScript(path, hops, {"-W", "x:1"}, "/k");
    // Word 1 is the script's text and is left out here. The words after it become the shell's $0,
    // $1 and so on; the "2" is the number of hops, and the single hop further down gives "1".
    QCOMPARE(script.mid(0, 1), QStringList({"-c"}));
    QCOMPARE(script.mid(2, 3), QStringList({"sh", "120", "2"}));
    // A hop takes six words, so the hops start at 5 and 11 and the last options at 5 + 2 * 6 = 17.
    // The first hop is reached directly, which leaves its third word empty, and the key is passed
    // for the last hop only.
    QCOMPARE(script.mid(5, 6), QStringList({ssh::controlLockPath(first),
                                            "ControlPath=\"" + first + "\"", "", "2222", "", "a"}));
    QCOMPARE(script.mid(11, 6),
             QStringList({ssh::controlLockPath(path), "ControlPath=\"" + path + "\"",
                          "ProxyCommand=setsid ssh -o 'ControlPath=\"" + first +
                              "\"' -o ControlMaster=no -W '[%h]:%p' -- a",
                          "0", "/k", "bob@b"}));
    QCOMPARE(script.mid(17), QStringList({"-W", "x:1"}));

    const QString command = ssh::sharedProxyCommand(path, {hop("", "b", 2200)});
    QVERIFY2(command.startsWith(QLatin1String("sh -c 'w=$1; ")), qPrintable(command));
    // Empty values have to appear as '' because the script finds its values by position; a dropped
    // word would shift all those after it. "%h" and "%p" stay for ssh to fill in, and arg()
    // replaces only "%" followed by a digit.
    QVERIFY2(command.endsWith(QStringLiteral(" sh 120 1 %1 'ControlPath=\"%2\"' '' 2200 '' b -W "
                                             "'[%h]:%p'")
                                  .arg(ssh::controlLockPath(path), path)),
             qPrintable(command));

    // IPv6 zones, in a jump hop and in the destination: ssh would read "%e" as a token of its
    // own, and refuse it.
    const QString zoned =
        ssh::sharedProxyCommand(path, {hop("", "fe80::1%eth0"), hop("bob", "fe80::2%eth1")});
    // expandProxyCommand returns an empty string for an unknown token, so a zone whose "%" was not
    // doubled makes the check below fail.
    const QString expanded = expandProxyCommand(zoned, QStringLiteral("x"), 22);
    QVERIFY2(expanded.contains(QLatin1String("fe80::1%eth0")) &&
                 expanded.contains(QLatin1String("bob@fe80::2%eth1")),
             qPrintable(zoned));
}

void TestControlConnection::proxyCommandThroughShells_data()
{
    QTest::addColumn<QString>("shell");
    // fish is not a POSIX shell and treats a backslash within single quotes differently, so
    // quoting that works in sh is not enough.
    for (const char *shell : {"/bin/sh", "/bin/bash", "/bin/dash", "/usr/bin/zsh", "/usr/bin/fish"})
        QTest::newRow(shell) << QString::fromLatin1(shell);
}

// The words that reach each ssh are exactly the values, whatever they hold: a check for each
// hop's master, its set-up where there is none, then the stdio forward through the last one.
void TestControlConnection::proxyCommandThroughShells()
{
    QFETCH(QString, shell);
    if (!QFile::exists(shell))
        QSKIP("shell not installed");
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString calls = scratch.filePath(QStringLiteral("calls"));
    // The script writes one argument per line and "====" after each call, which lets the test
    // split the log into calls and compare them word by word.
    QFile fake(scratch.filePath(QStringLiteral("ssh")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // No master runs: every check fails, every set-up works.
    fake.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '%1'\n"
                              "echo ==== >> '%1'\n"
                              "for a in \"$@\"; do [ \"$a\" = check ] && exit 1; done; exit 0\n")
                   .arg(calls)
                   .toLocal8Bit());
    // Linux does not execute a file that is still open for writing, so it has to be closed before
    // the command runs.
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The name holds a blank, something ssh takes for a token and something a shell would expand,
    // so a missing step of quoting changes the path.
    const QString directory = scratch.filePath(QStringLiteral("my dir%C $HOME"));
    QVERIFY(QDir().mkpath(directory));
    const QList<ssh::JumpHop> hops{hop("o'neil", "a;b", 2222), hop("x$(id)", "b`id`*")};
    const QString path = ssh::controlPath(directory, hops);
    const QString first = ssh::controlPath(directory, hops.mid(0, 1));
    QVERIFY(!path.isEmpty() && !first.isEmpty());
    const QString command =
        expandProxyCommand(ssh::sharedProxyCommand(path, hops), QStringLiteral("fd00::5"), 22);
    QVERIFY(!command.isEmpty());

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The scratch directory comes first so that "ssh" finds the fake; the system's directories
    // stay for the other programs the script needs.
    environment.insert(QStringLiteral("PATH"), scratch.path() + QStringLiteral(":/usr/bin:/bin"));
    process.setProcessEnvironment(environment);
    // As ssh runs it.
    process.start(shell, {QStringLiteral("-c"), QStringLiteral("exec ") + command});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    QFile log(calls);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QStringList seen = QString::fromUtf8(log.readAll()).split(QStringLiteral("====\n"));
    // Two hops with a check and a set-up each, then the stdio forward, make five calls; the sixth
    // part is the empty rest after the last separator.
    QCOMPARE(seen.size(), 6);
    QCOMPARE(seen.takeLast(), QString());
    const auto words = [](const QStringList &list) {
        return list.join(QLatin1Char('\n')) + '\n';
    };
    // ssh reads "%%" in the socket's option as one "%".
    const QString firstOption = "ControlPath=\"" + QString(first).replace("%", "%%") + "\"";
    // replace() changes the string it is called on, so it works on a copy of the path, which is
    // still needed as it is.
    const QString lastOption = "ControlPath=\"" + QString(path).replace("%", "%%") + "\"";
    QCOMPARE(seen.at(0),
             words({"-p", "2222", "-o", firstOption, "-O", "check", "--", "o'neil@a;b"}));
    // ControlPersist sends the master to the background once it is connected, and ends it after 60
    // seconds without a client.
    QCOMPARE(seen.at(1), words({"-p", "2222", "-n", "-N", "-o", "ControlMaster=auto", "-o",
                                firstOption, "-o", "ControlPersist=60", "--", "o'neil@a;b"}));
    QVERIFY2(
        seen.at(2).startsWith(QLatin1String("-o\nProxyCommand=setsid ssh -o ")) &&
            seen.at(2).endsWith(words({"-o", lastOption, "-O", "check", "--", "x$(id)@b`id`*"})),
        qPrintable(seen.at(2)));
    QVERIFY2(seen.at(3).endsWith(words({"-n", "-N", "-o", "ControlMaster=auto", "-o", lastOption,
                                        "-o", "ControlPersist=60", "--", "x$(id)@b`id`*"})),
             qPrintable(seen.at(3)));
    // ControlMaster=no keeps this client from becoming a master itself. The brackets separate the
    // colons of the IPv6 address from the port.
    QVERIFY2(seen.at(4).endsWith(words({"-o", lastOption, "-o", "ControlMaster=no", "-W",
                                        "[fd00::5]:22", "--", "x$(id)@b`id`*"})),
             qPrintable(seen.at(4)));
    // The next hop's master reaches this one through a client of its master, in a session of
    // its own: the ProxyCommand as the shell gives it to ssh, which expands it once more.
    const QString proxy = seen.at(2).section(QLatin1Char('\n'), 1, 1);
    // The "%" in the directory's name passes two expansions. It is "%%%%" in this option, "%%"
    // after ssh has expanded the ProxyCommand as done here, and "%" once the inner ssh has read
    // its ControlPath. The quote in "o'neil" is written as '\'' because a shell reads this command
    // again.
    QCOMPARE(expandProxyCommand(proxy.mid(int(strlen("ProxyCommand="))), "b`id`*", 22),
             QStringLiteral("setsid ssh -o 'ControlPath=\"%1\"' -o ControlMaster=no -W "
                            "'[b`id`*]:22' -- 'o'\\''neil@a;b'")
                 .arg(QString(first).replace("%", "%%")));
}

void TestControlConnection::stopSharedConnections()
{
    SshdFixture sshd;
    if (!sshd.start())
        QSKIP(qPrintable(sshd.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = ssh::controlPath(dir.path(), {hop("", "127.0.0.1", sshd.port())});
    QVERIFY(!path.isEmpty());

    // A master, as the first terminal through a jump host makes it; it stays in the background.
    QProcess master;
    master.setProgram(sshd.clientBinDir() + QStringLiteral("/ssh"));
    master.setArguments(ssh::controlOptions(path) +
                        QStringList{"-N", "-p", QString::number(sshd.port()), "--", "127.0.0.1"});
    master.start();
    // The process started here ends with 0 when the master has moved to the background, so the
    // socket has to exist from then on.
    QVERIFY(master.waitForFinished(15000));
    QCOMPARE(master.exitCode(), 0);
    QVERIFY(isSocket(path));
    QProcess check;
    // ControlPath names the socket completely, so the destination "x" is needed only for the
    // syntax. ssh reports the master's process number on standard error.
    check.start(sshd.clientBinDir() + QStringLiteral("/ssh"),
                {"-o", "ControlPath=" + path, "-O", "check", "--", "x"});
    QVERIFY(check.waitForFinished(5000));
    const QRegularExpressionMatch pid =
        QRegularExpression(QStringLiteral("pid=(\\d+)"))
            .match(QString::fromLocal8Bit(check.readAllStandardError()));
    QVERIFY(pid.hasMatch());
    // The entry in /proc shows that the process lives, which the socket file alone would not
    // prove.
    QVERIFY(QFile::exists(QStringLiteral("/proc/") + pid.captured(1)));

    const QString stale = dir.filePath(QStringLiteral("cm-stale"));
    QVERIFY(makeStaleSocket(stale));
    const QString other = dir.filePath(QStringLiteral("vnc-tunnel-1.sock"));
    QVERIFY(makeStaleSocket(other));

    // Both the running master and the stale socket count. The third socket lacks the "cm-" prefix
    // and is neither counted nor removed.
    QCOMPARE(ssh::stopSharedConnections(dir.path(), 5000), 2);
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(stale));
    QVERIFY(QFile::exists(other)); // not a control socket
    // Without sessions the master ends.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/") + pid.captured(1)), 5000);
    // With the control sockets gone a second call finds nothing, although the other socket is
    // still in the directory.
    QCOMPARE(ssh::stopSharedConnections(dir.path(), 5000), 0);
}

QTEST_GUILESS_MAIN(TestControlConnection)
#include "tst_controlconnection.moc"
