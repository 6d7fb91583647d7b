/*
 * Checks which Qt messages the filter drops: warnings that contain kVariableWidthWarning in the
 * same letter case, and no other type. A recording handler sits beneath the filter, so whatever
 * the filter lets through lands in gReceived. Each row sends one message through the matching Qt
 * call and then looks at that list.
 */
#include "app/QtMessageFilter.h"
#include "app/StderrFilter.h"

#include <QList>
#include <QPair>
#include <QTest>

namespace {

QList<QPair<QtMsgType, QString>> gReceived;

void recordMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    gReceived.append({type, message});
}

} // namespace

class QtMessageFilterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void messages_data();
    void messages();

private:
    QtMessageHandler testlibHandler = nullptr;
};

void QtMessageFilterTest::initTestCase()
{
    // The recorder goes in first because the filter passes messages on to the handler it found
    // when installed. The handler returned here is kept for cleanupTestCase().
    testlibHandler = qInstallMessageHandler(recordMessage);
    installQtMessageFilter();
    // Installing twice must not make the filter hand messages to itself.
    installQtMessageFilter();
}

void QtMessageFilterTest::cleanupTestCase()
{
    // Takes out the filter and the recorder together by restoring the handler that was active
    // before the tests.
    qInstallMessageHandler(testlibHandler);
}

void QtMessageFilterTest::messages_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passes");

    const QString warning = QString::fromLatin1(kVariableWidthWarning);
    QTest::newRow("warning with the text") << int(QtWarningMsg) << warning << false;
    QTest::newRow("warning with the text inside")
        << int(QtWarningMsg) << QStringLiteral("qtermwidget: %1.  Really.").arg(warning) << false;
    QTest::newRow("warning in other letter case") << int(QtWarningMsg) << warning.toUpper() << true;
    QTest::newRow("other warning") << int(QtWarningMsg) << QStringLiteral("disk full") << true;
    QTest::newRow("debug with the text") << int(QtDebugMsg) << warning << true;
    QTest::newRow("info with the text") << int(QtInfoMsg) << warning << true;
    QTest::newRow("critical with the text") << int(QtCriticalMsg) << warning << true;
}

void QtMessageFilterTest::messages()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(bool, passes);

    // The list is global and outlives a row, so leftovers would spoil the count below.
    gReceived.clear();
    switch (QtMsgType(type)) {
    case QtDebugMsg:
        qDebug("%s", qUtf8Printable(text));
        break;
    case QtInfoMsg:
        qInfo("%s", qUtf8Printable(text));
        break;
    case QtWarningMsg:
        qWarning("%s", qUtf8Printable(text));
        break;
    case QtCriticalMsg:
        qCritical("%s", qUtf8Printable(text));
        break;
    default:
        // A fatal message would land here; it has no row because qFatal ends the process.
        QFAIL("type not covered");
    }

    if (passes) {
        QCOMPARE(gReceived.size(), 1);
        QCOMPARE(int(gReceived.first().first), type);
        // What passes must arrive unchanged, and exactly once even though the filter was installed
        // twice.
        QCOMPARE(gReceived.first().second, text);
    } else {
        QVERIFY(gReceived.isEmpty());
    }
}

QTEST_GUILESS_MAIN(QtMessageFilterTest)
#include "tst_qtmessagefilter.moc"
