#include "vnc/FramePool.h"

#include <QHash>
#include <QTest>

#include <optional>

// The frame pool without a session: each row is a script of what a session and its receiver do
// with it, and what must hold on the way. A picture of what the screen shows is kept beside it:
// every frame handed out must show it, and a frame still held must keep the picture it came with
// unless it was written in place.
//
//   paint C X Y W H      the decoder writes colour C (r, g, b, w) into the target
//   target               a target for the next message; target-in-place may take the frame held
//   hand NAME            the target goes out; the receiver holds it as NAME
//   drop NAME            the receiver lets go of every copy of NAME
//   changed X Y W H...   the region the last hand-out reported as changed
//   held | not-held      whether the target is a frame the receiver holds
//   free yes|no          whether a frame of the pool is free
//   same A B | apart A B whether two hand-outs share their pixels
//   kept NAME            NAME still shows the picture it came with
//   spare yes|no         whether the pool keeps frames besides the target and the last one
//   release-spare, clear
class TestFramePool : public QObject
{
    Q_OBJECT

private slots:
    void script_data();
    void script();
};

namespace {

const QSize kSize(8, 8);

QRgb colourOf(const QString &name)
{
    if (name == QLatin1String("r"))
        return qRgb(200, 0, 0);
    if (name == QLatin1String("g"))
        return qRgb(0, 200, 0);
    if (name == QLatin1String("b"))
        return qRgb(0, 0, 200);
    return qRgb(255, 255, 255);
}

QRect rectAt(const QStringList &words, int first)
{
    return QRect(words.value(first).toInt(), words.value(first + 1).toInt(),
                 words.value(first + 2).toInt(), words.value(first + 3).toInt());
}

} // namespace

void TestFramePool::script_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("the first frame: black where nothing came, changed everywhere")
        << QStringList{"paint r 0 0 2 2", "hand A", "changed 0 0 8 8"};
    QTest::newRow("a frame let go of is written again")
        << QStringList{"paint r 0 0 2 2", "hand A", "drop A",   "target",         "not-held",
                       "paint g 2 2 2 2", "hand B", "same A B", "changed 2 2 2 2"};
    QTest::newRow("a frame held keeps its pixels; the next one has them and the change")
        << QStringList{"paint r 0 0 2 2", "hand A", "free no",   "target", "not-held",
                       "paint g 2 2 2 2", "hand B", "apart A B", "kept A", "changed 2 2 2 2"};
    QTest::newRow("in place: the frame held is the target")
        << QStringList{"paint r 0 0 2 2", "hand A", "target-in-place", "held",
                       "paint g 2 2 2 2", "hand B", "same A B",        "changed 2 2 2 2"};
    QTest::newRow("in place but let go of: written as a free frame")
        << QStringList{"paint r 0 0 2 2", "hand A",          "drop A", "target-in-place",
                       "not-held",        "paint g 2 2 2 2", "hand B", "same A B"};
    QTest::newRow("three frames held: the next replaces the one handed out longest ago")
        << QStringList{"paint r 0 0 2 2", "hand A",          "target",          "paint g 2 2 2 2",
                       "hand B",          "target",          "paint b 4 4 2 2", "hand C",
                       "target",          "paint w 6 6 2 2", "hand D",          "kept A",
                       "kept B",          "kept C",          "apart D A",       "apart D B",
                       "apart D C",       "changed 6 6 2 2"};
    QTest::newRow("the frames of a busy screen go once it is still") << QStringList{
        "paint r 0 0 2 2", "hand A",          "target",        "paint g 2 2 2 2", "hand B",
        "drop A",          "spare yes",       "release-spare", "spare no",        "free no",
        "target",          "paint b 4 4 2 2", "hand C",        "apart B C",       "kept B"};
    QTest::newRow("changes of several updates add up until the hand-out")
        << QStringList{"paint r 0 0 1 1", "hand A",          "drop A", "target",
                       "paint g 4 4 1 1", "paint b 6 0 1 1", "hand B", "changed 4 4 1 1 6 0 1 1"};
    QTest::newRow("a frame outlives the pool")
        << QStringList{"paint r 0 0 2 2", "hand A", "clear", "kept A"};
}

void TestFramePool::script()
{
    QFETCH(QStringList, steps);

    vnc::FramePool pool;
    QVERIFY(pool.reset(kSize));
    QImage picture(kSize, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QHash<QString, QImage> held;
    QHash<QString, QImage> pictureAtHandOut;
    QHash<QString, const uchar *> pixelsOf;
    QRegion lastChanged;

    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString &op = words.first();
        const QByteArray where = step.toUtf8();
        if (op == QLatin1String("paint")) {
            const QRgb colour = colourOf(words.value(1));
            const QRect rect = rectAt(words, 2);
            QRgb *pixels = pool.targetPixels();
            QVERIFY2(pixels, where.constData());
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    pixels[y * kSize.width() + x] = colour;
                    picture.setPixel(x, y, colour);
                }
            pool.noteWritten(rect);
            QVERIFY(pool.isDirty());
        } else if (op == QLatin1String("target") || op == QLatin1String("target-in-place")) {
            QVERIFY2(pool.chooseTarget(op == QLatin1String("target-in-place")), where.constData());
            QVERIFY(pool.hasTarget());
        } else if (op == QLatin1String("hand")) {
            vnc::FramePool::HandOut out = pool.handOut();
            QVERIFY2(!out.image.isNull(), where.constData());
            QVERIFY(!pool.hasTarget());
            QVERIFY(!pool.isDirty());
            QCOMPARE(out.image, picture);
            const QString name = words.value(1);
            held.insert(name, out.image);
            pictureAtHandOut.insert(name, picture.copy());
            pixelsOf.insert(name, out.image.constBits());
            lastChanged = out.changed;
        } else if (op == QLatin1String("drop")) {
            QVERIFY2(held.remove(words.value(1)) == 1, where.constData());
        } else if (op == QLatin1String("changed")) {
            QRegion expected;
            for (int first = 1; first + 3 < words.size(); first += 4)
                expected += rectAt(words, first);
            QCOMPARE(lastChanged, expected);
        } else if (op == QLatin1String("held") || op == QLatin1String("not-held")) {
            QVERIFY2(pool.targetIsHeld() == (op == QLatin1String("held")), where.constData());
        } else if (op == QLatin1String("free")) {
            QVERIFY2(pool.hasFreeFrame() == (words.value(1) == QLatin1String("yes")),
                     where.constData());
        } else if (op == QLatin1String("same") || op == QLatin1String("apart")) {
            const bool same = pixelsOf.value(words.value(1)) == pixelsOf.value(words.value(2));
            QVERIFY2(same == (op == QLatin1String("same")), where.constData());
        } else if (op == QLatin1String("kept")) {
            const QString name = words.value(1);
            QVERIFY2(held.contains(name), where.constData());
            QCOMPARE(held.value(name), pictureAtHandOut.value(name));
        } else if (op == QLatin1String("spare")) {
            QVERIFY2(pool.hasSpareFrames() == (words.value(1) == QLatin1String("yes")),
                     where.constData());
        } else if (op == QLatin1String("release-spare")) {
            pool.releaseSpareFrames();
        } else if (op == QLatin1String("clear")) {
            pool.clear();
            QVERIFY(!pool.hasTarget());
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step: %1").arg(step)));
        }
    }
}

QTEST_GUILESS_MAIN(TestFramePool)

#include "tst_framepool.moc"
