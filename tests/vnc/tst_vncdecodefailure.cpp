#include "LoopbackSockets.h"
#include "ScriptedRfbServer.h"
#include "WorkerRun.h"

#include <QTest>

#include <atomic>
#include <optional>

#include <zlib.h>

using namespace testnet;

// Updates the library cannot decode: a broken ZRLE tile, after which the library goes on with
// the stream in step, is asked for again and never shown; a broken zlib stream, after which
// nothing can be read in step any more, ends the session without showing the half-decoded
// update.
namespace {

const QString kHost = QStringLiteral("127.0.0.1");
// Two ZRLE tiles side by side: 64 pixels and 16 pixels wide.
const QSize kDesktop(80, 4);
constexpr std::uint32_t kZrle = 16;

const QRgb kBlue = qRgb(0, 0, 200);
const QRgb kRed = qRgb(200, 0, 0);
const QRgb kGreen = qRgb(0, 200, 0);
const QRgb kYellow = qRgb(200, 200, 0);

// One zlib stream for the whole connection, as a ZRLE server keeps it.
class Deflater
{
public:
    Deflater() { deflateInit(&stream, Z_DEFAULT_COMPRESSION); }
    ~Deflater() { deflateEnd(&stream); }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    QByteArray operator()(const QByteArray &data)
    {
        QByteArray out;
        char buffer[4096];
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        stream.avail_in = uInt(data.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, Z_SYNC_FLUSH);
            out.append(buffer, int(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
        return out;
    }

private:
    z_stream stream{};
};

// A ZRLE colour in the client's 32-bit format: three bytes, blue first.
QByteArray cpixel(QRgb colour)
{
    return u8(std::uint8_t(qBlue(colour))) + u8(std::uint8_t(qGreen(colour))) +
           u8(std::uint8_t(qRed(colour)));
}

QByteArray rectHeader(const QRect &rect, std::uint32_t encoding)
{
    return u16(std::uint16_t(rect.x())) + u16(std::uint16_t(rect.y())) +
           u16(std::uint16_t(rect.width())) + u16(std::uint16_t(rect.height())) + u32(encoding);
}

// A FramebufferUpdate of one ZRLE rectangle over the desktop: the first tile solid red (which
// the library writes before it reaches the second), then the second tile as given.
QByteArray zrleUpdate(Deflater &deflate, const QByteArray &secondTile)
{
    const QByteArray data = deflate(u8(1) + cpixel(kRed) + secondTile);
    return u8(0) + u8(0) + u16(1) + rectHeader(QRect(QPoint(0, 0), kDesktop), kZrle) +
           u32(std::uint32_t(data.size())) + data;
}

struct UpdateRequest {
    bool incremental = false;
    QRect rect;
};

// Reads the client's messages until an update request comes; nothing within timeoutMs, or a
// message this peer does not know, is none.
std::optional<UpdateRequest> nextUpdateRequest(int socket, int timeoutMs)
{
    for (int messages = 0; messages < 100; ++messages) {
        bool ok = false;
        const QByteArray type = readExactly(socket, 1, timeoutMs, &ok);
        if (!ok)
            return std::nullopt;
        switch (std::uint8_t(type.at(0))) {
        case 0: // SetPixelFormat
            readExactly(socket, 19, timeoutMs, &ok);
            break;
        case 2: { // SetEncodings
            const QByteArray head = readExactly(socket, 3, timeoutMs, &ok);
            if (ok)
                readExactly(socket,
                            4 * ((std::uint8_t(head.at(1)) << 8) | std::uint8_t(head.at(2))),
                            timeoutMs, &ok);
            break;
        }
        case 3: { // FramebufferUpdateRequest
            const QByteArray body = readExactly(socket, 9, timeoutMs, &ok);
            if (!ok)
                return std::nullopt;
            const auto at = [&body](int i) {
                return (std::uint8_t(body.at(i)) << 8) | std::uint8_t(body.at(i + 1));
            };
            return UpdateRequest{body.at(0) != 0, QRect(at(1), at(3), at(5), at(7))};
        }
        case 4: // KeyEvent
            readExactly(socket, 7, timeoutMs, &ok);
            break;
        case 5: // PointerEvent
            readExactly(socket, 5, timeoutMs, &ok);
            break;
        default:
            return std::nullopt;
        }
        if (!ok)
            return std::nullopt;
    }
    return std::nullopt;
}

// Waits for a request of the whole desktop, not incremental: a full refresh.
bool fullRefreshAsked(int socket, int timeoutMs)
{
    for (int requests = 0; requests < 20; ++requests) {
        const std::optional<UpdateRequest> request = nextUpdateRequest(socket, timeoutMs);
        if (!request)
            return false;
        if (!request->incremental && request->rect == QRect(QPoint(0, 0), kDesktop))
            return true;
    }
    return false;
}

// Reads what the client asks for until it has been quiet for quietMs: the requests of the
// set-up are then out of the way.
void readUntilQuiet(int socket, int quietMs)
{
    for (int requests = 0; requests < 20 && nextUpdateRequest(socket, quietMs); ++requests) {
    }
}

QByteArray fullRaw(QRgb colour)
{
    return ScriptedRfbServer::rawUpdate({{QRect(QPoint(0, 0), kDesktop), colour}});
}

QImage filled(QRgb colour)
{
    QImage image(kDesktop, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The set-up, and the first full refresh answered with a blue desktop.
bool setUpShowingBlue(int socket)
{
    return ScriptedRfbServer::handshakeWithoutSecurity(socket, kDesktop) &&
           fullRefreshAsked(socket, 3000) && writeAll(socket, fullRaw(kBlue));
}

// Starts run against the server on port, with a copy of every frame it shows kept in frames.
void startKeepingFrames(WorkerRun &run, std::uint16_t port, QList<QImage> &frames)
{
    QObject::connect(run.worker(), &VncClientWorker::frameReady, &run,
                     [&frames](const QImage &frame) { frames.append(frame.copy()); });
    run.start(kHost, port, domain::VncSettings());
}

} // namespace

class TestVncDecodeFailure : public QObject
{
    Q_OBJECT

private slots:
    void brokenTileIsAskedForAgain_data();
    void brokenTileIsAskedForAgain();
    void brokenStreamEndsUnshown();
};

void TestVncDecodeFailure::brokenTileIsAskedForAgain_data()
{
    QTest::addColumn<QByteArray>("secondTile");

    // A 16 x 4 tile.
    QTest::newRow("unknown subencoding") << QByteArray(1, char(129));
    QTest::newRow("raw tile cut short") << u8(0) + cpixel(kRed) + cpixel(kRed);
    // A run of 272 pixels in a tile of 64: the library paints the tile and warns.
    QTest::newRow("run past the tile") << u8(128) + cpixel(kRed) + u8(255) + u8(16);
}

// Each broken update is kept back and the whole screen asked for again; the line that says so
// comes once a session.
void TestVncDecodeFailure::brokenTileIsAskedForAgain()
{
    QFETCH(QByteArray, secondTile);

    std::atomic<int> refreshesAsked{0};
    ScriptedRfbServer server(
        [&](int socket, int) {
            Deflater deflate;
            if (!setUpShowingBlue(socket))
                return;
            for (QRgb repaired : {kGreen, kYellow}) {
                readUntilQuiet(socket, 300);
                if (!writeAll(socket, zrleUpdate(deflate, secondTile)) ||
                    !fullRefreshAsked(socket, 3000))
                    return;
                refreshesAsked.fetch_add(1);
                if (!writeAll(socket, fullRaw(repaired)))
                    return;
            }
            drainUntilClosed(socket, 5000);
        },
        1);
    QVERIFY(server.start());

    WorkerRun run;
    QList<QImage> frames;
    startKeepingFrames(run, server.port(), frames);
    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitForFrame(filled(kYellow)));

    QCOMPARE(refreshesAsked.load(), 2);
    for (const QImage &frame : frames)
        QVERIFY2(frame.pixel(0, 0) != kRed, "a broken update was shown");
    QCOMPARE(frames.first(), filled(kBlue));
    QVERIFY(frames.contains(filled(kGreen)));
    QCOMPARE(run.ownStatuses().filter(QStringLiteral("could not be decoded")).size(), 1);
    QVERIFY(run.isConnected());
    QCOMPARE(run.count(WorkerRun::Event::Ended), 0);
}

// A rectangle whose zlib data is broken leaves the stream out of step: the session ends (the
// tab may connect again), and the rectangles decoded before it in that update are never shown.
void TestVncDecodeFailure::brokenStreamEndsUnshown()
{
    ScriptedRfbServer server(
        [&](int socket, int) {
            if (!setUpShowingBlue(socket))
                return;
            readUntilQuiet(socket, 300);
            const QRect left(0, 0, 64, 4);
            const QRect right(64, 0, 16, 4);
            const QByteArray notZlib(8, char(0xff));
            const QByteArray update =
                u8(0) + u8(0) + u16(2) + ScriptedRfbServer::rawUpdate({{left, kRed}}).mid(4) +
                rectHeader(right, kZrle) + u32(std::uint32_t(notZlib.size())) + notZlib;
            if (writeAll(socket, update))
                drainUntilClosed(socket, 5000);
        },
        1);
    QVERIFY(server.start());

    WorkerRun run;
    QList<QImage> frames;
    startKeepingFrames(run, server.port(), frames);
    QVERIFY(run.waitForConnected());
    QVERIFY(run.waitForFinished());

    QCOMPARE(frames, QList<QImage>{filled(kBlue)});
    QCOMPARE(run.count(WorkerRun::Event::Ended), 1);
    QString reason;
    for (const WorkerRun::Event &event : run.events)
        if (event.kind == WorkerRun::Event::Ended)
            reason = event.text;
    QVERIFY2(reason.startsWith(QLatin1String("Protocol error: zlib inflate")), qPrintable(reason));
}

QTEST_GUILESS_MAIN(TestVncDecodeFailure)
#include "tst_vncdecodefailure.moc"
