/*
 * Checks the private directory the program keeps its sockets in, and the socket paths made inside
 * it. The directory test builds each case in a temporary directory from the row's keyword, then
 * looks at the returned path or error and at what is left on disk. The path tests compare strings,
 * in directories they never create, against the size of a Unix socket address. A slot with a _data
 * partner runs once for each row of it.
 */
#include "ssh/RuntimeDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The number needs no account behind it: chown takes a bare id, here for both user and group.
const uid_t kNobody = 65534;

// Unlike a mode given at creation, chmod is not cut down by the umask, so 0755 or 0750 is really
// what ends up on disk.
bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// lstat describes a link itself, not its target. The mask keeps setuid, setgid and sticky as well
// as the permissions, so a comparison with 0700 also notices those. If lstat fails, the zeroed
// struct gives 0, which matches none of the modes expected below.
mode_t modeOf(const QString &path)
{
    struct stat info {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

class TestRuntimeDirectory : public QObject
{
    Q_OBJECT

private slots:
    void directory_data();
    void directory();
    void fromEnvironment();
    void socketPaths();
    void socketPathLength_data();
    void socketPathLength();
};

void TestRuntimeDirectory::directory_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("made on first use") << "fresh" << true;
    QTest::newRow("already there and private") << "existing" << true;
    QTest::newRow("runtime directory open to others") << "open-parent" << false;
    QTest::newRow("runtime directory open to its group") << "group-parent" << false;
    QTest::newRow("runtime directory missing") << "missing-parent" << false;
    QTest::newRow("own directory open to others, not repaired") << "open-own" << false;
    QTest::newRow("own directory open to its group, not repaired") << "group-own" << false;
    QTest::newRow("own directory is a link") << "link" << false;
    QTest::newRow("own directory is a file") << "file" << false;
    QTest::newRow("own directory belongs to another user") << "foreign" << false;
}

void TestRuntimeDirectory::directory()
{
    QFETCH(QString, setup);
    QFETCH(bool, accepted);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString runtime = scratch.filePath(QStringLiteral("runtime"));
    const QString own = runtime + QStringLiteral("/velmora");
    const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere"));
    if (setup != QLatin1String("missing-parent")) {
        QVERIFY(QDir().mkdir(runtime));
        // The parent is 0700 unless the row is about the parent, so that the other rows are
        // decided by the state of the subdirectory alone.
        const mode_t parentMode = setup == QLatin1String("open-parent")    ? 0755
                                  : setup == QLatin1String("group-parent") ? 0750
                                                                           : 0700;
        QVERIFY(setMode(runtime, parentMode));
    }
    if (setup == QLatin1String("existing") || setup == QLatin1String("open-own") ||
        setup == QLatin1String("group-own") || setup == QLatin1String("foreign")) {
        QVERIFY(QDir().mkdir(own));
        // 0711 lets others pass through without listing anything; even that little has to be
        // refused.
        const mode_t ownMode = setup == QLatin1String("open-own")    ? 0711
                               : setup == QLatin1String("group-own") ? 0750
                                                                     : 0700;
        QVERIFY(setMode(own, ownMode));
    }
    // The directory has mode 0700 by now, which leaves its owner as the only ground for refusal.
    if (setup == QLatin1String("foreign")) {
        if (::geteuid() != 0)
            QSKIP("needs root to hand a directory to another user");
        QVERIFY(::chown(QFile::encodeName(own).constData(), kNobody, kNobody) == 0);
    }
    // The target is a private directory of the same user, so the link itself is what must be
    // refused.
    if (setup == QLatin1String("link")) {
        QVERIFY(QDir().mkdir(elsewhere));
        QVERIFY(setMode(elsewhere, 0700));
        QVERIFY(QFile::link(elsewhere, own));
    }
    if (setup == QLatin1String("file")) {
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QString error;
    const QString result = ssh::privateRuntimeDirectory(runtime, &error);
    if (accepted) {
        QCOMPARE(result, own);
        QVERIFY(error.isEmpty());
        // Holds for a directory just made as well as for one that was there before.
        QCOMPARE(modeOf(own), mode_t(0700));
    } else {
        QVERIFY(result.isEmpty());
        QVERIFY(!error.isEmpty());
        // Nothing is repaired or made behind a link.
        if (setup == QLatin1String("open-own"))
            QCOMPARE(modeOf(own), mode_t(0711));
        if (setup == QLatin1String("group-own"))
            QCOMPARE(modeOf(own), mode_t(0750));
        if (setup == QLatin1String("link"))
            QVERIFY(QDir(elsewhere).isEmpty());
        // The parent has to be judged before anything is made in it.
        if (setup == QLatin1String("open-parent") || setup == QLatin1String("group-parent"))
            QVERIFY(!QFileInfo::exists(own));
    }
}

void TestRuntimeDirectory::fromEnvironment()
{
    // The test runs with a private XDG_RUNTIME_DIR.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        QSKIP("no XDG_RUNTIME_DIR");
    // Called without arguments, the function has to take the directory from the environment.
    QCOMPARE(ssh::privateRuntimeDirectory(), runtime + QStringLiteral("/velmora"));
}

void TestRuntimeDirectory::socketPaths()
{
    const QString first = ssh::uniqueSocketPath(QStringLiteral("/run/user/1000/velmora"),
                                                QStringLiteral("vnc-tunnel-"));
    const QString second = ssh::uniqueSocketPath(QStringLiteral("/run/user/1000/velmora"),
                                                 QStringLiteral("vnc-tunnel-"));
    QVERIFY(first.startsWith(QLatin1String("/run/user/1000/velmora/vnc-tunnel-")));
    QVERIFY(first.endsWith(QLatin1String(".sock")));
    QVERIFY(first != second);

    // Names that would not fit a socket address, or that ssh would split.
    QVERIFY(ssh::uniqueSocketPath(QStringLiteral("/") + QString(90, QLatin1Char('d')),
                                  QStringLiteral("vnc-tunnel-"))
                .isEmpty());
    // Colons separate the fields of ssh's -L argument, so a path with one in it would be cut
    // there.
    QVERIFY(ssh::uniqueSocketPath(QStringLiteral("/run/a:b"), QStringLiteral("x")).isEmpty());
    // 1 + 50 + 1 + 11 + 32 + 5 = 100 bytes, which fits the 108 of sun_path on Linux; the 90
    // letters above made it 140.
    const QString longest = ssh::uniqueSocketPath(
        QStringLiteral("/") + QString(50, QLatin1Char('d')), QStringLiteral("vnc-tunnel-"));
    QVERIFY(!longest.isEmpty());
    QVERIFY(QFile::encodeName(longest).size() < int(sizeof(sockaddr_un::sun_path)));
}

void TestRuntimeDirectory::socketPathLength_data()
{
    QTest::addColumn<int>("pathBytes"); // of the whole socket path
    QTest::addColumn<bool>("fits");

    // Taken from the platform's own struct, as the size is not the same on every system.
    const int room = int(sizeof(sockaddr_un::sun_path));
    QTest::newRow("one byte short of sun_path, room for the NUL") << room - 1 << true;
    QTest::newRow("exactly as long as sun_path, no room for the NUL") << room << false;
    QTest::newRow("longer than sun_path") << room + 1 << false;
}

void TestRuntimeDirectory::socketPathLength()
{
    QFETCH(int, pathBytes);
    QFETCH(bool, fits);
    // "/ddd...", "/", "x", 32 hex digits, ".sock".
    const int fixed = 1 + 1 + 32 + 5;
    // With 108 bytes of room, the first row asks for 107: 107 - 39 - 1 = 67 letters, a directory
    // of 68 bytes, and 39 more for the rest.
    const QString directory = QLatin1Char('/') + QString(pathBytes - fixed - 1, QLatin1Char('d'));
    const QString path = ssh::uniqueSocketPath(directory, QStringLiteral("x"));
    QCOMPARE(!path.isEmpty(), fits);
    if (fits)
        QCOMPARE(int(QFile::encodeName(path).size()), pathBytes);
}

QTEST_GUILESS_MAIN(TestRuntimeDirectory)
#include "tst_runtimedirectory.moc"
