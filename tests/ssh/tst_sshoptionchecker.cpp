/*
 * Tests SshOptionChecker, which is given option arguments and answers later. check() takes the
 * arguments, the checked signal tells that an answer has come, and the static verdict() gives it:
 * no value while unknown, an empty string when ssh takes the option, otherwise the complaint.
 * Answers belong to the process and not to one checker, so they outlive the object that asked, and
 * the tests have to allow for an answer that is already there.
 */
#include "ssh/SshOptionChecker.h"

#include <QSignalSpy>
#include <QTest>

// Against the installed ssh: what it takes, and its words for what it does not.
class TestSshOptionChecker : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
    void answersAreKept();
};

void TestSshOptionChecker::verdicts_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("complaint"); // part of ssh's words; empty: taken

    QTest::newRow("known keyword") << "ServerAliveCountMax=3"
                                   << "";
    QTest::newRow("keyword ssh -G shows only when set") << "PreferredAuthentications=publickey"
                                                        << "";
    QTest::newRow("forward option") << "LocalForward=5000 localhost:5000"
                                    << "";
    QTest::newRow("keyword in another case") << "compression=yes"
                                             << "";
    QTest::newRow("unknown keyword") << "NoSuchOption=1"
                                     << "Bad configuration option";
    QTest::newRow("bad value") << "Compression=maybe"
                               << "maybe";
    QTest::newRow("bad time") << "ServerAliveInterval=soon"
                              << "invalid time";
    // The first letter is left out so that both "Unsupported" and "unsupported" match.
    QTest::newRow("option ssh no longer supports") << "RSAAuthentication=yes"
                                                   << "nsupported";
}

void TestSshOptionChecker::verdicts()
{
    QFETCH(QString, argument);
    QFETCH(QString, complaint);

    ssh::SshOptionChecker checker;
    // Set up before check(), so that no signal is missed.
    QSignalSpy checked(&checker, &ssh::SshOptionChecker::checked);
    checker.check({argument});
    // Waits only for an answer that is still open. For one already kept no signal need come, and
    // the wait would run its full 10 seconds and fail.
    if (!ssh::SshOptionChecker::verdict(argument))
        QVERIFY(checked.wait(10000));
    const std::optional<QString> verdict = ssh::SshOptionChecker::verdict(argument);
    // Tells "no answer" from "taken": only the first is an optional without a value.
    QVERIFY(verdict);
    if (complaint.isEmpty())
        QVERIFY2(verdict->isEmpty(), qPrintable(*verdict));
    else
        QVERIFY2(verdict->contains(complaint), qPrintable(*verdict));
    // Without the prefix that names ssh's command line.
    QVERIFY(!verdict->contains(QLatin1String("line 0")));
}

// A second checker (a dialog opened again) asks ssh nothing.
void TestSshOptionChecker::answersAreKept()
{
    // Not among the rows of verdicts_data(), so the first checker really has to ask, and its
    // signal can be waited for.
    const QString argument = QStringLiteral("ConnectTimeout=7");
    {
        // The inner block destroys the first checker before the second is made, so the answer
        // cannot come from a living object.
        ssh::SshOptionChecker first;
        QSignalSpy checked(&first, &ssh::SshOptionChecker::checked);
        first.check({argument});
        QVERIFY(checked.wait(10000));
    }
    ssh::SshOptionChecker second;
    QSignalSpy checked(&second, &ssh::SshOptionChecker::checked);
    second.check({argument});
    // Read right after check(), with no event loop run in between: the answer must be there
    // already.
    QCOMPARE(ssh::SshOptionChecker::verdict(argument), std::optional<QString>(QString()));
    // Passes only when the whole 300 ms go by without a signal.
    QVERIFY(!checked.wait(300));
}

QTEST_GUILESS_MAIN(TestSshOptionChecker)
#include "tst_sshoptionchecker.moc"
