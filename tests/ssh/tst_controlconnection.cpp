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

ssh::JumpHop hop(const QString &user, const QString &host, int port = 0)
{
    return ssh::JumpHop{user, host, port};
}

bool isSocket(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// A socket file that nobody listens on any more, as a master that was killed leaves it.
bool makeStaleSocket(const QString &path)
{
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
    QVERIFY2(QRegularExpression(QStringLiteral("^/run/user/1000/velmora/cm-[0-9a-f]{20}$"))
                 .match(b)
                 .hasMatch(),
             qPrintable(b));
    QCOMPARE(ssh::controlPath(dir, {hop("bob", "b")}), b);
    // The same name behind another jump host may be another machine.
    QVERIFY(ssh::controlPath(dir, {hop("", "a"), hop("bob", "b")}) != b);
    QVERIFY(ssh::controlPath(dir, {hop("bob", "b", 2222)}) != b);
    QVERIFY(ssh::controlPath(dir, {hop("", "b")}) != b);
    QVERIFY(ssh::controlPath(dir, {}).isEmpty());
    QVERIFY(ssh::controlPath(QString(), {hop("", "b")}).isEmpty());
}

void TestControlConnection::controlPathLimits()
{
    // ssh binds to the path with 17 characters more while it sets the master up.
    const int room = int(sizeof(sockaddr_un::sun_path)) - 1 - 17 - int(strlen("/cm-")) - 20;
    const QString fits = QLatin1Char('/') + QString(room - 1, QLatin1Char('d'));
    QCOMPARE(ssh::controlPath(fits, {hop("", "b")}).size(), fits.size() + 24);
    QVERIFY(ssh::controlPath(fits + QLatin1Char('d'), {hop("", "b")}).isEmpty());
    QVERIFY(ssh::controlPath(QStringLiteral("/tmp/a\"b"), {hop("", "b")}).isEmpty());
}

void TestControlConnection::proxyCommand()
{
    const QString path = QStringLiteral("/run/user/1000/velmora/cm-0123");
    QCOMPARE(ssh::sharedProxyCommand(path, {hop("", "a", 2222), hop("bob", "b")}),
             QStringLiteral("ssh -o ControlMaster=auto -o 'ControlPath=\"/run/user/1000/velmora/"
                            "cm-0123\"' -o ControlPersist=60 -J a:2222 -W '[%h]:%p' -- bob@b"));
    QCOMPARE(ssh::sharedProxyCommand(path, {hop("", "b", 2200)}),
             QStringLiteral("ssh -o ControlMaster=auto -o 'ControlPath=\"/run/user/1000/velmora/"
                            "cm-0123\"' -o ControlPersist=60 -p 2200 -W '[%h]:%p' -- b"));
    // IPv6 zones, in a jump hop and in the destination: ssh would read "%e" as a token of its
    // own, and refuse it.
    const QString zoned =
        ssh::sharedProxyCommand(path, {hop("", "fe80::1%eth0"), hop("bob", "fe80::2%eth1")});
    const QString expanded = expandProxyCommand(zoned, QStringLiteral("x"), 22);
    QVERIFY2(expanded.contains(QLatin1String("fe80::1%eth0")) &&
                 expanded.contains(QLatin1String(" -- 'bob@fe80::2%eth1'")),
             qPrintable(zoned));
}

void TestControlConnection::proxyCommandThroughShells_data()
{
    QTest::addColumn<QString>("shell");
    for (const char *shell : {"/bin/sh", "/bin/bash", "/bin/dash", "/usr/bin/zsh", "/usr/bin/fish"})
        QTest::newRow(shell) << QString::fromLatin1(shell);
}

// The words that reach the jump host's ssh are exactly the values, whatever they hold.
void TestControlConnection::proxyCommandThroughShells()
{
    QFETCH(QString, shell);
    if (!QFile::exists(shell))
        QSKIP("shell not installed");
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QFile fake(scratch.filePath(QStringLiteral("ssh")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString path = QStringLiteral("/tmp/my dir%C $HOME/cm-1");
    const QList<ssh::JumpHop> hops{hop("o'neil", "a;b", 2222), hop("x$(id)", "b`id`*")};
    const QString command =
        expandProxyCommand(ssh::sharedProxyCommand(path, hops), QStringLiteral("fd00::5"), 22);
    QVERIFY(!command.isEmpty());

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), scratch.path() + QStringLiteral(":/usr/bin:/bin"));
    process.setProcessEnvironment(environment);
    // As ssh runs it.
    process.start(shell, {QStringLiteral("-c"), QStringLiteral("exec ") + command});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(
        QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n')),
        QStringList({"-o", "ControlMaster=auto", "-o", "ControlPath=\"/tmp/my dir%%C $HOME/cm-1\"",
                     "-o", "ControlPersist=60", "-J", "o'neil@a;b:2222", "-W", "[fd00::5]:22", "--",
                     "x$(id)@b`id`*", ""}));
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
    QVERIFY(master.waitForFinished(15000));
    QCOMPARE(master.exitCode(), 0);
    QVERIFY(isSocket(path));
    QProcess check;
    check.start(sshd.clientBinDir() + QStringLiteral("/ssh"),
                {"-o", "ControlPath=" + path, "-O", "check", "--", "x"});
    QVERIFY(check.waitForFinished(5000));
    const QRegularExpressionMatch pid =
        QRegularExpression(QStringLiteral("pid=(\\d+)"))
            .match(QString::fromLocal8Bit(check.readAllStandardError()));
    QVERIFY(pid.hasMatch());
    QVERIFY(QFile::exists(QStringLiteral("/proc/") + pid.captured(1)));

    const QString stale = dir.filePath(QStringLiteral("cm-stale"));
    QVERIFY(makeStaleSocket(stale));
    const QString other = dir.filePath(QStringLiteral("vnc-tunnel-1.sock"));
    QVERIFY(makeStaleSocket(other));

    QCOMPARE(ssh::stopSharedConnections(dir.path(), 5000), 2);
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(stale));
    QVERIFY(QFile::exists(other)); // not a control socket
    // Without sessions the master ends.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/") + pid.captured(1)), 5000);
    QCOMPARE(ssh::stopSharedConnections(dir.path(), 5000), 0);
}

QTEST_GUILESS_MAIN(TestControlConnection)
#include "tst_controlconnection.moc"
