/*
 * Tests how a fixed-pitch font is picked from candidate lists and how the common settings reach a
 * live terminal widget. The font tests are data driven: a row supplies the candidates or the
 * installed families, and verifyTerminalFont checks the attributes wanted of the result in either
 * case. The widget test runs a real shell command and reads the terminal modes back from its
 * output.
 */
#include "terminal/TerminalSetup.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>

#include <qtermwidget.h>

namespace {

const QString kInstalledMono = QStringLiteral("DejaVu Sans Mono");

QStringList installedFamilies()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::families();
#else
    return QFontDatabase().families();
#endif
}

// A failed check returns from this helper only: the calling test is marked as failed but still
// runs its next lines. These are the requested attributes, not those of the font the system really
// matches.
void verifyTerminalFont(const QFont &font)
{
    QCOMPARE(font.pointSize(), 11);
    QVERIFY(font.fixedPitch());
    QCOMPARE(font.styleHint(), QFont::TypeWriter);
    QCOMPARE(font.styleStrategy(), QFont::PreferDefault);
}

} // namespace

class TestTerminalSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void choosesInstalledFixedPitchFamily_data();
    void choosesInstalledFixedPitchFamily();
    void fallsBackToSystemFixedFont_data();
    void fallsBackToSystemFixedFont();
    void appliesCommonSettings();
};

// QtTest runs this slot first, and a skip here skips the other test functions too.
void TestTerminalSetup::initTestCase()
{
    if (!installedFamilies().contains(kInstalledMono))
        QSKIP("needs the DejaVu fonts (fonts-dejavu-core)");
}

void TestTerminalSetup::choosesInstalledFixedPitchFamily_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("expected"); // empty: any installed fixed-pitch family

    QTest::newRow("ssh terminal families") << TerminalSetup::sshFontFamilies() << kInstalledMono;
    QTest::newRow("local shell families")
        << TerminalSetup::localShellFontFamilies() << kInstalledMono;
    // The first candidate has to be rejected for its pitch and the second because it is not
    // installed, so the third must win.
    QTest::newRow("proportional candidate passed over")
        << QStringList{"DejaVu Sans", "Velmora Missing Mono", kInstalledMono} << kInstalledMono;
    QTest::newRow("none of the candidates installed")
        << QStringList{"Velmora Missing Mono"} << QString();
}

void TestTerminalSetup::choosesInstalledFixedPitchFamily()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, expected);

    const QFont font = TerminalSetup::chooseMonospaceFont(preferred);
    verifyTerminalFont(font);
    // QFontInfo describes the font actually matched, so this fails if a proportional font was
    // substituted for the request.
    QVERIFY(QFontInfo(font).fixedPitch());
    if (expected.isEmpty()) {
        QVERIFY2(installedFamilies().contains(font.family()), qPrintable(font.family()));
        QVERIFY(!preferred.contains(font.family()));
    } else {
        QCOMPARE(font.family(), expected);
    }
}

void TestTerminalSetup::fallsBackToSystemFixedFont_data()
{
    QTest::addColumn<QStringList>("installed");

    QTest::newRow("no families installed") << QStringList();
    QTest::newRow("only proportional families") << QStringList{"DejaVu Sans", "DejaVu Serif"};
}

void TestTerminalSetup::fallsBackToSystemFixedFont()
{
    QFETCH(QStringList, installed);

    // Passing the installed list replaces the machine's real fonts, so the fallback is reached
    // even though DejaVu Sans Mono is present.
    const QFont font =
        TerminalSetup::chooseMonospaceFont(TerminalSetup::sshFontFamilies(), installed);
    verifyTerminalFont(font);
    const QString systemFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QCOMPARE(font.families(), (QStringList{"Noto Sans Mono", "DejaVu Sans Mono", systemFamily}));
}

// The settings reach the terminal's pseudo-terminal: with flow control on, Ctrl+S would stop it.
void TestTerminalSetup::appliesCommonSettings()
{
    const QFont font = TerminalSetup::chooseMonospaceFont(TerminalSetup::localShellFontFamilies());
    // The 0 keeps the shell from starting at once, so the settings and the program are in place
    // before startShellProgram().
    QTermWidget terminal(0);
    TerminalSetup::applyCommonSettings(terminal, font);
    QString received;
    connect(&terminal, &QTermWidget::receivedData, this,
            [&received](const QString &text) { received += text; });
    terminal.setShellProgram(QStringLiteral("/bin/sh"));
    terminal.setArgs({QStringLiteral("-c"), QStringLiteral("stty -a")});
    terminal.startShellProgram();

    QTRY_VERIFY2_WITH_TIMEOUT(received.contains(QLatin1String("-ixon")), qPrintable(received),
                              10000);

    // When the program has ended, its output stays on screen.
    terminal.resize(400, 300);
    terminal.show();
    const QWidget *display = nullptr;
    for (const QWidget *child : terminal.findChildren<QWidget *>()) {
        // The display class is not public, so it is found by name; matching the end allows for a
        // namespace in front.
        if (QByteArray(child->metaObject()->className()).endsWith("TerminalDisplay"))
            display = child;
    }
    QVERIFY(display);
    const qint64 pid = terminal.getShellPID();
    // Signal 0 only tests whether the process exists. The pid <= 0 test comes first because kill()
    // would take such a value as a group of processes.
    QTRY_VERIFY_WITH_TIMEOUT(pid <= 0 || ::kill(pid_t(pid), 0) != 0, 10000);
    QTest::qWait(100);
    QVERIFY(display->isVisible());
    QCOMPARE(terminal.getTerminalFont().family(), font.family());
    QVERIFY(!terminal.flowControlEnabled());
}

QTEST_MAIN(TestTerminalSetup)

#include "tst_terminalsetup.moc"
