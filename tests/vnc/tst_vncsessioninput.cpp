// The VNC tab for all-day work against a real in-process server: keys (shortcuts included) go
// to the remote, the host key gives them back, no key stays held, composed text, the wheel,
// the clipboard both ways, full screen, reconnecting after a drop, the external viewer's URL.
#include "RfbTestServer.h"
#include "VncTabProbe.h"

#include "vnc/FrameLabel.h"
#include "vnc/HostKey.h"
#include "vnc/KeySymMapping.h"
#include "vnc/VncFullScreenWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

using Input = RfbTestServer::InputEvent;
using namespace vnc;

// One key event as the test server recorded it. The equality operator lets whole lists be compared
// with QCOMPARE, so a test checks the keys, their directions and their order in one step.
struct Key {
    quint32 keySym;
    bool down;
    bool operator==(const Key &other) const { return keySym == other.keySym && down == other.down; }
};
// Needed so that QList<Key> can be a column type in the test data tables. The macro has to stand
// at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(QList<Key>)

// For the failure messages: keysym in hex, v down, ^ up.
char *toString(const Key &key)
{
    // QCOMPARE picks this function up by argument lookup on Key and frees the returned string with
    // delete[], which is why it must come from qstrdup. A press of 'q' (0x71) prints as "71v", its
    // release as "71^".
    return qstrdup(QStringLiteral("%1%2")
                       .arg(key.keySym, 0, 16)
                       .arg(key.down ? QStringLiteral("v") : QStringLiteral("^"))
                       .toLatin1()
                       .constData());
}

namespace {

template<typename T> QList<T> repeated(int count, const T &value)
{
    QList<T> list;
    for (int i = 0; i < count; ++i)
        list.append(value);
    return list;
}

// Each key goes down and up before the next one starts: clicks({'a', 'b'}) is a down, a up, b
// down, b up. Combinations, where one key stays down around another, have to be built around this
// list.
QList<Key> clicks(std::initializer_list<quint32> keySyms)
{
    QList<Key> keys;
    for (quint32 keySym : keySyms)
        keys << Key{keySym, true} << Key{keySym, false};
    return keys;
}

// Qt's key event as X11 delivers the right Ctrl key: its keysym in the native virtual key.
void sendHostKey(QWidget *target, QEvent::Type type)
{
    // Qt::Key_Control stands for both Ctrl keys, so the native virtual key is what marks this as
    // the right one. The event goes straight to the widget, without the shortcut step that
    // QTest::keyClick runs first.
    QKeyEvent event(type, Qt::Key_Control,
                    type == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier, 105,
                    HostKey::kKeySymControlR, 0);
    QApplication::sendEvent(target, &event);
}

// Sends exactly one press or release, with text and modifiers chosen by the caller. Tests can
// therefore leave a key held, or give a release a different text than its press. No native key
// codes are set, so a Ctrl sent this way does not carry the host key's keysym.
void sendKey(QWidget *target, QEvent::Type type, Qt::Key key, const QString &text,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(type, key, modifiers, text);
    QApplication::sendEvent(target, &event);
}

// A main window with shortcuts of its own, a line edit to move the focus to, and a VNC tab of
// an in-process server.
class Session
{
public:
    // The constructor cannot report a test failure itself, so it stores the results in started and
    // windowActive. connect() checks both before it does anything.
    explicit Session(domain::SessionProfile profile = domain::SessionProfile(),
                     QSize desktop = QSize(320, 200))
        : server(desktop.width(), desktop.height())
    {
        // The server has to be started first, because the profile needs its port. The profile is a
        // copy, so the caller's own is left unchanged.
        started = server.start();
        profile = onLoopbackVncServer(profile, server.port());

        auto *central = new QWidget(&window);
        auto *layout = new QVBoxLayout(central);
        elsewhere = new QLineEdit(central);
        tab = new VncSessionWidget(profile, central);
        layout->addWidget(elsewhere);
        layout->addWidget(tab);
        window.setCentralWidget(central);
        // These overlap with the combinations sent in shortcutsGoToTheRemote, so a key that leaks
        // to the local window leaves its name in triggered. The lambda copies only the pointer,
        // which stays valid because it points to a string literal.
        for (const char *shortcut : {"Ctrl+Q", "Ctrl+W", "F2", "Alt+F4", "Ctrl+Alt+S", "Meta"}) {
            auto *action = new QAction(QString::fromLatin1(shortcut), &window);
            action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
            QObject::connect(action, &QAction::triggered, &window,
                             [this, shortcut] { triggered << QString::fromLatin1(shortcut); });
            // An action's shortcut works only once the action belongs to a widget; creating it
            // with the window as parent is not enough.
            window.addAction(action);
        }
        window.resize(1000, 800);
        window.show();
        window.activateWindow();
        // hasFocus() is true only inside the active window, so the focus checks in the tests mean
        // nothing before this point.
        windowActive = QTest::qWaitForWindowActive(&window);
    }

    // Returns false when the setup failed or the Connect button is disabled. Otherwise it waits
    // for the log line and then for the first picture, up to five seconds each, so a test that
    // goes on has a display with real content.
    bool connect()
    {
        if (!started || !windowActive || !button("connectButton")->isEnabled())
            return false;
        button("connectButton")->click();
        return waitForLog(QStringLiteral("VNC connection established")) &&
               QTest::qWaitFor([this] { return !picture().isNull(); }, 5000);
    }

    // The name must match the object name set in the tab. An unknown name gives a null pointer.
    QAbstractButton *button(const char *name) const
    {
        return tab->findChild<QAbstractButton *>(QLatin1String(name));
    }
    // Finds the label in full screen too: the full screen window is itself a child of the tab, and
    // findChild searches through all levels.
    FrameLabel *display() const
    {
        return tab->findChild<FrameLabel *>(QStringLiteral("displayLabel"));
    }
    // The picture as shown, at the size shown.
    QImage picture() const { return display()->picture(); }
    QStringList log() const
    {
        return tab->findChild<QPlainTextEdit *>(QStringLiteral("logView"))
            ->toPlainText()
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Matches a whole log line, not a part of one, and looks at the entire log. A line left from
    // an earlier connection therefore satisfies it at once; the reconnect test counts lines for
    // that reason.
    bool waitForLog(const QString &line, int timeoutMs = 5000) const
    {
        return QTest::qWaitFor([&] { return log().contains(line); }, timeoutMs);
    }
    // Key events since the server started, with pointer events left out. Nothing here clears the
    // record, so every later comparison in a test has to include the keys sent earlier.
    QList<Key> keys() const
    {
        QList<Key> keys;
        for (const Input &event : server.inputEvents())
            if (event.type == Input::Key)
                keys.append({event.keySym, event.down});
        return keys;
    }
    // Waits until the server has at least count key events, then a little more for strays.
    QList<Key> waitForKeys(int count) const
    {
        // On a timeout the keys that did arrive are returned, so the caller's QCOMPARE shows what
        // is missing. Asking for more keys than will come costs the full five seconds.
        if (QTest::qWaitFor([&] { return keys().size() >= count; }, 5000))
            QTest::qWait(50);
        return keys();
    }
    // The button state of each pointer event in order of arrival. A button press and release shows
    // as its bit followed by 0.
    QList<int> buttonMasks() const
    {
        QList<int> masks;
        for (const Input &event : server.inputEvents())
            if (event.type == Input::Pointer)
                masks.append(event.buttonMask);
        return masks;
    }
    VncFullScreenWindow *fullScreen() const { return tab->findChild<VncFullScreenWindow *>(); }

    // Members are destroyed in reverse order, so the window and the tab inside it go first, while
    // the server they talk to still exists.
    RfbTestServer server;
    bool started = false;
    bool windowActive = false;
    QMainWindow window;
    QLineEdit *elsewhere = nullptr;
    VncSessionWidget *tab = nullptr;
    // Names of the local shortcuts that fired, in order and with repeats, so comparing with a
    // one-item list also proves that a shortcut fired just once.
    QStringList triggered;
};

} // namespace

class TestVncSessionInput : public QObject
{
    Q_OBJECT

public slots:
    // Called by name through QDesktopServices, so it must remain a slot taking a QUrl. Qt Test
    // runs private slots as tests; being public keeps this one from being run as a test.
    void recordUrl(const QUrl &url) { openedUrls << url; }

private slots:
    // Qt Test pairs the functions by name: the one ending in _data fills the table, then the test
    // runs once per row, each time with a new Session of its own.
    void shortcutsGoToTheRemote_data();
    void shortcutsGoToTheRemote();
    void shortcutsWorkWhenKeysAreNotForwarded_data();
    void shortcutsWorkWhenKeysAreNotForwarded();
    void hostKeyGivesTheKeyboardBack();
    void hostKeyWithAnotherKeyIsACombination();
    void heldKeysAreReleased_data();
    void heldKeysAreReleased();
    void releaseMatchesThePress();
    void autoRepeatKeepsTheKeyDown();
    void composedText_data();
    void composedText();
    void wheel_data();
    void wheel();
    void clipboardBothWays();
    void clipboardTurnedOff();
    void clipboardTooLongFromServer();
    void displayTakesTheFocusAndTheToolbarNever();
    void fullScreenShowsTheRemoteScreenAlone();
    void fullScreenEndsWithTheSession();
    void reconnectAfterTheServerEndedTheSession_data();
    void reconnectAfterTheServerEndedTheSession();
    void externalViewerRefusesBadHosts_data();
    void externalViewerRefusesBadHosts();

private:
    QList<QUrl> openedUrls;
};

void TestVncSessionInput::shortcutsGoToTheRemote_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<Key>>("expected");

    // Wraps a list in the press and release of a modifier, and can be nested. For Ctrl+Alt+S the
    // result is Ctrl down, Alt down, s down, s up, Alt up, Ctrl up.
    const auto held = [](quint32 modifier, QList<Key> inner) {
        return QList<Key>{{modifier, true}} + inner + QList<Key>{{modifier, false}};
    };
    // The remote must get the plain letter 'q' while Ctrl is down, neither the control character
    // that Ctrl+Q produces as text nor the upper-case value of Qt::Key_Q.
    QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier)
                            << held(kKeySymControlL, clicks({'q'}));
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier)
                            << held(kKeySymControlL, clicks({'w'}));
    // Function keys have consecutive keysyms, so F2 is F1 + 1 and F12 is F1 + 11.
    QTest::newRow("F2") << int(Qt::Key_F2) << int(Qt::NoModifier) << clicks({kKeySymF1 + 1});
    QTest::newRow("Alt+F4") << int(Qt::Key_F4) << int(Qt::AltModifier)
                            << held(kKeySymAltL, clicks({kKeySymF1 + 3}));
    QTest::newRow("Ctrl+Alt+S") << int(Qt::Key_S) << int(Qt::ControlModifier | Qt::AltModifier)
                                << held(kKeySymControlL, held(kKeySymAltL, clicks({'s'})));
    QTest::newRow("Super") << int(Qt::Key_Meta) << int(Qt::NoModifier) << clicks({kKeySymSuperL});
    QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier) << clicks({kKeySymMenu});
    QTest::newRow("F12") << int(Qt::Key_F12) << int(Qt::NoModifier) << clicks({kKeySymF1 + 11});
}

void TestVncSessionInput::shortcutsGoToTheRemote()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QList<Key>, expected);

    Session session;
    QVERIFY(session.connect());
    QVERIFY(session.display()->hasFocus());
    // Through the platform's path: shortcut override first, then the key.
    QTest::keyClick(session.display(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(session.waitForKeys(expected.size()), expected);
    // Checked only after the keys have reached the server, when a local shortcut would already
    // have fired.
    QCOMPARE(session.triggered, QStringList());
    QVERIFY(session.window.isVisible());
}

void TestVncSessionInput::shortcutsWorkWhenKeysAreNotForwarded_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("not connected") << "idle";
    QTest::newRow("view only") << "view only";
    QTest::newRow("keyboard given back") << "host key";
}

// The counterpart of shortcutsGoToTheRemote: whenever the display does not forward keys, Ctrl+W
// has to work in the local window again, even if the display still has the focus.
void TestVncSessionInput::shortcutsWorkWhenKeysAreNotForwarded()
{
    QFETCH(QString, state);
    Session session;
    if (state != QLatin1String("idle"))
        QVERIFY(session.connect());
    if (state == QLatin1String("view only"))
        session.button("viewOnlyButton")->click();
    if (state == QLatin1String("host key")) {
        sendHostKey(session.display(), QEvent::KeyPress);
        sendHostKey(session.display(), QEvent::KeyRelease);
        QVERIFY(!session.display()->hasFocus());
    } else {
        session.display()->setFocus();
    }
    // Giving the keyboard back may leave no widget with the focus. The key then goes to the
    // window, where the shortcut is still found.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &session.window;
    QTest::keyClick(target, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(session.triggered, QStringList{QStringLiteral("Ctrl+W")});
}

void TestVncSessionInput::hostKeyGivesTheKeyboardBack()
{
    Session session;
    // The spy has to exist before connecting, since the hint about the host key is sent while the
    // display takes the focus during connect().
    QSignalSpy messages(session.tab, &VncSessionWidget::statusMessage);
    QVERIFY(session.connect());
    // Taking the keyboard tells how to give it back, and so does the tool tip.
    QVERIFY(session.display()->hasFocus());
    QVERIFY(!messages.isEmpty());
    QVERIFY2(messages.last().first().toString().contains(HostKey::name()),
             qPrintable(messages.last().first().toString()));
    QVERIFY(session.display()->toolTip().contains(HostKey::name()));

    // Press and release with nothing in between is what gives the keyboard back; the release
    // completes it. hostKeyWithAnotherKeyIsACombination covers the other case.
    sendHostKey(session.display(), QEvent::KeyPress);
    sendHostKey(session.display(), QEvent::KeyRelease);
    QVERIFY(!session.display()->hasFocus());
    QVERIFY(messages.last().first().toString().contains(QStringLiteral("keyboard again")));
    // The remote saw a lone Ctrl tap, which does nothing there.
    QCOMPARE(session.waitForKeys(2), clicks({kKeySymControlL}));

    // A click takes the keyboard again.
    QTest::mouseClick(session.display(), Qt::LeftButton);
    QVERIFY(session.display()->hasFocus());
}

// A host key used as a modifier must act as an ordinary Ctrl. The C in between cancels the giving
// back, so the display still has the focus after the release. The remote sees the left Ctrl
// keysym, although the right key was pressed.
void TestVncSessionInput::hostKeyWithAnotherKeyIsACombination()
{
    Session session;
    QVERIFY(session.connect());
    sendHostKey(session.display(), QEvent::KeyPress);
    // Ctrl+C carries the control character 0x03 as its text, yet the expected list has 'c': the
    // keysym must not be taken from such text.
    sendKey(session.display(), QEvent::KeyPress, Qt::Key_C, QStringLiteral("\x03"),
            Qt::ControlModifier);
    sendKey(session.display(), QEvent::KeyRelease, Qt::Key_C, QStringLiteral("\x03"),
            Qt::ControlModifier);
    sendHostKey(session.display(), QEvent::KeyRelease);
    QVERIFY(session.display()->hasFocus());
    QCOMPARE(
        session.waitForKeys(4),
        (QList<Key>{{kKeySymControlL, true}, {'c', true}, {'c', false}, {kKeySymControlL, false}}));
}

void TestVncSessionInput::heldKeysAreReleased_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("focus to another widget") << "focus";
    QTest::newRow("View Only switched on") << "view only";
    QTest::newRow("Disconnect") << "disconnect";
    QTest::newRow("host key") << "host key";
}

// Whatever ends the forwarding must first send a release for each key still down, or the remote
// would go on treating Shift and A as held. The expected lists also fix the order: keys come up in
// the order they went down.
void TestVncSessionInput::heldKeysAreReleased()
{
    QFETCH(QString, how);
    Session session;
    QVERIFY(session.connect());
    sendKey(session.display(), QEvent::KeyPress, Qt::Key_Shift, QString(), Qt::ShiftModifier);
    sendKey(session.display(), QEvent::KeyPress, Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier);
    // Waiting here makes sure both presses are at the server before the forwarding ends, so the
    // releases that follow come from that step alone.
    QCOMPARE(session.waitForKeys(2), (QList<Key>{{kKeySymShiftL, true}, {'A', true}}));

    if (how == QLatin1String("focus"))
        session.elsewhere->setFocus();
    else if (how == QLatin1String("view only"))
        session.button("viewOnlyButton")->click();
    else if (how == QLatin1String("disconnect"))
        session.button("disconnectButton")->click();
    // Handled apart from the other cases because the host key adds two events of its own, making
    // six in total instead of four.
    if (how == QLatin1String("host key")) {
        sendHostKey(session.display(), QEvent::KeyPress);
        sendHostKey(session.display(), QEvent::KeyRelease);
        // The host key itself goes down and up in between; Shift and A come up with the focus.
        QCOMPARE(session.waitForKeys(6), (QList<Key>{{kKeySymShiftL, true},
                                                     {'A', true},
                                                     {kKeySymControlL, true},
                                                     {kKeySymControlL, false},
                                                     {kKeySymShiftL, false},
                                                     {'A', false}}));
        return;
    }
    QCOMPARE(
        session.waitForKeys(4),
        (QList<Key>{{kKeySymShiftL, true}, {'A', true}, {kKeySymShiftL, false}, {'A', false}}));
    // Their own releases later send nothing more.
    sendKey(session.display(), QEvent::KeyRelease, Qt::Key_A, QStringLiteral("A"));
    sendKey(session.display(), QEvent::KeyRelease, Qt::Key_Shift, QString());
    // Asks for a fifth event that must not come, so this waits out the full five seconds before it
    // finds the count still at four.
    QCOMPARE(session.waitForKeys(5).size(), 4);
}

// The release has to use the keysym sent with the press, not one worked out again from the new
// text. Sending 'A' up would leave 'a' held on the remote.
void TestVncSessionInput::releaseMatchesThePress()
{
    // "a" goes down, then Shift: the platform reports the release as "A".
    Session session;
    QVERIFY(session.connect());
    sendKey(session.display(), QEvent::KeyPress, Qt::Key_A, QStringLiteral("a"));
    sendKey(session.display(), QEvent::KeyPress, Qt::Key_Shift, QString(), Qt::ShiftModifier);
    sendKey(session.display(), QEvent::KeyRelease, Qt::Key_A, QStringLiteral("A"),
            Qt::ShiftModifier);
    sendKey(session.display(), QEvent::KeyRelease, Qt::Key_Shift, QString());
    QCOMPARE(
        session.waitForKeys(4),
        (QList<Key>{{'a', true}, {kKeySymShiftL, true}, {'a', false}, {kKeySymShiftL, false}}));
}

// Four events go in and three come out: the release marked as auto-repeat is dropped, while the
// repeated press is passed on. The remote sees a down, a down, a up, so the key counts as held
// until the real release.
void TestVncSessionInput::autoRepeatKeepsTheKeyDown()
{
    // The platform repeats a held key as release and press, both marked auto-repeat.
    Session session;
    QVERIFY(session.connect());
    const auto send = [&](QEvent::Type type, bool autoRepeat) {
        QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), autoRepeat);
        QApplication::sendEvent(session.display(), &event);
    };
    send(QEvent::KeyPress, false);
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
    send(QEvent::KeyRelease, false);
    QCOMPARE(session.waitForKeys(3), (QList<Key>{{'a', true}, {'a', true}, {'a', false}}));
}

void TestVncSessionInput::composedText_data()
{
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QList<Key>>("expected");
    // Characters in the Latin-1 range use their own code as keysym, so U+00E2 becomes 0xE2. Others
    // get 0x01000000 added to the code point, so U+20AC becomes 0x010020AC.
    QTest::newRow("dead circumflex then a") << "" << QStringLiteral("\u00e2") << clicks({0xE2});
    QTest::newRow("compose e =") << "" << QStringLiteral("\u20ac") << clicks({0x010020AC});
    // One commit can hold more than one character. Each becomes a click of its own, in text order:
    // 0xE9 down and up, then 0x01000436 down and up.
    QTest::newRow("several characters")
        << "" << QStringLiteral("\u00e9\u0436") << clicks({0xE9, 0x01000436});
    // In a QString this character takes two UTF-16 units. They must be joined into the code point
    // 0x1F600 first, giving one key, 0x0101F600, instead of two wrong ones.
    QTest::newRow("outside the BMP")
        << "" << QString::fromUcs4(U"\U0001F600") << clicks({0x0101F600});
    // Text still being composed is only a preview, so nothing may reach the remote until it is
    // committed.
    QTest::newRow("composing, nothing committed yet") << "^"
                                                      << "" << QList<Key>();
}

void TestVncSessionInput::composedText()
{
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(QList<Key>, expected);
    Session session;
    QVERIFY(session.connect());
    // Qt delivers input method events only to widgets with this attribute. The test sends its
    // event directly and would pass without it, so the attribute is checked separately.
    QVERIFY(session.display()->testAttribute(Qt::WA_InputMethodEnabled));

    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QApplication::sendEvent(session.display(), &event);
    // A key after it shows that everything before has arrived.
    QTest::keyClick(session.display(), Qt::Key_X);
    // The two extra events are the press and release of x. In the row with nothing committed they
    // must be the only ones.
    QCOMPARE(session.waitForKeys(expected.size() + 2), expected + clicks({'x'}));
}

// A delta of 120 is one notch. Each notch becomes a press and a release of a wheel button: mask 8
// for up, 16 for down, 32 for left, 64 for right, each followed by 0. A delta of -240 is two
// notches and so gives 16, 0, 16, 0.
void TestVncSessionInput::wheel_data()
{
    QTest::addColumn<QList<QPoint>>("deltas");
    QTest::addColumn<bool>("viewOnly");
    QTest::addColumn<QList<int>>("masks");
    QTest::newRow("up") << QList<QPoint>{{0, 120}} << false << QList<int>{8, 0};
    QTest::newRow("down, two notches")
        << QList<QPoint>{{0, -240}} << false << QList<int>{16, 0, 16, 0};
    QTest::newRow("left") << QList<QPoint>{{120, 0}} << false << QList<int>{32, 0};
    QTest::newRow("right") << QList<QPoint>{{-120, 0}} << false << QList<int>{64, 0};
    // Small steps have to add up across events. Ten steps of 30 make 300, which is two full
    // notches of 120; the remaining 60 sends nothing.
    QTest::newRow("touchpad") << repeated(10, QPoint(0, 30)) << false << QList<int>{8, 0, 8, 0};
    QTest::newRow("view only") << QList<QPoint>{{0, 120}} << true << QList<int>{};
}

void TestVncSessionInput::wheel()
{
    QFETCH(QList<QPoint>, deltas);
    QFETCH(bool, viewOnly);
    QFETCH(QList<int>, masks);
    Session session;
    QVERIFY(session.connect());
    if (viewOnly)
        session.button("viewOnlyButton")->click();
    QLabel *display = session.display();
    const QPoint at = display->rect().center();
    for (const QPoint &delta : deltas) {
        // Only the angle delta is filled in; the pixel delta stays empty, so the result depends on
        // the angle alone.
        QWheelEvent event(QPointF(at), QPointF(display->mapToGlobal(at)), QPoint(), delta,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(display, &event);
    }
    // View Only would hold back the x key as well, and the wait below would run into its timeout,
    // so it is switched off again first.
    if (viewOnly)
        session.button("viewOnlyButton")->click();
    // A key after the wheel: once it has arrived, so has the wheel.
    QTest::keyClick(display, Qt::Key_X);
    // The returned list is not needed; the call only holds the test until the x has arrived.
    session.waitForKeys(2);
    QCOMPARE(session.buttonMasks(), masks);
}

void TestVncSessionInput::clipboardBothWays()
{
    QClipboard *clipboard = QApplication::clipboard();
    // Set before the session exists, so that connecting itself has a text to send.
    clipboard->setText(QStringLiteral("before connecting"));
    Session session;
    QVERIFY(session.connect());
    const auto received = [&] {
        return session.server.receivedCutTexts();
    };
    // Once at connect.
    QVERIFY(QTest::qWaitFor([&] { return received().size() == 1; }, 5000));
    QCOMPARE(received().front(), QByteArray("before connecting"));

    // Every change while connected; Latin-1 on the wire.
    clipboard->setText(QStringLiteral("caf\u00e9 \u20ac\r\nnext"));
    QVERIFY(QTest::qWaitFor([&] { return received().size() == 2; }, 5000));
    // Three conversions show here: é becomes the single byte 0xE9, the euro sign, which Latin-1
    // lacks, becomes a question mark, and the CR LF line end becomes a plain LF.
    QCOMPARE(received().back(), QByteArray("caf\xe9 ?\nnext"));

    // From the server to the local clipboard, and not sent back.
    QVERIFY(session.server.sendCutText(QByteArray("r\xe9mote text")));
    QVERIFY(QTest::qWaitFor([&] { return clipboard->text() == QStringLiteral("r\u00e9mote text"); },
                            5000));
    // A text sent back would have left before this key on the same connection, so once the key has
    // arrived the count of two is final.
    QTest::keyClick(session.display(), Qt::Key_X);
    session.waitForKeys(2);
    QCOMPARE(received().size(), std::size_t(2));

    // Disconnected: local changes stay local.
    session.button("disconnectButton")->click();
    clipboard->setText(QStringLiteral("after"));
    // With the connection gone no key can show that everything has arrived, so a short fixed wait
    // takes its place.
    QTest::qWait(100);
    QCOMPARE(received().size(), std::size_t(2));
}

void TestVncSessionInput::clipboardTurnedOff()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("local before"));
    domain::SessionProfile profile;
    // Has to be set before the Session is built, since the tab gets its profile in the
    // constructor.
    profile.vnc.disableClipboard = true;
    Session session(profile);
    QVERIFY(session.connect());
    clipboard->setText(QStringLiteral("local during"));
    QVERIFY(session.server.sendCutText(QByteArray("from the server")));
    // The key goes after the cut texts on the same connection, both ways.
    QTest::keyClick(session.display(), Qt::Key_X);
    session.waitForKeys(2);
    // Leaves a little more time for the server's text to turn up in the local clipboard, if it
    // were taken over after all.
    QTest::qWait(200);
    QVERIFY(session.server.receivedCutTexts().empty());
    QCOMPARE(clipboard->text(), QStringLiteral("local during"));
}

void TestVncSessionInput::clipboardTooLongFromServer()
{
    // libvncclient itself refuses more than 1 MiB and ends the session; the local clipboard
    // keeps what it had.
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("kept"));
    Session session;
    QVERIFY(session.connect());
    // 1,048,577 bytes, exactly one more than 1 MiB, so this is the shortest text that goes over
    // the limit.
    QVERIFY(session.server.sendCutText(QByteArray((1 << 20) + 1, 'x')));
    QVERIFY(QTest::qWaitFor(
        [&] { return session.display()->text().startsWith(QStringLiteral("Disconnected")); },
        5000));
    QCOMPARE(clipboard->text(), QStringLiteral("kept"));
    QVERIFY(session.button("reconnectButton")->isEnabled());
}

void TestVncSessionInput::displayTakesTheFocusAndTheToolbarNever()
{
    Session session;
    // Puts the focus somewhere else first; otherwise the check after connecting could pass without
    // the display having taken it.
    session.elsewhere->setFocus();
    QVERIFY(session.connect());
    // Connected: the display has the keyboard without a click.
    QVERIFY(session.display()->hasFocus());
    const QList<QAbstractButton *> buttons = session.tab->findChildren<QAbstractButton *>();
    // Guards the loop below, which would pass without checking anything if the search found no
    // buttons.
    QVERIFY(buttons.size() >= 12);
    for (QAbstractButton *button : buttons)
        QVERIFY2(button->focusPolicy() == Qt::NoFocus, qPrintable(button->objectName()));

    // A click on a button leaves the keyboard with the display; Space goes to the remote.
    QTest::mouseClick(session.button("fitButton"), Qt::LeftButton);
    QVERIFY(session.display()->hasFocus());
    QTest::keyClick(session.display(), Qt::Key_Space, Qt::NoModifier);
    QCOMPARE(session.waitForKeys(2), clicks({' '}));
    // Space presses a button that has the focus. Disconnect still being enabled shows that the
    // session goes on.
    QVERIFY(session.button("disconnectButton")->isEnabled());
}

void TestVncSessionInput::fullScreenShowsTheRemoteScreenAlone()
{
    Session session(domain::SessionProfile(), QSize(400, 300));
    QVERIFY(session.connect());
    // Taken before full screen starts, to compare with after leaving it.
    const QRect windowGeometry = session.window.geometry();
    const Qt::WindowStates windowState = session.window.windowState();

    QVERIFY(session.button("fullscreenButton")->isEnabled());
    session.button("fullscreenButton")->click();
    VncFullScreenWindow *full = session.fullScreen();
    QVERIFY(full);
    QVERIFY(full->isVisible());
    QVERIFY(full->isFullScreen());
    // The window system may apply the full screen size some time after the window is shown, so the
    // geometry is waited for.
    QVERIFY(QTest::qWaitFor([&] { return full->geometry() == full->screen()->geometry(); }, 5000));
    // Only the remote screen: the display is in it, the toolbar and log are not.
    QVERIFY(full->isAncestorOf(session.display()));
    QVERIFY(!full->isAncestorOf(session.button("disconnectButton")));
    QVERIFY(!full->isAncestorOf(session.tab->findChild<QPlainTextEdit *>()));
    // Fitted to the whole screen (inside the label's border).
    const QLabel *display = session.display();
    // The space taken by the label's frame, which the picture cannot use. The same value serves
    // again after the return to the tab.
    const QSize margins = display->size() - display->contentsRect().size();
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The picture grows until one side fits and keeps its 4:3 shape: a free area of 800 x
            // 800 would give 800 x 600.
            return session.picture().size() ==
                   QSize(400, 300).scaled(full->size() - margins, Qt::KeepAspectRatio);
        },
        5000));
    // The way out shows for a moment at the start, and keys still go to the remote.
    QVERIFY(full->isBarShown());
    QVERIFY(full->findChild<QAbstractButton *>(QStringLiteral("leaveFullScreenButton")));
    // The new window becomes active only after some events have been handled, so the focus cannot
    // be checked at once.
    QVERIFY(QTest::qWaitFor([&] { return display->hasFocus(); }, 5000));
    QTest::keyClick(session.display(), Qt::Key_Q, Qt::ControlModifier);
    const QList<Key> ctrlQ =
        QList<Key>{{kKeySymControlL, true}} + clicks({'q'}) + QList<Key>{{kKeySymControlL, false}};
    QCOMPARE(session.waitForKeys(4), ctrlQ);
    QVERIFY(session.triggered.isEmpty());
    // The main window itself never changed.
    QCOMPARE(session.window.windowState(), windowState);

    // The host key leaves full screen and gives the keyboard back.
    sendHostKey(session.display(), QEvent::KeyPress);
    sendHostKey(session.display(), QEvent::KeyRelease);
    QVERIFY(!full->isVisible());
    // The display is moved between two windows rather than copied, so its top-level window tells
    // where it is now.
    QCOMPARE(session.display()->window(), &session.window);
    QVERIFY(!session.display()->hasFocus());
    QCOMPARE(session.window.geometry(), windowGeometry);
    QCOMPARE(session.window.windowState(), windowState);
    // Back in its place between the target line and the log, fitted to the tab again.
    QVERIFY(session.tab->isAncestorOf(session.display()));
    const auto *layout = session.tab->layout();
    // The scroll area must be put back directly before the log. Adding it at the end of the layout
    // would show it below the log instead.
    QCOMPARE(layout->indexOf(session.tab->findChild<QScrollArea *>()),
             layout->indexOf(session.tab->findChild<QPlainTextEdit *>()) - 1);
    const auto *scroll = session.tab->findChild<QScrollArea *>();
    // The layout settles through later events, so the picture reaches its size in the tab only
    // after a while.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return session.picture().size() ==
                   QSize(400, 300).scaled(scroll->viewport()->size() - margins,
                                          Qt::KeepAspectRatio);
        },
        5000));

    // The bar's button leaves too, and the display keeps the keyboard then.
    session.button("fullscreenButton")->click();
    // The pointer from the first time is used again, so the window must only be hidden on leaving,
    // not deleted, and must be shown again on the next entry.
    QVERIFY(full->isVisible());
    full->findChild<QAbstractButton *>(QStringLiteral("leaveFullScreenButton"))->click();
    QVERIFY(!full->isVisible());
    QVERIFY(session.tab->isAncestorOf(session.display()));
    QVERIFY(QTest::qWaitFor([&] { return session.display()->hasFocus(); }, 5000));

    // Closed from outside (window manager): the regular way back.
    session.button("fullscreenButton")->click();
    QVERIFY(full->isVisible());
    // Closing must take the same way back as the button: if the display stayed inside the hidden
    // window, the tab would be left without it.
    full->close();
    QVERIFY(!full->isVisible());
    QVERIFY(session.tab->isAncestorOf(session.display()));
}

// A session that ends by itself must not leave the user in a full screen window with nothing in
// it. By the time the message is shown, the display has to be back in the tab, so both checks
// follow without another wait.
void TestVncSessionInput::fullScreenEndsWithTheSession()
{
    Session session;
    QVERIFY(session.connect());
    session.button("fullscreenButton")->click();
    QVERIFY(session.fullScreen()->isVisible());
    QVERIFY(session.server.disconnectClients());
    QVERIFY(QTest::qWaitFor(
        [&] {
            return session.display()->text() ==
                   QStringLiteral("Disconnected: The server closed the connection.");
        },
        5000));
    QVERIFY(!session.fullScreen()->isVisible());
    QVERIFY(session.tab->isAncestorOf(session.display()));
}

void TestVncSessionInput::reconnectAfterTheServerEndedTheSession_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::newRow("Reconnect") << "reconnectButton";
    QTest::newRow("Connect") << "connectButton";
}

// Both buttons must start a second session in the same tab, with the first one having ended from
// the server's side and not through Disconnect.
void TestVncSessionInput::reconnectAfterTheServerEndedTheSession()
{
    QFETCH(QString, buttonName);
    Session session;
    QVERIFY(session.connect());
    QVERIFY(session.server.disconnectClients());
    QVERIFY(QTest::qWaitFor(
        [&] {
            return session.display()->text() ==
                   QStringLiteral("Disconnected: The server closed the connection.");
        },
        5000));
    // At once, whether or not the ended session's thread has been released yet.
    QAbstractButton *button = session.button(qPrintable(buttonName));
    QVERIFY(button->isEnabled());
    button->click();
    // The log keeps the line of the first session, so only a second occurrence proves the new
    // connection.
    QVERIFY(QTest::qWaitFor(
        [&] { return session.log().count(QStringLiteral("VNC connection established")) == 2; },
        10000));
    QVERIFY(QTest::qWaitFor([&] { return !session.picture().isNull(); }, 5000));
    QVERIFY(session.button("disconnectButton")->isEnabled());
    QVERIFY(session.display()->hasFocus());
}

// An empty url column means the host must be refused.
void TestVncSessionInput::externalViewerRefusesBadHosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url");
    QTest::newRow("name") << "desk.example"
                          << "vnc://desk.example:5901";
    // Without brackets the colons of the address could not be told from the one before the port.
    QTest::newRow("IPv6 is bracketed") << "::1"
                                       << "vnc://[::1]:5901";
    // In a URL the part before @ is a user name, so this text would not name the host it seems to
    // name as a whole. The next row would likewise bring in a path, a query and a fragment.
    QTest::newRow("user part") << "a@evil.example"
                               << "";
    QTest::newRow("path, query and fragment") << "evil.example/path?x=1#frag"
                                              << "";
    QTest::newRow("blank") << "a b"
                           << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestVncSessionInput::externalViewerRefusesBadHosts()
{
    QFETCH(QString, host);
    QFETCH(QString, url);
    domain::SessionProfile profile = loopbackVncProfile(5901);
    profile.host = host;
    VncTabProbe probe(profile);
    // The list belongs to the test object and is shared by all rows, so URLs from an earlier row
    // have to be removed.
    openedUrls.clear();
    // Takes over vnc URLs for this process, so that no real viewer is started and the URL can be
    // examined.
    QDesktopServices::setUrlHandler(QStringLiteral("vnc"), this, "recordUrl");
    probe.tab()->openExternalViewer();
    // Removed before the checks, because a failing check returns from the function at once and
    // would leave the handler in place.
    QDesktopServices::unsetUrlHandler(QStringLiteral("vnc"));
    if (url.isEmpty()) {
        QVERIFY(openedUrls.isEmpty());
        // Comparing the whole log shows that the refusal, with the host quoted as entered, is the
        // only line written.
        QCOMPARE(probe.logLines(),
                 QStringList{QStringLiteral(
                                 "Not opening an external viewer: \"%1\" is not a valid host name.")
                                 .arg(host)});
    } else {
        QCOMPARE(openedUrls, QList<QUrl>{QUrl(url)});
    }
}

// Creates the application object and runs the tests. The class is declared in this source file, so
// the moc output has to be included at the end.
QTEST_MAIN(TestVncSessionInput)
#include "tst_vncsessioninput.moc"
