#include "ssh/SshConfigHosts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSshConfigHosts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void aliasesAndIncludes();
    void missingFileAndEmptyHome();
    void includeLoopEnds();
    void hashInsideAWord();

private:
    bool write(const QString &relative, const QByteArray &text);

    std::unique_ptr<QTemporaryDir> home;
};

void TestSshConfigHosts::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
}

bool TestSshConfigHosts::write(const QString &relative, const QByteArray &text)
{
    const QString path = home->filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

void TestSshConfigHosts::aliasesAndIncludes()
{
    const QString absolute = home->filePath(QStringLiteral("elsewhere/absolute.conf"));
    QVERIFY(write(QStringLiteral(".ssh/config"), "# a comment\n"
                                                 "Include conf.d/*.conf\n"
                                                 "Host web db # the two of them\n"
                                                 "    HostName 10.0.0.5\n"
                                                 "    ProxyJump bastion\n"
                                                 "host=bastion\n"
                                                 "HOST *.example.org !secret canary? dev-*\n"
                                                 "Match host web exec \"test -e /x\"\n"
                                                 "    Host notanalias\n"
                                                 "Match all\n"
                                                 "Host \"quoted name\" web\n"
                                                 "  Include ~/extra/tilde.conf " +
                                                     absolute.toUtf8() +
                                                     " missing/*.conf\n"
                                                     "Host -oProxyCommand=x\n"
                                                     "Host\tafter-tab\n"));
    QVERIFY(write(QStringLiteral(".ssh/conf.d/b.conf"), "Host from-b\n"));
    QVERIFY(write(QStringLiteral(".ssh/conf.d/a.conf"), "Host from-a\nInclude nested.conf\n"));
    QVERIFY(write(QStringLiteral(".ssh/conf.d/ignored.txt"), "Host not-matched-by-glob\n"));
    QVERIFY(write(QStringLiteral(".ssh/nested.conf"), "Host nested\n"));
    QVERIFY(write(QStringLiteral("extra/tilde.conf"), "Host from-tilde\n"));
    QVERIFY(write(QStringLiteral("elsewhere/absolute.conf"), "Host from-absolute\n"));

    const QString config = home->filePath(QStringLiteral(".ssh/config"));
    const ssh::SshConfigHosts hosts = ssh::readSshConfigHosts(config, home->path());
    // Where ssh meets them: an Include is read where it stands, globs in sorted order. "Host"
    // inside a Match block is still a Host line for ssh.
    QCOMPARE(hosts.aliases,
             QStringList({"from-a", "nested", "from-b", "web", "db", "bastion", "notanalias",
                          "quoted name", "from-tilde", "from-absolute", "after-tab"}));
    QVERIFY(hosts.files.contains(config));
    QVERIFY(hosts.files.contains(home->filePath(QStringLiteral(".ssh/conf.d/a.conf"))));
    QVERIFY(hosts.files.contains(home->filePath(QStringLiteral(".ssh/nested.conf"))));
    QVERIFY(hosts.files.contains(absolute));
    // Where a new file would be read from.
    QVERIFY(hosts.directories.contains(home->filePath(QStringLiteral(".ssh/conf.d"))));
    QVERIFY(hosts.directories.contains(home->filePath(QStringLiteral(".ssh/missing"))));
    QVERIFY(hosts.directories.contains(home->filePath(QStringLiteral(".ssh"))));
}

void TestSshConfigHosts::missingFileAndEmptyHome()
{
    const ssh::SshConfigHosts hosts =
        ssh::readSshConfigHosts(home->filePath(QStringLiteral(".ssh/config")), home->path());
    QVERIFY(hosts.aliases.isEmpty());
    // Watched, so that a file made later is read.
    QCOMPARE(hosts.directories, QStringList{home->filePath(QStringLiteral(".ssh"))});
}

void TestSshConfigHosts::includeLoopEnds()
{
    QVERIFY(write(QStringLiteral(".ssh/config"), "Host first\nInclude config\n"));
    const ssh::SshConfigHosts hosts =
        ssh::readSshConfigHosts(home->filePath(QStringLiteral(".ssh/config")), home->path());
    QCOMPARE(hosts.aliases, QStringList{"first"});
    QCOMPARE(hosts.files.size(), 17); // the file itself and 16 levels of Include, as ssh allows
}

// As ssh reads it: "#" begins a comment only at the start of a word.
void TestSshConfigHosts::hashInsideAWord()
{
    QVERIFY(write(QStringLiteral(".ssh/config"), "Host lab#2 rack#3# #comment\n"
                                                 "Host \"quoted #x\" after\t# c\n"
                                                 "Host last# \n"));
    const ssh::SshConfigHosts hosts =
        ssh::readSshConfigHosts(home->filePath(QStringLiteral(".ssh/config")), home->path());
    QCOMPARE(hosts.aliases, QStringList({"lab#2", "rack#3#", "quoted #x", "after", "last#"}));
}

QTEST_GUILESS_MAIN(TestSshConfigHosts)
#include "tst_sshconfighosts.moc"
