/*
 * Tests ssh::readSshConfigHosts() on configuration trees written into a temporary home. Qt Test
 * calls init() before each test function and each data row, so no test sees files left by another.
 * A test writes its files with write(), passes the path of .ssh/config and the home directory to
 * the reader, and compares what comes back: the aliases in order and, in some tests, the files
 * read and the directories to watch. The home is passed in, so "~" and relative includes resolve
 * inside the temporary directory and not in the real home of the user who runs the tests.
 */
#include "ssh/SshConfigHosts.h"

#include <QDir>
#include <QFile>
#include <QSet>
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
    void hostileIncludes_data();
    void hostileIncludes();

private:
    // Returns a bool and leaves the check to the caller, because QVERIFY returns from the function
    // it stands in and would end only this helper, not the test.
    bool write(const QString &relative, const QByteArray &text);

    // Replaced by init() before each test; the replaced directory is deleted with its contents.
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
    // Makes the folders in between, such as .ssh/conf.d for ".ssh/conf.d/b.conf". The result is
    // not looked at here: if the folder is missing, open() below fails and write() returns false.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as a failure too, so no test runs on half a file.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

void TestSshConfigHosts::aliasesAndIncludes()
{
    // Known only at run time, so it is joined into the text of the configuration below.
    const QString absolute = home->filePath(QStringLiteral("elsewhere/absolute.conf"));
    // Much of this must leave no alias: patterns with "*" or "?", the negated "!secret", the name
    // that begins with "-", and the second "web", which is listed once at its first place.
    // "host=bastion", "HOST" and the tab before after-tab check the separators and the case of the
    // keyword.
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
    // Written before a.conf, while from-a is expected first: the order has to come from the sorted
    // names, not from the order in which the files were made.
    QVERIFY(write(QStringLiteral(".ssh/conf.d/b.conf"), "Host from-b\n"));
    // The relative name inside an included file is taken from .ssh, not from the folder of the
    // including file: the file is .ssh/nested.conf, not .ssh/conf.d/nested.conf.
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
    // init() makes only the home itself, so both the configuration and its .ssh folder are missing
    // here.
    const ssh::SshConfigHosts hosts =
        ssh::readSshConfigHosts(home->filePath(QStringLiteral(".ssh/config")), home->path());
    QVERIFY(hosts.aliases.isEmpty());
    // Watched, so that a file made later is read.
    QCOMPARE(hosts.directories, QStringList{home->filePath(QStringLiteral(".ssh"))});
}

void TestSshConfigHosts::includeLoopEnds()
{
    // "config" is looked up in .ssh, so the file includes itself.
    QVERIFY(write(QStringLiteral(".ssh/config"), "Host first\nInclude config\n"));
    const ssh::SshConfigHosts hosts =
        ssh::readSshConfigHosts(home->filePath(QStringLiteral(".ssh/config")), home->path());
    QCOMPARE(hosts.aliases, QStringList{"first"});
    // Not again inside its own chain: ssh would stop there.
    QCOMPARE(hosts.files, QStringList{home->filePath(QStringLiteral(".ssh/config"))});
}

void TestSshConfigHosts::hostileIncludes_data()
{
    QTest::addColumn<QStringList>("files"); // name, then its text, for each file below .ssh
    QTest::addColumn<QStringList>("aliases");

    // The "*" matches all three files in .ssh, config itself among them. The line in known_hosts
    // has no Host keyword and so adds nothing.
    QTest::newRow("Include * beside an editor's backup")
        << QStringList{"config", "Host a\nInclude *\n", "config~", "Host b\nInclude *\n",
                       "known_hosts", "x y z\n"}
        << QStringList{"a", "b"};
    // "Host b" stands after the includes, so it is found only if reading goes on once the repeated
    // names have been dealt with.
    QTest::newRow("the file named three times")
        << QStringList{"config", "Host a\nInclude config config config\nHost b\n"}
        << QStringList{"a", "b"};
    QTest::newRow("two files that include each other")
        << QStringList{"config", "Host a\nInclude other\n", "other", "Host b\nInclude config\n"}
        << QStringList{"a", "b"};
    // The expected aliases are built beside the files: "top" first, then h0 to h11 in the order of
    // the file names.
    QStringList many{"config", "Host top\nInclude conf.d/*\n"};
    QStringList manyAliases{"top"};
    // Every file includes all the others: ordered in every way, far too many chains to read.
    for (int i = 0; i < 12; ++i) {
        // Padded to two digits so that sorting by name is sorting by number: 02 comes before 10,
        // whereas "10" would come before "2".
        many << QStringLiteral("conf.d/%1").arg(i, 2, 10, QLatin1Char('0'))
             << QStringLiteral("Host h%1\nInclude conf.d/*\n").arg(i);
        manyAliases << QStringLiteral("h%1").arg(i);
    }
    QTest::newRow("twelve files that include each other") << many << manyAliases;
    // "shared" is first reached through x, so "s" stands between "a" and "b"; reaching it again
    // through y must not list it twice.
    QTest::newRow("one file included from two places")
        << QStringList{"config", "Include x y\n", "x", "Host a\nInclude shared\n", "y",
                       "Host b\nInclude shared\n", "shared", "Host s\n"}
        << QStringList{"a", "s", "b"};
}

// Ends, with every host, however the files include each other.
void TestSshConfigHosts::hostileIncludes()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, aliases);
    // Takes the list in pairs, name then text. The bound i + 1 keeps files.at(i + 1) inside the
    // list.
    for (int i = 0; i + 1 < files.size(); i += 2)
        QVERIFY(write(QStringLiteral(".ssh/") + files.at(i), files.at(i + 1).toUtf8()));
    const ssh::SshConfigHosts hosts =
        ssh::readSshConfigHosts(home->filePath(QStringLiteral(".ssh/config")), home->path());
    QCOMPARE(hosts.aliases, aliases);
    // A set drops duplicates, so equal sizes mean that no file is listed twice.
    QCOMPARE(hosts.files.size(), QSet<QString>(hosts.files.begin(), hosts.files.end()).size());
}

// As ssh reads it: "#" begins a comment only at the start of a word.
void TestSshConfigHosts::hashInsideAWord()
{
    // In "rack#3#" and "last#" the sign is inside or at the end of a word and stays. In "quoted
    // #x" it follows a blank, but the quotes make it part of the word. "#comment" and "# c" begin
    // a word and end the line.
    QVERIFY(write(QStringLiteral(".ssh/config"), "Host lab#2 rack#3# #comment\n"
                                                 "Host \"quoted #x\" after\t# c\n"
                                                 "Host last# \n"));
    const ssh::SshConfigHosts hosts =
        ssh::readSshConfigHosts(home->filePath(QStringLiteral(".ssh/config")), home->path());
    QCOMPARE(hosts.aliases, QStringList({"lab#2", "rack#3#", "quoted #x", "after", "last#"}));
}

QTEST_GUILESS_MAIN(TestSshConfigHosts)
#include "tst_sshconfighosts.moc"
