/*
 * Feeds lines of ssh output in order to one ssh::ForwardFailureScanner and compares the non-empty
 * results with the failures expected. The scanner has to keep state between lines: a bind line
 * yields nothing by itself, but its reason turns up in the failure reported for a later "cannot
 * listen" line. Ordinary terminal output must yield nothing.
 */
#include "ssh/ForwardFailureScanner.h"

#include <QTest>

// ssh's own words for forwards it could not set up (OpenSSH's messages), among other output.
class TestForwardFailureScanner : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
};

void TestForwardFailureScanner::scan_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("failures");

    // Three lines give one failure: the first supplies the reason, the second the port, and the
    // closing summary must not be reported as a second failure.
    QTest::newRow("local port taken")
        << QStringList{"bind [127.0.0.1]:8080: Address already in use",
                       "channel_setup_fwd_listener_tcpip: cannot listen to port: 8080",
                       "Could not request local forwarding."}
        << QStringList{"local port 8080 (Address already in use)"};
    QTest::newRow("IPv6 bind, no permission")
        << QStringList{"bind [::1]:80: Permission denied",
                       "channel_setup_fwd_listener_tcpip: cannot listen to port: 80"}
        << QStringList{"local port 80 (Permission denied)"};
    QTest::newRow("without the bind line")
        << QStringList{"channel_setup_fwd_listener_tcpip: cannot listen to port: 1080"}
        << QStringList{"local port 1080"};
    QTest::newRow("remote forward refused")
        << QStringList{"Warning: remote port forwarding failed for listen port 80"}
        << QStringList{"remote port 80 (refused by the server)"};
    QTest::newRow("a bind line alone, then other output")
        << QStringList{"bind [127.0.0.1]:8080: Address already in use", "remote$ ls"}
        << QStringList{};
    QTest::newRow("a prompt that mentions ports")
        << QStringList{"remote$ echo port 80 failed"} << QStringList{};
}

void TestForwardFailureScanner::scan()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, failures);

    // One scanner serves the whole row; a new one for each line would lose the reason read from
    // the bind line.
    ssh::ForwardFailureScanner scanner;
    QStringList found;
    for (const QString &line : lines) {
        const QString failure = scanner.scan(line);
        if (!failure.isEmpty())
            found << failure;
    }
    QCOMPARE(found, failures);
}

QTEST_GUILESS_MAIN(TestForwardFailureScanner)
#include "tst_forwardfailurescanner.moc"
