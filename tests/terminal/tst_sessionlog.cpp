/*
 * Runs SessionLog against real files and checks what ends up on disk, down to bytes and mode bits.
 * Each test has its own temporary directory and log, so the tests share no state and can run in
 * any order. Where a log opens, the path is read back from path(), since it may differ from the
 * one asked for, and the files are checked only after close().
 */
#include "terminal/SessionLog.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Where a log goes and what it may never touch.
class TestSessionLog : public QObject
{
    Q_OBJECT

private slots:
    void newFileForTheUserOnly();
    void neverAnExistingFileOrLink();
    void unwritablePlaceIsSaid();
};

void TestSessionLog::newFileForTheUserOnly()
{
    QTemporaryDir dir;
    // With the mask at 0 the modes below are those SessionLog asks for: a file created with 0666
    // would show as 0666 here, while a mask of 077 would hide that as 0600.
    const mode_t savedMask = ::umask(0);
    const QString path = dir.filePath(QStringLiteral("state/velmora/logs/a.log"));
    SessionLog log;
    QString error;
    const bool opened = log.open(path, &error);
    ::umask(savedMask);
    QVERIFY2(opened, qPrintable(error));
    QCOMPARE(log.path(), path);
    QVERIFY(log.writeLines({QStringLiteral("one"), QStringLiteral("zwei ü")}));
    // The text given to close() becomes the last line, with its own newline: "remote$ " ends the
    // file as "remote$ \n".
    log.close(QStringLiteral("remote$ "));
    QVERIFY(!log.isOpen());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("one\nzwei \xc3\xbc\nremote$ \n"));
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    for (const char *made : {"state", "state/velmora", "state/velmora/logs"}) {
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(QLatin1String(made))).constData(), &info),
                 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
    }
}

// A name that is taken, also by a link to a file elsewhere, gets a number; neither changes.
void TestSessionLog::neverAnExistingFileOrLink()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.log"));
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();
    const QString elsewhere = dir.filePath(QStringLiteral("bashrc"));
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("kept too");
    target.close();
    QVERIFY(QFile::link(elsewhere, dir.filePath(QStringLiteral("s-1.log"))));
    // A dangling link would be created through.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")),
                        dir.filePath(QStringLiteral("s-2.log"))));

    SessionLog log;
    QString error;
    QVERIFY2(log.open(path, &error), qPrintable(error));
    // s.log, s-1.log and s-2.log are taken, so the first free number is 3.
    QCOMPARE(log.path(), dir.filePath(QStringLiteral("s-3.log")));
    QVERIFY(log.writeLines({QStringLiteral("new")}));
    log.close();
    QFile check(path);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("kept"));
    QFile checkTarget(elsewhere);
    QVERIFY(checkTarget.open(QIODevice::ReadOnly));
    QCOMPARE(checkTarget.readAll(), QByteArray("kept too"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
}

void TestSessionLog::unwritablePlaceIsSaid()
{
    QTemporaryDir dir;
    // A regular file in the middle of the path stops directory creation even for root, which
    // permission bits would not.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SessionLog log;
    QString error;
    QVERIFY(!log.open(dir.filePath(QStringLiteral("file/logs/a.log")), &error));
    QVERIFY2(error.contains(dir.filePath(QStringLiteral("file"))), qPrintable(error));
    QVERIFY(!log.isOpen());
    QVERIFY(!log.writeLines({QStringLiteral("lost")}));
}

QTEST_GUILESS_MAIN(TestSessionLog)
#include "tst_sessionlog.moc"
