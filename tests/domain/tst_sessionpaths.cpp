/*
 * Pins down how folder paths and profile ids become names fit for the disk, and how a path is
 * judged against a root. Qt Test runs each slot ending in _data first, then calls its partner once
 * per row, and the partner fetches the columns by name and compares one result. The functions are
 * called with strings alone and the class holds no state, so rows and slots do not depend on each
 * other. An id with nothing usable in it has a slot of its own, because its result differs from
 * call to call and fits no table.
 */
#include "domain/SessionPaths.h"

#include <QRegularExpression>
#include <QTest>

using namespace domain;

class TestSessionPaths : public QObject
{
    Q_OBJECT

private slots:
    void normalizeFolderPath_data();
    void normalizeFolderPath();
    void sanitizePathSegment_data();
    void sanitizePathSegment();
    void sanitizeFileStem_data();
    void sanitizeFileStem();
    void emptyStemGetsFreshName();
    void relativeFolderPath_data();
    void relativeFolderPath();
    void pathWithinRoot_data();
    void pathWithinRoot();
};

void TestSessionPaths::normalizeFolderPath_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << ""
                           << "User sessions";
    QTest::newRow("separator only") << "/"
                                    << "User sessions";
    QTest::newRow("separators only") << "///"
                                     << "User sessions";
    QTest::newRow("root") << "User sessions"
                          << "User sessions";
    QTest::newRow("plain folder") << "Servers"
                                  << "User sessions/Servers";
    QTest::newRow("double and trailing separators") << "User sessions//Servers/"
                                                    << "User sessions/Servers";
    // Leading root names count once: both are taken as the root, and only "x" is left below it.
    // The next row shows that this holds at the front only.
    QTest::newRow("repeated root collapses") << "User sessions/User sessions/x"
                                             << "User sessions/x";
    QTest::newRow("root name further down is a folder") << "A/User sessions"
                                                        << "User sessions/A/User sessions";
    QTest::newRow("root name is case-sensitive") << "user sessions"
                                                 << "User sessions/user sessions";
    // The segments are "a:b", " c  d ", ".." and ".". The colon becomes an underscore, the blanks
    // shrink to "c d", and both dot segments drop out. So ".." removes only itself and does not
    // take "c d" with it.
    QTest::newRow("unsafe characters, blanks, dot segments") << "a:b/ c  d /../."
                                                             << "User sessions/a_b/c d";
    QTest::newRow("backslash is no separator") << "a\\b"
                                               << "User sessions/a_b";
    QTest::newRow("tabs and line breaks") << "Lab/\tLinux\n  boxes\t"
                                          << "User sessions/Lab/Linux boxes";
    QTest::newRow("hidden folder made visible") << "Lab/.ssh"
                                                << "User sessions/Lab/_.ssh";
    QTest::newRow("blank segment vanishes") << "A/   /B"
                                            << "User sessions/A/B";
}

void TestSessionPaths::normalizeFolderPath()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The domain:: qualifier is needed: inside the class the plain name finds the slot, which
    // hides the function in spite of the using directive.
    QCOMPARE(domain::normalizeFolderPath(input), expected);
    // Normal form is a fixed point.
    QCOMPARE(domain::normalizeFolderPath(expected), expected);
}

void TestSessionPaths::sanitizePathSegment_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // One underscore replaces each unsafe character, so the ten letters stay apart and the length
    // does not change.
    QTest::newRow("all nine unsafe characters") << "a\\b/c:d*e?f\"g<h>i|j"
                                                << "a_b_c_d_e_f_g_h_i_j";
    QTest::newRow("trim and simplify") << "  web \t  server  "
                                       << "web server";
    QTest::newRow("dot") << "."
                         << "";
    // The blanks must not save a dot segment: it counts as ".." once trimmed, and the result is
    // empty.
    QTest::newRow("dot dot") << " .. "
                             << "";
    // Three dots are an ordinary name, so they are kept, but the leading dot would hide the entry
    // and gets an underscore in front.
    QTest::newRow("three dots stay visible") << "..."
                                             << "_...";
    QTest::newRow("leading dot") << ".hidden"
                                 << "_.hidden";
    QTest::newRow("inner dot kept") << "a.b"
                                    << "a.b";
    // The NUL is appended as a QChar because a plain char literal converted to QString would end
    // there.
    QTest::newRow("NUL") << QStringLiteral("srv") + QChar(0) << "srv_";
    // The last two arguments, 0x7f and 0x9b, stand side by side and give two underscores, so runs
    // are not merged. 0x9b also shows that control characters above ASCII are covered.
    QTest::newRow("control characters that are not white space")
        << QStringLiteral("a%1b%2[0m%3%4c").arg(QChar(0x01), QChar(0x1b), QChar(0x7f), QChar(0x9b))
        << "a_b_[0m__c";
}

void TestSessionPaths::sanitizePathSegment()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(domain::sanitizePathSegment(input), expected);
}

void TestSessionPaths::sanitizeFileStem_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");

    QTest::newRow("spaces") << "web server 1"
                            << "web_server_1";
    QTest::newRow("slash") << "a/b"
                           << "a_b";
    QTest::newRow("generated id") << "session-1700000000000"
                                  << "session-1700000000000";
    QTest::newRow("hidden") << ".profile"
                            << "_.profile";
    // Cut to the byte limit at a character boundary.
    QTest::newRow("long ASCII") << QString(300, QLatin1Char('a'))
                                << QString(domain::kMaxFileStemBytes, QLatin1Char('a'));
    // Each character takes two bytes in UTF-8, so 200 of them make 400 bytes. The limit counts
    // bytes, not characters, and the integer division leaves an odd last byte unused instead of
    // splitting a character.
    QTest::newRow("two-byte characters across the limit")
        << QString(200, QChar(0xe9)) << QString(domain::kMaxFileStemBytes / 2, QChar(0xe9));
    // Here one character is four UTF-8 bytes but two QChars, so a cut by QChar count could also
    // break a surrogate pair.
    QTest::newRow("four-byte characters across the limit")
        << QString::fromUtf8("\xf0\x9f\x96\xa5").repeated(100)
        << QString::fromUtf8("\xf0\x9f\x96\xa5").repeated(domain::kMaxFileStemBytes / 4);
}

void TestSessionPaths::sanitizeFileStem()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    QCOMPARE(domain::sanitizeFileStem(id), expected);
}

// Both ids sanitize to nothing, one as a dot segment and one as blanks. An empty stem could not
// name a file, so the function makes up a name in UUID form, and two such ids must not end up
// sharing one.
void TestSessionPaths::emptyStemGetsFreshName()
{
    const QRegularExpression pattern(
        QStringLiteral("^session-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    const QString first = domain::sanitizeFileStem(QStringLiteral(".."));
    const QString second = domain::sanitizeFileStem(QStringLiteral("   "));
    QVERIFY2(pattern.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(pattern.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);
}

void TestSessionPaths::relativeFolderPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << "User sessions"
                          << "";
    QTest::newRow("one level") << "User sessions/Lab"
                               << "Lab";
    QTest::newRow("two levels") << "User sessions/Lab/Linux"
                                << "Lab/Linux";
    // A path outside the root gives the same empty result as the root itself, so a caller cannot
    // tell the two apart by it.
    QTest::newRow("not below the root") << "Other/Lab"
                                        << "";
}

void TestSessionPaths::relativeFolderPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(domain::relativeFolderPath(path), expected);
}

void TestSessionPaths::pathWithinRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("within");
    QTest::newRow("root itself") << "/home/u/store" << true;
    QTest::newRow("child") << "/home/u/store/a/b.vmp" << true;
    QTest::newRow("parent") << "/home/u" << false;
    // A bare prefix test would accept this path, since it starts with "/home/u/store"; the match
    // has to end at a separator.
    QTest::newRow("sibling with common prefix") << "/home/u/store2/x" << false;
    QTest::newRow("elsewhere") << "/etc/passwd" << false;
    // Only a whole ".." segment leads out of the root. A test for a relative path that merely
    // begins with two dots would wrongly reject this child.
    QTest::newRow("name starting with dots") << "/home/u/store/..x" << true;
}

void TestSessionPaths::pathWithinRoot()
{
    QFETCH(QString, path);
    QFETCH(bool, within);
    QCOMPARE(domain::pathWithinRoot(QStringLiteral("/home/u/store"), path), within);
}

QTEST_GUILESS_MAIN(TestSessionPaths)
#include "tst_sessionpaths.moc"
