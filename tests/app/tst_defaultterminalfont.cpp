/*
 * Checks that the font chosen for the terminal is a fixed-pitch one on whatever machine runs the
 * test, and compares the exact family only where the installed fonts make the choice predictable.
 */
#include "app/DefaultTerminalFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

class DefaultTerminalFontTest : public QObject
{
    Q_OBJECT

private slots:
    void isAnInstalledMonospaceFont();
};

void DefaultTerminalFontTest::isAnInstalledMonospaceFont()
{
    const QFont font = chooseDefaultTerminalFont();
    QVERIFY(!font.family().isEmpty());
    // QFontInfo describes the font the system really matched, so a proportional substitute fails
    // here even if the request named a monospace family.
    QVERIFY(QFontInfo(font).fixedPitch());
    QCOMPARE(font.pointSize(), 11);
    QCOMPARE(font.styleHint(), QFont::TypeWriter);

    // DejaVu Sans Mono comes with the program's packages; Noto Sans Mono would be preferred.
    const QStringList families = QFontDatabase().families();
    if (families.contains(QStringLiteral("Noto Sans Mono")))
        QSKIP("Noto Sans Mono is installed; its choice depends on how it matches");
    if (!families.contains(QStringLiteral("DejaVu Sans Mono")))
        QSKIP("DejaVu Sans Mono is not installed");
    QCOMPARE(font.family(), QStringLiteral("DejaVu Sans Mono"));
}

QTEST_MAIN(DefaultTerminalFontTest)
#include "tst_defaultterminalfont.moc"
