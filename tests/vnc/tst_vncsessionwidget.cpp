/*
 * Drives a VNC session tab through its own buttons, keys and mouse events against servers running
 * in the test process, and checks what it shows, logs and sends. Many tests build a ConnectedTab,
 * which starts an RfbTestServer, points a VncTabProbe at its port and waits until the picture
 * equals the server's known pattern; they then read back the input the server recorded or compare
 * pixels. ScriptedRfbServer steps in where the exact bytes or the silence of the server matter,
 * and LabelInWindow tries the frame label alone, with the lock held by the test. Network and
 * rendering run asynchronously, so checks poll with a timeout, and fixed waits stand where
 * something must not happen.
 */
#include "LoopbackSockets.h"
#include "RfbTestServer.h"
#include "ScriptedRfbServer.h"
#include "TestRepeater.h"
#include "VncTabProbe.h"

#include "vnc/FrameLabel.h"
#include "vnc/KeySymMapping.h"
#include "vnc/SmoothScaler.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

using namespace testnet;
using Input = RfbTestServer::InputEvent;

// One key event as the server receives it.
struct Key {
    quint32 keySym;
    bool down;
    // QCOMPARE on two QList<Key> compares element by element and needs this operator; both the
    // keysym and the direction count, so a press never matches a release.
    bool operator==(const Key &other) const { return keySym == other.keySym && down == other.down; }
};
// Lets a QList<Key> be a test data column and be read back with QFETCH. The macro specialises a
// template, so it has to stand at global scope, before the first use of the type.
Q_DECLARE_METATYPE(QList<Key>)

namespace {

// Drops pointer events and keeps the order of the rest, so a test can compare the key sequence
// exactly whatever mouse events came in between.
QList<Key> keysOf(const std::vector<Input> &events)
{
    QList<Key> keys;
    for (const Input &event : events)
        if (event.type == Input::Key)
            keys.append({event.keySym, event.down});
    return keys;
}

// The result is a fresh list, but masks is only appended to: a list passed a second time still
// holds the masks of the first call in front.
QList<QPoint> pointerPositions(const std::vector<Input> &events, QList<int> *masks = nullptr)
{
    QList<QPoint> positions;
    for (const Input &event : events) {
        if (event.type != Input::Pointer)
            continue;
        positions.append(QPoint(event.x, event.y));
        if (masks)
            masks->append(event.buttonMask);
    }
    return positions;
}

// Press and release of each keysym, in order.
QList<Key> clicks(std::initializer_list<quint32> keySyms)
{
    // clicks({'a', 'b'}) gives a down, a up, b down, b up: each key is released before the next is
    // pressed. Keys held together, as in Ctrl+C, are put together by the caller around such a
    // list.
    QList<Key> keys;
    for (quint32 keySym : keySyms)
        keys << Key{keySym, true} << Key{keySym, false};
    return keys;
}

// The size a frame gets when fitted into the tab's viewport (inside the label's border).
QSize fittedSize(const VncTabProbe &probe, QSize frame)
{
    // The margins are what the label's border takes from its size, and they come off the viewport
    // before the frame is fitted. With 700 x 500 left, a 320 x 200 frame becomes 700 x 437: the
    // width limits it, and 437.5 is cut to a whole pixel.
    const auto *scroll = probe.tab()->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    const QLabel *display = probe.display();
    const QSize margins = display->size() - display->contentsRect().size();
    return frame.scaled(scroll->viewport()->size() - margins, Qt::KeepAspectRatio);
}

QRect shownPicture(const VncTabProbe &probe)
{
    // Works out where the label places its pixmap, from the same alignment and contents rectangle.
    // In contents of 640 x 360 starting at the origin, a centred 320 x 200 picture starts at (160,
    // 80). labelPosition() adds remote coordinates to this corner, which is right only at 100 %.
    const QLabel *display = probe.display();
    return QStyle::alignedRect(display->layoutDirection(), display->alignment(),
                               probe.picture().size(), display->contentsRect());
}

// What the window really shows of the remote screen: the label's picture area, read back from
// the window's backing store (offscreen platform), not painted again for the look.
QImage onScreen(const VncTabProbe &probe)
{
    const auto *frameLabel = qobject_cast<const FrameLabel *>(probe.display());
    // Without a frame the result is a null image, which equals no real picture, so a polling
    // caller simply goes on waiting.
    if (!frameLabel || !frameLabel->hasFrame())
        return QImage();
    QWidget *window = probe.tab()->window();
    const QRect shown = frameLabel->pictureRect();
    // grabWindow() takes coordinates relative to the window it grabs, so the picture's corner is
    // mapped from the label to the window first.
    const QPoint topLeft = frameLabel->mapTo(window, shown.topLeft());
    // QImage's comparison treats images of different formats as unequal, so the grab is brought to
    // the RGB32 format the expected pictures have.
    return window->screen()
        ->grabWindow(window->winId(), topLeft.x(), topLeft.y(), shown.width(), shown.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A tab connected to an in-process server; its small desktop is shown at 100 %, centred
// inside the label's minimum size.
class ConnectedTab
{
public:
    explicit ConnectedTab(domain::SessionProfile profile = domain::SessionProfile(),
                          QSize desktop = QSize(320, 200))
        : server(desktop.width(), desktop.height()), size(desktop)
    {
        // When the server does not start, probe stays null and started false. A test must
        // therefore check started, or the result of connect(), before it touches probe.
        started = server.start();
        if (!started)
            return;
        // The port is known only once the server is running, so the profile can be completed, and
        // the tab built from it, no earlier than here.
        profile = onLoopbackVncServer(profile, server.port());
        probe = std::make_unique<VncTabProbe>(profile);
    }

    // Connects at 100 % and waits until the whole desktop is on screen.
    bool connect()
    {
        // The order of the tests matters: started is checked first because probe is null without
        // it.
        if (!started || !probe->click("connectButton") || !probe->waitForConnected())
            return false;
        // Leaves the fit mode a tab starts in, so that one remote pixel is one picture pixel and
        // the picture can equal the pattern exactly. Tests that need fit mode must switch it on
        // again or not use connect().
        probe->tab()->zoomReset();
        return QTest::qWaitFor([this] { return picture() == pattern(); }, 5000);
    }

    QImage pattern() const { return RfbTestServer::patternImage(size.width(), size.height()); }
    QImage picture() const
    {
        return probe->picture().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QLabel *display() const { return probe->display(); }
    // The label position that shows the remote position.
    QPoint labelPosition(QPoint remote) const { return shownPicture(*probe).topLeft() + remote; }

    // Declared before probe and so destroyed after it: the tab goes away while its server still
    // exists.
    RfbTestServer server;
    QSize size;
    std::unique_ptr<VncTabProbe> probe;
    bool started = false;
};

// A frame label on its own in a window, with the lock a worker would write its frames under.
struct LabelInWindow {
    // The parameter hides the member of the same name in the initialisers and in the body; both
    // hold the same value. The label is a child of window, which deletes it.
    explicit LabelInWindow(QSize size) : label(new FrameLabel(QString(), &window)), size(size)
    {
        label->setFrameLock(lock);
        // As in the tab, where the picture covers the label: nothing paints beneath it.
        label->setAttribute(Qt::WA_OpaquePaintEvent);
        label->setGeometry(0, 0, size.width(), size.height());
        window.resize(size);
        window.show();
    }
    // At equal size this returns the frame itself, sharing its pixels. A caller that later writes
    // into the frame in place must pass frame.copy(), or the expected picture changes along with
    // the frame.
    QImage scaled(const QImage &frame) const
    {
        return frame.size() == size ? frame : vnc::SmoothScaler::scaled(frame, size);
    }
    // What the window's backing store holds (offscreen platform).
    QImage onScreen() const
    {
        return window.screen()
            ->grabWindow(window.winId(), 0, 0, size.width(), size.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // The order of these members counts. The window must exist before the label that takes it as
    // parent, and the lock, declared first, outlives both.
    const std::shared_ptr<QMutex> lock = std::make_shared<QMutex>();
    QWidget window;
    FrameLabel *label;
    QSize size;
};

// As the worker writes a frame it has handed out: through the pixels it shares, no copy.
void writeInPlace(QImage &frame, const QRect &rect, QRgb colour)
{
    // Calling bits() would detach the image, as the label holds a reference to the same pixels,
    // and the write would land in a private copy. The cast writes into the shared memory instead.
    // The index assumes 32-bit pixels and rows without padding: in a 64 wide frame, (20, 10) is
    // element 660. The rectangle must lie inside the frame, as nothing clips it.
    auto *pixels = reinterpret_cast<QRgb *>(const_cast<uchar *>(frame.constBits()));
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            pixels[y * frame.width() + x] = colour;
}

// Delivers a mouse event the way the platform does, double clicks included.
void sendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPoint position)
{
    // The buttons argument is the state after the event, as Qt defines it: a left press carries
    // the left button, its release carries none. sendEvent() delivers straight to the target and
    // returns when the event has been handled.
    QMouseEvent event(type, QPointF(position), QPointF(target->mapToGlobal(position)), button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Qt Test runs the private slots as tests in the order declared here. A slot ending in _data is
// not a test of its own but fills the table for the test it is named after, which then runs once
// per row.
class TestVncSessionWidget : public QObject
{
    Q_OBJECT

public slots:
    // Called by name through the meta-object when a vnc URL is opened, so it has to stay a slot
    // taking a single QUrl.
    void recordUrl(const QUrl &url) { openedUrls << url; }

private slots:
    void construction_data();
    void construction();
    void detailsShowTheLog();
    void connectShowsTheScreen();
    void fitAndZoom();
    void serverThatKeepsItsSizeIsScaled();
    void remoteCursor();
    void pointerInput();
    void keyInput_data();
    void keyInput();
    void ctrlAltDel();
    void viewOnlyBlocksInput();
    void refresh();
    void hiddenTabRendersWhenShown();
    void changesShowTheServersPicture_data();
    void changesShowTheServersPicture();
    void copyRectangleShowsTheServersPicture_data();
    void copyRectangleShowsTheServersPicture();
    void framesFollowingAtOnceAreNotLost();
    void frameBeingWrittenIsDrawnOnceWritten_data();
    void frameBeingWrittenIsDrawnOnceWritten();
    void frameIsInTheWindowOnceShown();
    void pictureIsACopyOfTheFrameBeingWritten_data();
    void pictureIsACopyOfTheFrameBeingWritten();
    void disconnectAndReconnect();
    void serverSideClose();
    void reconnectCountDownCanBeCancelled_data();
    void reconnectCountDownCanBeCancelled();
    void disconnectDuringConnectionAttempt();
    void closeDuringConnectionAttempt();
    void externalViewer();
    void emptyJumpHostConnectsDirectly();
    void throughRepeater();

private:
    // Outlives a single test, as one object runs them all; externalViewer() therefore clears it
    // before use.
    QList<QUrl> openedUrls;
};

void TestVncSessionWidget::construction_data()
{
    QTest::addColumn<bool>("viewOnly");
    QTest::newRow("interactive") << false;
    QTest::newRow("view only") << true;
}

void TestVncSessionWidget::construction()
{
    QFETCH(bool, viewOnly);
    // Connect is not pressed in this test, so no server needs to listen on the port. The made-up
    // host only has to turn up in the target label.
    domain::SessionProfile profile = loopbackVncProfile(5901);
    profile.host = QStringLiteral("vnc.example");
    profile.vnc.viewOnly = viewOnly;
    VncTabProbe probe(profile);

    // The state of a tab that has not connected. Fit can be used at once and is checked, which is
    // why the three zoom buttons start disabled; View Only and Details do not depend on a
    // connection either.
    const struct {
        const char *name;
        const char *text;
        bool enabled;
    } buttons[] = {
        {"connectButton", "Connect", true},
        {"disconnectButton", "Disconnect", false},
        {"externalViewerButton", "Open External Viewer", false},
        {"fitButton", "Fit", true},
        {"zoomOutButton", "-", false},
        {"zoomResetButton", "100%", false},
        {"zoomInButton", "+", false},
        {"refreshButton", "Refresh", false},
        {"reconnectButton", "Reconnect", false},
        {"ctrlAltDelButton", "Ctrl+Alt+Del", false},
        {"viewOnlyButton", "View Only", true},
        {"fullscreenButton", "Fullscreen", false},
        {"detailsButton", "Details", true},
    };
    for (const auto &expected : buttons) {
        QAbstractButton *button = probe.button(expected.name);
        // The pointer is verified first, with the name as message: a failed check leaves the test
        // before the null pointer is used.
        QVERIFY2(button, expected.name);
        QCOMPARE(button->text(), QString::fromLatin1(expected.text));
        QCOMPARE(button->isEnabled(), expected.enabled);
    }
    QVERIFY(probe.button("fitButton")->isChecked());
    QCOMPARE(probe.button("viewOnlyButton")->isChecked(), viewOnly);
    QCOMPARE(probe.label("zoomLabel")->text(), QStringLiteral("Fit"));
    QCOMPARE(probe.label("targetLabel")->text(), QStringLiteral("Target: vnc.example:5901"));
    QCOMPARE(probe.display()->text(), QStringLiteral("Embedded VNC renderer is idle"));
    // pointerInput() depends on this minimum: it leaves room around a 320 x 200 picture, so a
    // position in the label differs from the remote position.
    QCOMPARE(probe.display()->minimumSize(), QSize(640, 360));
    QCOMPARE(probe.display()->focusPolicy(), Qt::StrongFocus);
    // An empty log and status show that building the tab alone starts no connection.
    QVERIFY(probe.logLines().isEmpty());
    QVERIFY(probe.label("statusLabel")->text().isEmpty());
    // The session log is for finding faults: hidden until "Details" shows it.
    auto *logView = probe.tab()->findChild<QPlainTextEdit *>(QStringLiteral("logView"));
    QVERIFY(!probe.button("detailsButton")->isChecked());
    // isHidden() is true only for a view that was itself hidden; isVisible() would also be false
    // merely because a parent is not shown.
    QVERIFY(logView->isHidden());
}

void TestVncSessionWidget::detailsShowTheLog()
{
    VncTabProbe probe(loopbackVncProfile(5901));
    // isVisible() below depends on the whole chain of parents, so the tab must really be on screen
    // before the log view can count as visible.
    probe.tab()->show();
    QVERIFY(QTest::qWaitForWindowExposed(probe.tab()));
    auto *logView = probe.tab()->findChild<QPlainTextEdit *>(QStringLiteral("logView"));
    QSignalSpy changes(probe.tab(), &VncSessionWidget::detailsShownChanged);

    QVERIFY(probe.click("detailsButton"));
    QVERIFY(logView->isVisible());
    QVERIFY(probe.tab()->detailsShown());
    QVERIFY(probe.click("detailsButton"));
    QVERIFY(!logView->isVisible());
    // One signal per click, carrying the new state: true for the first, false for the second.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    QCOMPARE(changes.at(1).at(0).toBool(), false);

    // What the window remembers comes back without a click.
    probe.tab()->setDetailsShown(true);
    QVERIFY(logView->isVisible());
    QVERIFY(probe.button("detailsButton")->isChecked());
}

void TestVncSessionWidget::connectShowsTheScreen()
{
    RfbTestServer server(64, 48);
    QVERIFY(server.start());
    VncTabProbe probe(loopbackVncProfile(server.port()));

    QVERIFY(probe.click("connectButton"));
    // Read straight after the click, without a wait, to catch the state while the connection is
    // still being made.
    QCOMPARE(probe.display()->text(), QStringLiteral("Connecting..."));
    // The local cursor is a 7 x 7 dot with its hot spot in the middle: black at the centre (3, 3),
    // white at the edge (0, 3) to stay visible on dark screens, and transparent in the corner (0,
    // 0).
    QCOMPARE(probe.display()->cursor().shape(), Qt::BitmapCursor);
    const QImage dot = probe.display()->cursor().pixmap().toImage();
    QCOMPARE(dot.size(), QSize(7, 7));
    QCOMPARE(probe.display()->cursor().hotSpot(), QPoint(3, 3));
    QCOMPARE(dot.pixel(3, 3), qRgba(0, 0, 0, 255));
    QCOMPARE(dot.pixel(0, 3), qRgba(255, 255, 255, 255));
    QCOMPARE(qAlpha(dot.pixel(0, 0)), 0);

    // Connecting already counts as connected for the toolbar.
    for (const char *name : {"disconnectButton", "externalViewerButton", "refreshButton",
                             "reconnectButton", "ctrlAltDelButton", "fullscreenButton"})
        QVERIFY2(probe.button(name)->isEnabled(), name);
    QVERIFY(!probe.button("connectButton")->isEnabled());

    // A static desktop: the burst of the first screen is shown without any resize or zoom.
    QVERIFY(probe.waitForPicture());
    const QStringList log = probe.logLines();
    QCOMPARE(log.first(), QStringLiteral("Direct VNC mode selected."));
    QCOMPARE(log.at(1), QStringLiteral("Connecting VNC to 127.0.0.1:%1").arg(server.port()));
    QVERIFY(log.contains(QStringLiteral("VNC connection established")));
    // A position above 1 puts the line after the two checked before it, and also fails when the
    // line is missing, since indexOf() then gives -1.
    QVERIFY(log.indexOf(QStringLiteral("Framebuffer allocated: 64x48")) > 1);
    QVERIFY(probe.waitForConnected());
    QCOMPARE(probe.label("statusLabel")->text(), QStringLiteral("Connected"));

    const QSize fitted = fittedSize(probe, QSize(64, 48));
    QCOMPARE(probe.picture().size(), fitted);
    QCOMPARE(probe.label("zoomLabel")->text(), QStringLiteral("Fit"));
    // The expected picture comes from the same scaler, so this checks which frame is shown and at
    // what size, not the quality of the scaling. The picture is polled because it may first show a
    // frame that is still incomplete.
    const QImage expected = vnc::SmoothScaler::scaled(RfbTestServer::patternImage(64, 48), fitted);
    QVERIFY(QTest::qWaitFor(
        [&] { return probe.picture().toImage().convertToFormat(QImage::Format_RGB32) == expected; },
        5000));
}

// With dynamic resolution on, a server that does not take the tab's size (libvncserver refuses
// by default) leaves the picture scaled, and one line says so.
void TestVncSessionWidget::serverThatKeepsItsSizeIsScaled()
{
    RfbTestServer server(320, 200);
    QVERIFY(server.start());
    domain::SessionProfile profile = loopbackVncProfile(server.port());
    profile.vnc.dynamicResolution = true;
    VncTabProbe probe(profile);
    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForPicture());
    // The end of the status text is compared, as its beginning may vary; on a timeout the whole
    // session log becomes the failure message.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return probe.label("statusLabel")
                         ->text()
                         .endsWith(QStringLiteral("; the picture is scaled."));
                 },
                 10000),
             qPrintable(probe.logLines().join(QLatin1Char('\n'))));
    // Exactly one line: repeated refusals must not fill the log.
    QCOMPARE(probe.logLines().filter(QStringLiteral("the picture is scaled")).size(), 1);
    QCOMPARE(probe.label("zoomLabel")->text(), QStringLiteral("Fit"));
    QVERIFY(QTest::qWaitFor(
        [&] { return probe.picture().size() == fittedSize(probe, QSize(320, 200)); }, 5000));
}

void TestVncSessionWidget::reconnectCountDownCanBeCancelled_data()
{
    // Holds either the name of the button to click or the word stop, which the test takes as a
    // call of stopConnection() instead.
    QTest::addColumn<QString>("end");
    QTest::newRow("Cancel") << "cancelReconnectButton";
    QTest::newRow("stopped") << "stop";
}

// After the server ended the session the tab counts down to its next attempt; the user's Cancel,
// or the end of the tab's connection, ends that, and nothing connects again.
void TestVncSessionWidget::reconnectCountDownCanBeCancelled()
{
    QFETCH(QString, end);
    RfbTestServer server(64, 48);
    QVERIFY(server.start());
    domain::SessionProfile profile = loopbackVncProfile(server.port());
    profile.vnc.reconnectAutomatically = true;
    VncTabProbe probe(profile);
    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForPicture());
    // The server drops the connection, since a disconnect asked for by the user would not start
    // the count-down. The log line awaited next shows that an attempt is due in one second, so the
    // cancel below happens before it.
    QVERIFY(server.disconnectClients());
    QVERIFY(probe.waitForLog(QStringLiteral("Reconnecting in 1 s (attempt 1).")));
    QAbstractButton *cancel = probe.button("cancelReconnectButton");
    QVERIFY(cancel->isVisible());
    QVERIFY(probe.label("statusLabel")->text().startsWith(QStringLiteral("Reconnecting in ")));

    // As closing the tab or quitting does.
    if (end == QLatin1String("stop"))
        probe.tab()->stopConnection();
    else
        QVERIFY(probe.click(qPrintable(end)));
    QVERIFY(cancel->isHidden());
    QCOMPARE(probe.label("statusLabel")->text(), QStringLiteral("Disconnected"));
    // Past the moment the attempt was due: still the one connection.
    QTest::qWait(1500);
    // The only line is the one from the first connection. A second would mean that the timer still
    // fired after it was cancelled.
    QCOMPARE(probe.logLines().filter(QStringLiteral("VNC connection established")).size(), 1);
    QVERIFY(probe.button("connectButton")->isEnabled());
}

void TestVncSessionWidget::fitAndZoom()
{
    ConnectedTab session;
    // Checks started and connects by hand instead of calling connect(), which would leave the fit
    // mode this test begins with.
    QVERIFY(session.started);
    VncTabProbe &probe = *session.probe;
    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForPicture());
    const QSize desktop(320, 200);
    VncSessionWidget *tab = probe.tab();

    // In fit mode the zoom commands do nothing.
    tab->zoomIn();
    QCOMPARE(probe.picture().size(), fittedSize(probe, desktop));

    // Unchecking "Fit" renders at the current factor and enables the zoom buttons.
    probe.button("fitButton")->click();
    // Compared right after the click: the switch to the current factor, still 1.0, must render at
    // once and not wait for the next frame.
    QCOMPARE(probe.picture().size(), desktop);
    QCOMPARE(probe.label("zoomLabel")->text(), QStringLiteral("100%"));
    for (const char *name : {"zoomOutButton", "zoomResetButton", "zoomInButton"})
        QVERIFY2(probe.button(name)->isEnabled(), name);

    // Kept in step with the tab by adding 0.1 at a time. Sizes and the percentage are compared
    // after being cut to int, where even a tiny rounding difference from computing 1 + step / 10
    // could move a result by one. The first step gives 1.1, so 352 x 220 and 110%.
    double factor = 1.0;
    // About 30 steps lead from 1.0 to the upper limit of 4.0; the remaining ones press against the
    // limit and must change nothing.
    for (int step = 1; step <= 35; ++step) {
        QVERIFY(probe.click("zoomInButton"));
        factor = std::min(4.0, factor + 0.1);
        QCOMPARE(probe.picture().size(),
                 QSize(int(factor * desktop.width()), int(factor * desktop.height())));
        QCOMPARE(probe.label("zoomLabel")->text(), QStringLiteral("%1%").arg(int(100 * factor)));
    }
    QCOMPARE(probe.label("zoomLabel")->text(), QStringLiteral("400%"));
    // The label grows with the picture, by its border.
    QCOMPARE(probe.display()->contentsRect().size(), QSize(1280, 800));

    // From 4.0 some 38 steps reach the lower limit of 0.2, and the rest press against it. At 0.2
    // the 320 x 200 desktop is 64 x 40.
    for (int step = 1; step <= 45; ++step) {
        QVERIFY(probe.click("zoomOutButton"));
        factor = std::max(0.2, factor - 0.1);
    }
    QCOMPARE(probe.label("zoomLabel")->text(), QStringLiteral("%1%").arg(int(100 * factor)));
    QCOMPARE(factor, 0.2);
    QCOMPARE(probe.picture().size(), QSize(64, 40));

    QVERIFY(probe.click("zoomResetButton"));
    QCOMPARE(probe.picture().size(), desktop);
    QCOMPARE(probe.label("zoomLabel")->text(), QStringLiteral("100%"));

    probe.button("fitButton")->click();
    QCOMPARE(probe.label("zoomLabel")->text(), QStringLiteral("Fit"));
    QCOMPARE(probe.picture().size(), fittedSize(probe, desktop));
    for (const char *name : {"zoomOutButton", "zoomResetButton", "zoomInButton"})
        QVERIFY2(!probe.button(name)->isEnabled(), name);

    // A resize refits; zoomReset from fit mode leaves it.
    tab->resize(700, 600);
    // Runs the event loop briefly, so that what the resize left pending is handled before the
    // sizes are compared.
    QTest::qWait(20);
    QCOMPARE(probe.picture().size(), fittedSize(probe, desktop));
    tab->zoomReset();
    QVERIFY(!probe.button("fitButton")->isChecked());
    QCOMPARE(probe.picture().size(), desktop);
}

void TestVncSessionWidget::remoteCursor()
{
    domain::SessionProfile profile;
    profile.vnc.useRemoteCursor = true;
    ConnectedTab session(profile);
    QVERIFY(session.connect());

    // An x is a visible cursor pixel and a dot a hole. The three rows of four give a 4 x 3 cursor
    // whose inner pixels, (1, 1) and (2, 1), are transparent.
    const std::vector<QByteArray> mask = {"xxxx", "x..x", "xxxx"};
    QVERIFY(session.server.setCursor(mask, QPoint(1, 2), qRgb(0, 0, 255)));
    // The size belongs to the condition, because the tab's own dot is a bitmap cursor too and the
    // shape alone could match before the remote cursor arrives.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QCursor cursor = session.display()->cursor();
            return cursor.shape() == Qt::BitmapCursor && cursor.pixmap().size() == QSize(4, 3);
        },
        5000));
    const QCursor cursor = session.display()->cursor();
    QCOMPARE(cursor.hotSpot(), QPoint(1, 2));
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.pixel(0, 0), qRgba(0, 0, 255, 255));
    QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
}

void TestVncSessionWidget::pointerInput()
{
    ConnectedTab session;
    QVERIFY(session.connect());
    QLabel *display = session.display();
    // 320 x 200 at 100 % in a label of at least 640 x 360: the picture is centred.
    QVERIFY(shownPicture(*session.probe).topLeft() != QPoint(0, 0));

    QTest::mouseClick(display, Qt::LeftButton, Qt::NoModifier, session.labelPosition({10, 20}));
    QVERIFY(display->hasFocus());
    // The last pixel of the desktop: an error of one in the mapping or the clamping would show
    // here.
    QTest::mouseClick(display, Qt::RightButton, Qt::NoModifier, session.labelPosition({319, 199}));
    QTest::mousePress(display, Qt::MiddleButton, Qt::NoModifier, session.labelPosition({5, 5}));
    // Label position (1, 1) lies outside the centred picture. The release must still be sent,
    // clamped to remote (0, 0), or the remote would keep the middle button pressed.
    QTest::mouseRelease(display, Qt::MiddleButton, Qt::NoModifier, QPoint(1, 1));
    // A double click is two clicks for the remote: Qt replaces the second press.
    const QPoint at = session.labelPosition({30, 40});
    sendMouse(display, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
    sendMouse(display, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
    sendMouse(display, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, at);
    sendMouse(display, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);

    QList<int> masks;
    // Five presses and five releases make ten events: the left, right and middle clicks and the
    // two halves of the double click. Waiting for at least ten and then comparing the full list
    // also catches surplus events.
    QVERIFY(QTest::qWaitFor(
        [&] { return pointerPositions(session.server.inputEvents()).size() >= 10; }, 5000));
    const QList<QPoint> positions = pointerPositions(session.server.inputEvents(), &masks);
    QCOMPARE(positions, QList<QPoint>({{10, 20},
                                       {10, 20},
                                       {319, 199},
                                       {319, 199},
                                       {5, 5},
                                       // outside the picture: clamped to its first row and column
                                       {0, 0},
                                       {30, 40},
                                       {30, 40},
                                       {30, 40},
                                       {30, 40}}));
    // The RFB mask has bit 0 for left, bit 1 for middle and bit 2 for right, so right is 4 and
    // middle 2. It holds the buttons still down after the event, hence 0 at each release.
    QCOMPARE(masks, QList<int>({1, 0, 4, 0, 2, 0, 1, 0, 1, 0}));

    // Moves go out with the buttons held (the wheel: tst_vncsessioninput). The move goes straight
    // to the label: with no button held, Qt 6's QTest moves the platform cursor instead, and
    // where the event lands depends on when the offscreen window's geometry settles.
    sendMouse(display, QEvent::MouseMove, Qt::NoButton, Qt::NoButton,
              session.labelPosition({100, 50}));
    // The key serves as an end mark. Events travel in order over one connection, so once the key
    // has arrived the move sent before it has arrived too, and the list can be read.
    QTest::keyClick(display, Qt::Key_A);
    QVERIFY(QTest::qWaitFor([&] { return !keysOf(session.server.inputEvents()).isEmpty(); }, 5000));
    QCOMPARE(pointerPositions(session.server.inputEvents(), &masks).mid(10),
             QList<QPoint>({{100, 50}}));
}

// Each row gives a key as Qt reports it, by code, text and modifiers, and the keysyms the server
// must receive for it. Modifier keys appear in the expected list as events of their own.
void TestVncSessionWidget::keyInput_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<Key>>("expected");

    using namespace vnc;
    const int none = Qt::NoModifier;
    QTest::newRow("a") << int(Qt::Key_A) << QStringLiteral("a") << none << clicks({'a'});
    QTest::newRow("Shift+a") << int(Qt::Key_A) << QStringLiteral("A") << int(Qt::ShiftModifier)
                             << (QList<Key>{{kKeySymShiftL, true}} + clicks({'A'}) +
                                 QList<Key>{{kKeySymShiftL, false}});
    // With Ctrl held the platform delivers the control character 0x03 as text. The remote must get
    // the keysym of the letter c with Control held, not the control character.
    QTest::newRow("Ctrl+C as the platform gives it")
        << int(Qt::Key_C) << QStringLiteral("\x03") << int(Qt::ControlModifier)
        << (QList<Key>{{kKeySymControlL, true}} + clicks({'c'}) +
            QList<Key>{{kKeySymControlL, false}});
    // Both Qt's key codes and the keysyms of F1 to F12 run without gaps, so one offset serves
    // both: F5 is F1 plus 4.
    for (int n = 0; n < 12; ++n)
        QTest::addRow("F%d", n + 1)
            << int(Qt::Key_F1 + n) << QString() << none << clicks({kKeySymF1 + quint32(n)});
    QTest::newRow("Left") << int(Qt::Key_Left) << QString() << none << clicks({kKeySymLeft});
    QTest::newRow("Up") << int(Qt::Key_Up) << QString() << none << clicks({kKeySymUp});
    QTest::newRow("Right") << int(Qt::Key_Right) << QString() << none << clicks({kKeySymRight});
    QTest::newRow("Down") << int(Qt::Key_Down) << QString() << none << clicks({kKeySymDown});
    // Qt normally uses Tab to move the focus. The label has to take the key itself, which the
    // focus check at the end of keyInput() confirms.
    QTest::newRow("Tab keeps the focus")
        << int(Qt::Key_Tab) << QStringLiteral("\t") << none << clicks({kKeySymTab});
    // The key code is that of the capital letter, the text the small one, and the text decides.
    // Characters without an older keysym are sent as 0x01000000 plus the code point, so U+0436
    // becomes 0x01000436.
    QTest::newRow("Cyrillic zhe") << 0x0416 << QStringLiteral("\u0436") << none
                                  << clicks({0x01000436});
}

void TestVncSessionWidget::keyInput()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    QFETCH(QList<Key>, expected);

    ConnectedTab session;
    QVERIFY(session.connect());
    QLabel *display = session.display();
    display->setFocus();

    // For a click with modifiers QTest also sends the presses and releases of the modifier keys
    // around the key, which is where the Shift and Control events in the expected lists come from.
    QTest::sendKeyEvent(QTest::Click, display, Qt::Key(key), text,
                        Qt::KeyboardModifiers(modifiers));
    QVERIFY(QTest::qWaitFor(
        [&] { return keysOf(session.server.inputEvents()).size() >= expected.size(); }, 5000));
    // Gives events beyond the expected number time to arrive, so that a duplicate makes the
    // comparison fail instead of going unseen.
    QTest::qWait(50);
    QCOMPARE(keysOf(session.server.inputEvents()), expected);
    QVERIFY(display->hasFocus());
}

void TestVncSessionWidget::ctrlAltDel()
{
    ConnectedTab session;
    QVERIFY(session.connect());
    QVERIFY(session.probe->click("ctrlAltDelButton"));

    using namespace vnc;
    // The keys are released in the reverse order of pressing, so Control and Alt are both down for
    // the whole of the Delete press. Six events in all, which is what the wait below counts.
    const QList<Key> expected = {{kKeySymControlL, true}, {kKeySymAltL, true},
                                 {kKeySymDelete, true},   {kKeySymDelete, false},
                                 {kKeySymAltL, false},    {kKeySymControlL, false}};
    QVERIFY(
        QTest::qWaitFor([&] { return keysOf(session.server.inputEvents()).size() >= 6; }, 5000));
    QCOMPARE(keysOf(session.server.inputEvents()), expected);
}

void TestVncSessionWidget::viewOnlyBlocksInput()
{
    ConnectedTab session;
    QVERIFY(session.connect());
    VncTabProbe &probe = *session.probe;
    QLabel *display = session.display();

    probe.button("viewOnlyButton")->click();
    QVERIFY(!probe.button("ctrlAltDelButton")->isEnabled());
    probe.tab()->findChild<QPlainTextEdit *>()->setFocus();
    QTest::mouseClick(display, Qt::LeftButton, Qt::NoModifier, session.labelPosition({10, 10}));
    sendMouse(display, QEvent::MouseMove, Qt::NoButton, Qt::NoButton,
              session.labelPosition({20, 20}));
    // The event reaches the label as usual: a click still gives it the focus.
    QVERIFY(display->hasFocus());
    // Neither this key nor the Ctrl+Alt+Delete after it may reach the server, now or later.
    QTest::keyClick(display, Qt::Key_B);
    QTest::keyClick(display, Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier);

    // Back to interactive: the first thing the server sees is what comes now.
    probe.button("viewOnlyButton")->click();
    QVERIFY(probe.button("ctrlAltDelButton")->isEnabled());
    QTest::keyClick(display, Qt::Key_X);
    QVERIFY(
        QTest::qWaitFor([&] { return keysOf(session.server.inputEvents()).size() >= 2; }, 5000));
    QTest::qWait(50);
    // Had the blocked keys been queued rather than dropped, they would come before the x and break
    // this comparison. The same goes for the click and the move in the pointer check that follows.
    QCOMPARE(keysOf(session.server.inputEvents()), clicks({'x'}));
    QVERIFY(pointerPositions(session.server.inputEvents()).isEmpty());
}

void TestVncSessionWidget::refresh()
{
    ConnectedTab session;
    QVERIFY(session.connect());

    // Pixels changed without notice reach the client only through a full update.
    QVERIFY(session.server.setPixelSilently(0, 0, qRgb(10, 20, 30)));
    // The pattern with the one changed pixel. The rest has to stay as it was, so an update that
    // spoils anything else fails as well.
    QImage expected = session.pattern();
    expected.setPixel(0, 0, qRgb(10, 20, 30));
    QVERIFY(session.probe->click("refreshButton"));
    QVERIFY(QTest::qWaitFor([&] { return session.picture() == expected; }, 5000));
}

void TestVncSessionWidget::hiddenTabRendersWhenShown()
{
    ConnectedTab session;
    QVERIFY(session.connect());
    // Zoomed, where a render is work; at 100 % the frame itself is the picture.
    session.probe->tab()->zoomIn();
    // One step above 100 % makes 352 x 220. The size is kept because it is used again after the
    // tab has been hidden and shown.
    const QSize zoomed = session.probe->picture().size();
    QVERIFY(zoomed != session.size);
    const QImage before = vnc::SmoothScaler::scaled(session.pattern(), zoomed);
    QVERIFY(QTest::qWaitFor([&] { return session.picture() == before; }, 5000));

    // As a tab behind another: frames still arrive, the picture waits until it can be seen.
    session.probe->tab()->hide();
    QVERIFY(session.server.setPixelSilently(5, 6, qRgb(10, 20, 30)));
    QImage desktop = session.pattern();
    desktop.setPixel(5, 6, qRgb(10, 20, 30));
    session.probe->tab()->requestRefresh();
    // Long enough for the requested frame to arrive. The comparison after it only means something
    // if the tab had the new frame and chose not to render it.
    QTest::qWait(1000);
    QCOMPARE(session.picture(), before);

    session.probe->tab()->show();
    // No further update is asked for: the picture must come from the frame received while the tab
    // was hidden.
    const QImage expected = vnc::SmoothScaler::scaled(desktop, zoomed);
    QVERIFY(QTest::qWaitFor([&] { return session.picture() == expected; }, 5000));
    QCOMPARE(session.probe->label("zoomLabel")->text(), QStringLiteral("110%"));
}

// What the server changes between two looks at the tab.
// FillAfterPause: changes, then none for longer than the worker keeps frames it no longer
// needs, then changes again.
enum class Change { Fill, Resize, FillAfterPause };
// As with the key list, a test data column of this type needs the declaration at global scope.
Q_DECLARE_METATYPE(Change)

void TestVncSessionWidget::changesShowTheServersPicture_data()
{
    QTest::addColumn<int>("zoomSteps"); // tenths above 100 %; -100 fits the window
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QRect>("rect");

    // The rectangle covers columns 317 to 319, the last of a 320 wide desktop, where a redraw area
    // that is one pixel short would leave a stale edge.
    QTest::newRow("right edge at 100 %") << 0 << false << Change::Fill << QRect(317, 40, 3, 9);
    QTest::newRow("bottom-right corner at 100 %")
        << 0 << false << Change::Fill << QRect(318, 198, 2, 2);
    QTest::newRow("top-left pixel at 100 %") << 0 << false << Change::Fill << QRect(0, 0, 1, 1);
    QTest::newRow("bottom-right corner fitted")
        << -100 << false << Change::Fill << QRect(318, 198, 2, 2);
    // At 1.3 the remote pixel 3 spans 3.9 to 5.2 in the picture, so it touches the scaled pixels
    // 3, 4 and 5. Redrawing only the one its corner falls into would leave old colour beside it.
    QTest::newRow("one pixel across a scaled pixel boundary at 130 %")
        << 3 << false << Change::Fill << QRect(3, 3, 1, 1);
    QTest::newRow("left edge at 70 %") << -3 << false << Change::Fill << QRect(0, 90, 1, 7);
    // The rectangle is filled after the resize, so it has to fit the new 200 x 150 desktop: it
    // ends at (157, 107).
    QTest::newRow("desktop resized at 100 %")
        << 0 << false << Change::Resize << QRect(150, 100, 8, 8);
    QTest::newRow("desktop resized fitted")
        << -100 << false << Change::Resize << QRect(150, 100, 8, 8);
    QTest::newRow("hidden tab shown again at 100 %")
        << 0 << true << Change::Fill << QRect(317, 198, 3, 2);
    QTest::newRow("hidden tab shown again at 150 %")
        << 5 << true << Change::Fill << QRect(100, 50, 5, 5);
    QTest::newRow("changes after a pause at 100 %")
        << 0 << false << Change::FillAfterPause << QRect(20, 30, 40, 20);
}

// Whatever the server changes, and however small, the window ends up showing the server's
// picture: at 100 % pixel for pixel, scaled as the whole picture scaled anew.
void TestVncSessionWidget::changesShowTheServersPicture()
{
    QFETCH(int, zoomSteps);
    QFETCH(bool, hidden);
    QFETCH(Change, change);
    QFETCH(QRect, rect);

    ConnectedTab session;
    QVERIFY(session.connect());
    VncTabProbe &probe = *session.probe;
    VncSessionWidget *tab = probe.tab();
    // The value -100 only marks fit mode. connect() has left that mode, so the button is clicked
    // to enter it again.
    if (zoomSteps == -100)
        probe.button("fitButton")->click();
    for (int step = 0; step < zoomSteps; ++step)
        tab->zoomIn();
    // This loop also runs for -100, a hundred times, and relies on the zoom commands doing nothing
    // in fit mode.
    for (int step = 0; step > zoomSteps; --step)
        tab->zoomOut();

    // Takes the size from the picture shown at the moment. At equal size the desktop is compared
    // as it is, without a pass through the scaler.
    const auto expected = [&](const QImage &desktop) {
        const QSize shown = probe.picture().size();
        return shown == desktop.size() ? desktop : vnc::SmoothScaler::scaled(desktop, shown);
    };
    // Both the label's picture and the window's pixels must match. The picture alone could be
    // right while the repaint of the window missed part of the changed area. The desktop is read
    // anew at each poll.
    const auto showsDesktop = [&] {
        const QImage desktop = session.server.desktop();
        const QImage wanted = expected(desktop);
        return session.picture() == wanted && onScreen(probe) == wanted;
    };
    // The starting picture must be fully on screen before anything changes; otherwise a late full
    // render could hide a change whose partial redraw was lost.
    QVERIFY(QTest::qWaitFor(showsDesktop, 5000));

    if (hidden)
        tab->hide();
    switch (change) {
    case Change::Fill:
        // Two changes one after the other: what the tab has not drawn yet adds up.
        QVERIFY(session.server.fillRect(rect, qRgb(250, 10, 10)));
        // The second fill covers the left part of the first. A width of 3 loses one column, so
        // columns 317 and 318 turn green and 319 stays red, and both updates must have been drawn.
        // A width of 1 loses nothing, as -1 / 2 is 0, and the whole pixel turns green.
        QVERIFY(
            session.server.fillRect(rect.adjusted(0, 0, -rect.width() / 2, 0), qRgb(10, 250, 10)));
        break;
    case Change::Resize:
        QVERIFY(session.server.resize(200, 150));
        QVERIFY(session.server.fillRect(rect, qRgb(10, 10, 250)));
        break;
    case Change::FillAfterPause:
        // Five rectangles, each moved by (7, 3) and overlapping the one before, so that several
        // frames follow each other before the pause.
        for (int round = 0; round < 5; ++round)
            QVERIFY(session.server.fillRect(rect.translated(round * 7, round * 3),
                                            qRgb(40 * round, 250, 10)));
        QVERIFY(QTest::qWaitFor(showsDesktop, 5000));
        QTest::qWait(3500);
        // Changes only part of the area painted before the pause, so the picture that results must
        // still carry the older changes around it.
        QVERIFY(session.server.fillRect(rect.adjusted(5, 5, 0, 0), qRgb(250, 250, 10)));
        break;
    }
    if (hidden) {
        // Lets the changes arrive while the tab is hidden; shown at once, it could receive them as
        // an ordinary visible tab.
        QTest::qWait(200);
        tab->show();
    }
    QVERIFY(QTest::qWaitFor(showsDesktop, 5000));
    // Confirms that the server really has the new size, as the comparison above would hold for a
    // desktop of any size.
    if (change == Change::Resize)
        QCOMPARE(session.server.desktop().size(), QSize(200, 150));
}

void TestVncSessionWidget::copyRectangleShowsTheServersPicture_data()
{
    QTest::addColumn<int>("zoomSteps"); // as above
    // The copied area is painted anew first, in an update of its own that is on screen before
    // the copy comes, or in the same packet as the copy.
    QTest::addColumn<QString>("sourceRepainted");
    QTest::newRow("100 %") << 0 << QString();
    QTest::newRow("fitted") << -100 << QString();
    QTest::newRow("130 %") << 3 << QString();
    QTest::newRow("100 %, source repainted before") << 0 << QStringLiteral("before");
    QTest::newRow("100 %, source repainted with it") << 0 << QStringLiteral("with");
    QTest::newRow("fitted, source repainted before") << -100 << QStringLiteral("before");
}

// A copy-rectangle moves pixels the client already has; the moved area must reach the screen,
// also when those pixels came with the update just before.
void TestVncSessionWidget::copyRectangleShowsTheServersPicture()
{
    QFETCH(int, zoomSteps);
    QFETCH(QString, sourceRepainted);
    const QSize desktop(64, 48);
    const QList<ScriptedRfbServer::PaintedRect> painted = {{QRect(0, 0, 64, 48), qRgb(0, 0, 90)},
                                                           {QRect(2, 3, 9, 7), qRgb(220, 200, 0)},
                                                           {QRect(5, 4, 2, 2), qRgb(0, 180, 0)}};
    const QList<ScriptedRfbServer::PaintedRect> repainted = {
        {QRect(1, 2, 4, 3), qRgb(250, 20, 120)}, {QRect(9, 8, 3, 3), qRgb(30, 240, 240)}};
    // The source covers columns 1 to 12 and rows 2 to 10, which takes in both small painted
    // rectangles and both repainted ones. The target ends at (61, 45), inside the desktop, and
    // does not overlap the source.
    const QRect target(50, 37, 12, 9);
    const QPoint source(1, 2);
    // Paints in list order, so later rectangles lie over earlier ones, just as the client applies
    // them from an update.
    const auto paint = [](QImage &image, const QList<ScriptedRfbServer::PaintedRect> &rects) {
        for (const auto &rect : rects)
            for (int y = rect.rect.top(); y <= rect.rect.bottom(); ++y)
                for (int x = rect.rect.left(); x <= rect.rect.right(); ++x)
                    image.setPixel(x, y, rect.colour);
    };
    // The image starts with undefined pixels. The first painted rectangle covers the whole desktop
    // and so gives each pixel a value.
    QImage before(desktop, QImage::Format_RGB32);
    paint(before, painted);
    QImage beforeCopy = before;
    if (!sourceRepainted.isEmpty())
        paint(beforeCopy, repainted);
    QImage expected = beforeCopy;
    const QImage moved = beforeCopy.copy(QRect(source, target.size()));
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x)
            expected.setPixel(target.x() + x, target.y() + y, moved.pixel(x, y));

    // Each step is sent once the picture of the one before is on screen.
    QList<QByteArray> steps = {ScriptedRfbServer::rawUpdate(painted)};
    // Runs parallel to steps: entry n is the picture that must be on screen after step n, so each
    // branch below adds the same number to both lists.
    QList<QImage> shownAfter = {before};
    const QByteArray copy = ScriptedRfbServer::copyRectUpdate(target, source);
    if (sourceRepainted == QLatin1String("before")) {
        steps << ScriptedRfbServer::rawUpdate(repainted) << copy;
        shownAfter << beforeCopy << expected;
    } else if (sourceRepainted == QLatin1String("with")) {
        // Joined into one write, both updates reach the client together. The picture between them
        // is not checked, as it need not be shown for long enough to be seen.
        steps << ScriptedRfbServer::rawUpdate(repainted) + copy;
        shownAfter << expected;
    } else {
        steps << copy;
        shownAfter << expected;
    }
    // The number of steps the server may send, written by the test and read by the connection
    // handler, hence atomic. It starts at 1 so that the first picture goes out unasked.
    std::atomic<int> stepsReleased{1};
    // The handler refers to steps and stepsReleased by reference. Both are declared before the
    // server and so are destroyed after it.
    ScriptedRfbServer server(
        [&](int socket, int) {
            // Plays the server's half of the RFB handshake: version, a list of one security type,
            // the client's choice, a four-byte result of zero for success, ClientInit and
            // ServerInit. Any failed read or write ends the connection.
            bool ok = ScriptedRfbServer::exchangeVersion(socket) &&
                      writeAll(socket, QByteArray("\x01\x01", 2)); // security: None
            if (ok)
                readExactly(socket, 1, 3000, &ok);
            if (!ok || !writeAll(socket, QByteArray(4, '\0')))
                return;
            readExactly(socket, 1, 3000, &ok); // ClientInit
            if (!ok || !writeAll(socket, ScriptedRfbServer::serverInit(64, 48)))
                return;
            for (int step = 0; step < steps.size(); ++step) {
                // Waits up to 1000 times 10 ms, ten seconds per step. The limit lets the handler
                // finish when the test has failed and releases no further step.
                for (int wait = 0; wait < 1000 && stepsReleased.load() <= step; ++wait)
                    QThread::msleep(10);
                if (stepsReleased.load() <= step || !writeAll(socket, steps.at(step)))
                    return;
            }
            // Keeps the connection open after the last step. Closing it would make the tab drop
            // its picture while the test is still comparing.
            drainUntilClosed(socket, 5000);
        },
        1);
    QVERIFY(server.start());
    VncTabProbe probe(loopbackVncProfile(server.port()));
    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForConnected());
    // A new tab is in fit mode, so the fitted rows need no action; the others go to 100 % first
    // and then up by their steps.
    if (zoomSteps != -100)
        probe.tab()->zoomReset();
    for (int step = 0; step < zoomSteps; ++step)
        probe.tab()->zoomIn();

    // False while there is no picture yet. Otherwise the desktop is scaled to whatever size is
    // shown, and both the label's picture and the window must match it.
    const auto shows = [&](const QImage &desktopPicture) {
        const QPixmap picture = probe.picture();
        if (picture.isNull())
            return false;
        const QImage wanted = picture.size() == desktop
                                  ? desktopPicture
                                  : vnc::SmoothScaler::scaled(desktopPicture, picture.size());
        return picture.toImage().convertToFormat(QImage::Format_RGB32) == wanted &&
               onScreen(probe) == wanted;
    };
    for (int step = 0; step < steps.size(); ++step) {
        QVERIFY2(QTest::qWaitFor([&] { return shows(shownAfter.at(step)); }, 5000),
                 qPrintable(QStringLiteral("step %1").arg(step)));
        // Once step 0 is on screen the value becomes 2, and the handler, waiting with step 1, goes
        // on because 2 is no longer at most 1. After the last step the value has no further
        // effect.
        stepsReleased.store(step + 2);
    }
}

void TestVncSessionWidget::framesFollowingAtOnceAreNotLost()
{
    // Three screens in one packet, far quicker than the tab renders. None may be replaced before
    // it reached the window; the last is on screen in the end.
    const QRect screen(0, 0, 4, 4);
    const QList<QRgb> colours = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200)};
    QByteArray updates;
    for (QRgb colour : colours)
        updates += ScriptedRfbServer::rawUpdate({{screen, colour}});
    ScriptedRfbServer server(ScriptedRfbServer::sendAtOnce(updates), 1);
    QVERIFY(server.start());
    VncTabProbe probe(loopbackVncProfile(server.port()));
    QVERIFY(probe.click("connectButton"));
    QVERIFY(probe.waitForConnected());

    // Renders are at least 32 ms apart: looking at the window every few milliseconds sees each
    // of them.
    QList<QRgb> shown;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QImage picture = onScreen(probe);
            // Before the first picture is drawn, the window shows its background there.
            const QRgb colour = picture.isNull() ? 0 : picture.pixel(0, 0) | 0xff000000;
            // Other colours, such as the background, are passed over, and a colour seen repeatedly
            // is entered once. The list is thus the order in which the screens appeared.
            if (colours.contains(colour) && (shown.isEmpty() || shown.back() != colour))
                shown.append(colour);
            return shown.contains(colours.back());
        },
        5000));
    // All three must be there, in the order sent; a screen that was skipped leaves a gap in the
    // list.
    QCOMPARE(shown, colours);
}

void TestVncSessionWidget::frameBeingWrittenIsDrawnOnceWritten_data()
{
    // The frame is 64 x 40, so the first size shows the frame's own pixels, while the second needs
    // a scaled copy at 1.5 times. The two take different ways through showFrame().
    QTest::addColumn<QSize>("shownSize");
    QTest::newRow("at 100 %") << QSize(64, 40);
    QTest::newRow("scaled") << QSize(96, 60);
}

// The worker writes small updates into the frame the label shows, under the frame lock. What the
// label cannot read meanwhile keeps the picture it had, and is drawn once the lock is free.
void TestVncSessionWidget::pictureIsACopyOfTheFrameBeingWritten_data()
{
    QTest::addColumn<QSize>("shownSize");
    QTest::newRow("100 %: the frame itself is shown") << QSize(64, 40);
    QTest::newRow("scaled") << QSize(32, 20);
}

// What the label hands out keeps its pixels while the worker writes the frame again.
void TestVncSessionWidget::pictureIsACopyOfTheFrameBeingWritten()
{
    QFETCH(QSize, shownSize);
    LabelInWindow shown(shownSize);
    QImage frame = RfbTestServer::patternImage(64, 40);
    QVERIFY(shown.label->showFrame(frame, frame.rect(), shownSize));
    const QImage picture = shown.label->picture();
    QCOMPARE(picture, shown.scaled(frame.copy()));
    // A deep copy is essential: a plain assignment would share pixels with picture, change along
    // with it, and make the comparison at the end pass in any case.
    const QImage expected = picture.copy();

    {
        // The block ends the lock before the comparison, as a worker would hold it only for the
        // write.
        const std::lock_guard<QMutex> writing(*shown.lock);
        writeInPlace(frame, frame.rect(), qRgb(250, 10, 10));
    }
    QCOMPARE(picture, expected);
}

void TestVncSessionWidget::frameBeingWrittenIsDrawnOnceWritten()
{
    QFETCH(QSize, shownSize);
    LabelInWindow shown(shownSize);
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QImage frame = RfbTestServer::patternImage(64, 40);
    // The copy keeps this picture unchanged when the frame is written in place below; at 64 x 40
    // scaled() would otherwise return the frame itself.
    const QImage before = shown.scaled(frame.copy());
    QVERIFY(shown.label->showFrame(frame, frame.rect(), shownSize));
    QVERIFY(QTest::qWaitFor([&] { return shown.onScreen() == before; }, 5000));

    const QRect changed(20, 10, 8, 6);
    // A unique_lock because it is released by hand halfway through the test, while the label goes
    // on being watched.
    std::unique_lock<QMutex> writing(*shown.lock);
    writeInPlace(frame, changed, qRgb(250, 10, 10));
    // The lock is held by this same thread, so showFrame() must only try it: waiting for it would
    // hang the test here.
    const bool drawn = shown.label->showFrame(frame, changed, shownSize);
    // At 100 % the label accepts the frame and draws it later by itself, so the call succeeds.
    // Scaled, it would have to read the pixels at once, cannot, and reports false.
    QCOMPARE(drawn, shownSize == frame.size());
    // Gives the label the chance to paint while the frame is locked. The window must keep its old
    // pixels and not show the half-finished state.
    QTest::qWait(100);
    QCOMPARE(shown.onScreen(), before);
    writing.unlock();

    // After a refusal the caller has to offer the same change again. At 100 % nothing more is
    // called, and the label must catch up on its own once the lock is free.
    if (!drawn)
        QVERIFY(shown.label->showFrame(frame, changed, shownSize));
    const QImage after = shown.scaled(frame.copy());
    QVERIFY(QTest::qWaitFor([&] { return shown.onScreen() == after; }, 5000));
    QCOMPARE(shown.label->picture(), after);
}

// At 100 % the worker may write the frame shown again at any time after the render: the picture
// must have reached the window by then, or it may never be seen.
void TestVncSessionWidget::frameIsInTheWindowOnceShown()
{
    LabelInWindow shown(QSize(64, 40));
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QImage frame = RfbTestServer::patternImage(64, 40);
    QVERIFY(shown.label->showFrame(frame, frame.rect(), frame.size()));
    // No event is handled between the render and the look.
    QCOMPARE(shown.onScreen(), frame);
    for (int round = 0; round < 3; ++round) {
        // The rectangles start at (0, 0), (10, 5) and (20, 10) and do not overlap, and each round
        // has its own colour, so a round that was not drawn shows up in the comparison.
        const QRect changed(10 * round, 5 * round, 7, 4);
        {
            // Released before showFrame(), which could otherwise not read the frame and would put
            // the drawing off.
            const std::lock_guard<QMutex> writing(*shown.lock);
            writeInPlace(frame, changed, qRgb(250, 60 * round, 10));
        }
        QVERIFY(shown.label->showFrame(frame, changed, frame.size()));
        QCOMPARE(shown.onScreen(), frame);
    }
}

void TestVncSessionWidget::disconnectAndReconnect()
{
    ConnectedTab session;
    QVERIFY(session.connect());
    VncTabProbe &probe = *session.probe;

    QVERIFY(probe.click("disconnectButton"));
    QVERIFY(probe.picture().isNull());
    // The attribute is set while a widget has a cursor of its own; once it is cleared, the dot or
    // remote cursor is gone and the normal one applies.
    QVERIFY(!probe.display()->testAttribute(Qt::WA_SetCursor));
    QVERIFY(probe.button("connectButton")->isEnabled());
    for (const char *name : {"disconnectButton", "externalViewerButton", "refreshButton",
                             "reconnectButton", "ctrlAltDelButton", "fullscreenButton"})
        QVERIFY2(!probe.button(name)->isEnabled(), name);
    // Connect does nothing while the old connection is still ending, so the test waits for its
    // release before it clicks again.
    QVERIFY(probe.waitForReleased());

    // Connect again; zoom survives the disconnect.
    QVERIFY(probe.click("connectButton"));
    // The picture can equal the unscaled pattern only at 100 %, so this shows the kept zoom as
    // well as the new connection.
    QVERIFY(QTest::qWaitFor([&] { return session.picture() == session.pattern(); }, 5000));
    QCOMPARE(probe.label("zoomLabel")->text(), QStringLiteral("100%"));

    // Reconnect must add exactly one attempt. The established lines are held against the same
    // number, so each attempt logged so far must also have succeeded.
    const int connectsBefore = probe.logLines().filter(QStringLiteral("Connecting VNC to")).size();
    QVERIFY(probe.click("reconnectButton"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList log = probe.logLines();
            return log.filter(QStringLiteral("Connecting VNC to")).size() == connectsBefore + 1 &&
                   log.filter(QStringLiteral("VNC connection established")).size() ==
                       connectsBefore + 1;
        },
        10000));
    QVERIFY(QTest::qWaitFor([&] { return session.picture() == session.pattern(); }, 5000));
    // The worker thread of the previous connection must be gone and not live on beside the new
    // one.
    QCOMPARE(probe.threadCount(), 1);
    QVERIFY(probe.button("disconnectButton")->isEnabled());
}

void TestVncSessionWidget::serverSideClose()
{
    ConnectedTab session;
    QVERIFY(session.connect());
    VncTabProbe &probe = *session.probe;

    QVERIFY(session.server.disconnectClients());
    // Why it ended comes with it.
    const QString ended = QStringLiteral("Disconnected: The server closed the connection.");
    QVERIFY(QTest::qWaitFor([&] { return probe.display()->text() == ended; }, 5000));
    QVERIFY(probe.picture().isNull());
    QVERIFY(probe.button("connectButton")->isEnabled());
    QVERIFY(!probe.button("disconnectButton")->isEnabled());
    QVERIFY(probe.waitForReleased());
    // No scheduled render paints the last frame over the text.
    QTest::qWait(100);
    QCOMPARE(probe.display()->text(), ended);

    // The tab can connect again.
    QVERIFY(probe.click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return session.picture() == session.pattern(); }, 5000));
}

void TestVncSessionWidget::disconnectDuringConnectionAttempt()
{
    // Accepts and then says nothing: the worker stays inside its set-up.
    ScriptedRfbServer silent([](int socket, int) { drainUntilClosed(socket, 10000); }, 4);
    QVERIFY(silent.start());
    domain::SessionProfile profile = loopbackVncProfile(silent.port());
    profile.vnc.connectTimeoutSeconds = 1;
    VncTabProbe probe(profile);
    QVERIFY(probe.click("connectButton"));
    // Waiting for the accepted connection makes sure the worker is already talking to the silent
    // server when it is interrupted.
    QVERIFY(QTest::qWaitFor([&] { return silent.connectionsAccepted() == 1; }, 5000));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(probe.click("disconnectButton"));
    const qint64 blocked = clock.elapsed();
    // The click must not wait for the server, which holds the connection for up to ten seconds.
    // The limit leaves slack above the one-second connection timeout.
    QVERIFY2(blocked < 2500, qPrintable(QString::number(blocked)));
    QVERIFY(probe.button("connectButton")->isEnabled());
    QCOMPARE(probe.display()->text(), QStringLiteral("Embedded VNC renderer is idle"));

    // Until the attempt has ended, Connect does nothing.
    const int linesBefore = probe.logLines().size();
    // The worker may already have ended by now; then Connect would rightly start a new attempt, so
    // the check applies only while its thread still exists.
    if (probe.threadCount() == 1) {
        QVERIFY(probe.click("connectButton"));
        QCOMPARE(probe.logLines().size(), linesBefore);
    }
    // The stop cuts the set-up: no failure to report, no second attempt.
    QVERIFY(probe.waitForReleased());
    QCOMPARE(probe.logLines().filter(QStringLiteral("VNC error")).size(), 0);
    QCOMPARE(silent.connectionsAccepted(), 1);
    QVERIFY(!probe.button("disconnectButton")->isEnabled());
    QVERIFY(probe.click("connectButton"));
    // A second accepted connection shows that the interrupted attempt has left the tab able to
    // connect.
    QVERIFY(QTest::qWaitFor([&] { return silent.connectionsAccepted() == 2; }, 5000));
}

void TestVncSessionWidget::closeDuringConnectionAttempt()
{
    ScriptedRfbServer silent([](int socket, int) { drainUntilClosed(socket, 10000); }, 2);
    QVERIFY(silent.start());
    domain::SessionProfile profile = loopbackVncProfile(silent.port());
    profile.vnc.connectTimeoutSeconds = 1;
    auto probe = std::make_unique<VncTabProbe>(profile);
    QVERIFY(probe->click("connectButton"));
    QVERIFY(QTest::qWaitFor([&] { return silent.connectionsAccepted() == 1; }, 5000));
    // Fetched before the close, while the thread can still be found below the tab. The QPointer
    // turns null when the thread object is deleted, which is what the last check waits for.
    QPointer<QThread> thread = probe->tab()->findChild<QThread *>();
    QVERIFY(thread);

    QElapsedTimer clock;
    clock.start();
    probe->close();
    const qint64 blocked = clock.elapsed();
    QVERIFY2(blocked < 2500, qPrintable(QString::number(blocked)));

    // The stop cuts the attempt short; should the thread still run when the tab is gone, it
    // releases itself once it ends.
    QVERIFY(QTest::qWaitFor([&] { return thread.isNull(); }, 10000));
}

void TestVncSessionWidget::externalViewer()
{
    ConnectedTab session;
    QVERIFY(session.connect());
    QDesktopServices::setUrlHandler(QStringLiteral("vnc"), this, "recordUrl");
    openedUrls.clear();
    QVERIFY(session.probe->click("externalViewerButton"));
    // Taken off before the comparison, because a failing QCOMPARE leaves the function and the
    // handler would stay registered for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("vnc"));
    QCOMPARE(openedUrls,
             QList<QUrl>({QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(session.server.port()))}));
}

void TestVncSessionWidget::emptyJumpHostConnectsDirectly()
{
    domain::SessionProfile profile;
    // The tunnel is switched on while the rest of its settings keep their defaults. Without a jump
    // host the tab must take the direct way, and the first log line must say so.
    profile.tunnel.enabled = true;
    ConnectedTab session(profile);
    QVERIFY(session.connect());
    QCOMPARE(session.probe->logLines().first(), QStringLiteral("Direct VNC mode selected."));
}

void TestVncSessionWidget::throughRepeater()
{
    TestRepeater repeater;
    QVERIFY(repeater.start());
    domain::SessionProfile profile;
    profile.vnc.repeater = QStringLiteral("127.0.0.1:%1").arg(repeater.port());
    ConnectedTab session(profile);
    QVERIFY(session.connect());
    // The destination the repeater was asked for must be the server's own address and port. As
    // connect() has already seen the full pattern, the screen data has really come through the
    // repeater.
    QCOMPARE(repeater.destination(),
             QStringLiteral("127.0.0.1:%1").arg(session.server.port()).toLatin1());
    QVERIFY(session.probe->logLines().contains(
        QStringLiteral("VNC repeater enabled via 127.0.0.1:%1").arg(repeater.port())));
}

// Creates the QApplication the widgets need and runs the test slots. The moc file is included
// below because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestVncSessionWidget)
#include "tst_vncsessionwidget.moc"
