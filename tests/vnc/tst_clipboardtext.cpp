/*
 * Checks the conversion of clipboard text to the bytes of a VNC cut text and back. Each direction
 * is a table of rows run through one conversion call, which returns an optional that is empty when
 * the input is refused. The length bound has a test of its own, since it needs generated text.
 */
#include "vnc/ClipboardText.h"

#include <QTest>

using namespace vnc;

class TestClipboardText : public QObject
{
    Q_OBJECT

private slots:
    void toServer_data();
    void toServer();
    void toServerTooLong();
    void fromServer_data();
    void fromServer();
};

void TestClipboardText::toServer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("cutText");

    QTest::newRow("ASCII") << QStringLiteral("hello") << QByteArray("hello");
    QTest::newRow("Latin-1 stays")
        << QStringLiteral("caf\u00e9 \u00fc\u00df") << QByteArray("caf\xe9 \xfc\xdf");
    QTest::newRow("the last Latin-1 character stays")
        << QStringLiteral("\u00ff") << QByteArray("\xff");
    QTest::newRow("the first beyond Latin-1 is replaced")
        << QStringLiteral("\u0100") << QByteArray("?");
    QTest::newRow("beyond Latin-1 is replaced")
        << QStringLiteral("5 \u20ac, \u0436") << QByteArray("5 ?, ?");
    QTest::newRow("a surrogate pair is one character")
        << QString::fromUcs4(U"a\U0001F600b") << QByteArray("a?b");
    QTest::newRow("CR LF ends a line as LF")
        << QStringLiteral("a\r\nb\rc\nd") << QByteArray("a\nb\nc\nd");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestClipboardText::toServer()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, cutText);
    const std::optional<QByteArray> converted = cutTextFromClipboard(text);
    QVERIFY(converted);
    QCOMPARE(*converted, cutText);
}

// The bound is inclusive and applies to the converted bytes: the CR LF text has more than
// kMaxCutTextBytes characters, but only half as many are left as LF.
void TestClipboardText::toServerTooLong()
{
    QVERIFY(cutTextFromClipboard(QString(kMaxCutTextBytes, QLatin1Char('x'))));
    QVERIFY(!cutTextFromClipboard(QString(kMaxCutTextBytes + 1, QLatin1Char('x'))));
    // Line ends that shrink bring a long text under the bound.
    QVERIFY(cutTextFromClipboard(QStringLiteral("\r\n").repeated(kMaxCutTextBytes / 2 + 1)));
}

void TestClipboardText::fromServer_data()
{
    QTest::addColumn<QByteArray>("cutText");
    // Kept apart from the size of cutText so that a row can pass a length no array has, such as
    // -1.
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("text");

    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << 4 << true << QStringLiteral("caf\u00e9");
    QTest::newRow("the last Latin-1 character")
        << QByteArray("\xff") << 1 << true << QStringLiteral("\u00ff");
    // The explicit 3 is needed: without it QByteArray would end at the NUL and hold only "a".
    QTest::newRow("length counts, not NUL")
        << QByteArray("a\0b", 3) << 3 << true << QString::fromLatin1("a\0b", 3);
    QTest::newRow("empty") << QByteArray() << 0 << true << QString();
    QTest::newRow("negative length") << QByteArray("x") << -1 << false << QString();
}

void TestClipboardText::fromServer()
{
    QFETCH(QByteArray, cutText);
    QFETCH(int, length);
    QFETCH(bool, taken);
    QFETCH(QString, text);
    const std::optional<QString> converted = clipboardFromCutText(cutText.constData(), length);
    // A mismatch returns here, so the dereference below only happens on a value.
    QCOMPARE(bool(converted), taken);
    if (taken)
        QCOMPARE(*converted, text);
}

QTEST_GUILESS_MAIN(TestClipboardText)
#include "tst_clipboardtext.moc"
