/*
 * Pins how a session profile is turned into JSON and read back, and which file path its session
 * log gets. Reading cases feed small JSON texts to profileFromJson and compare the members;
 * writing cases look at the keys profileToJson puts out; the round trips do both and compare the
 * second document with the first. The two profile builders divide the work: one fills the
 * connection and VNC members, the other the SSH, terminal and log options that are written only
 * when set. The log path cases also change XDG_STATE_HOME for the process while they run.
 */
#include "domain/SessionProfileJson.h"

#include "domain/SessionProfileLog.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace domain;

// Lets a SessionKind travel in a QVariant, which the typed test column and QFETCH in the kind test
// rely on. The macro specialises a Qt template, so it has to stand outside any namespace and
// before the first use.
Q_DECLARE_METATYPE(domain::SessionKind)

namespace {

// Malformed text, or a document whose top level is not an object, yields an empty object without
// any error. A typo in a literal therefore shows up as default values further on, not as a parse
// failure here.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Gives the keys a fixed order, so that comparing with a literal list compares sets. The sort is
// case-sensitive and the expected lists must follow it: "useRemoteCursor" comes before "username",
// because capitals sort before small letters.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// A profile with a non-default value in every member.
SessionProfile fullProfile()
{
    // The password, the notes, allowPlainWithoutTls and the SSH, terminal and log options are left
    // alone here. The tests that expect those keys to be missing from the written document depend
    // on that.
    SessionProfile p;
    p.id = QStringLiteral("session-42");
    // The blanks around the name are deliberate: roundTrip uses them to show that the name is not
    // trimmed.
    p.name = QStringLiteral("  Build box ");
    p.folderPath = QStringLiteral("User sessions/Lab/Linux");
    p.kind = SessionKind::Vnc;
    p.host = QStringLiteral("build.example");
    p.port = 5901;
    p.favorite = true;
    p.auth.username = QStringLiteral("alice");
    p.auth.privateKeyPath = QStringLiteral("/home/alice/.ssh/id_ed25519");
    // Filled by position, so the values depend on the member order of the tunnel struct: enabled,
    // host, port, user name, then an optional left empty. Reordering the struct could still
    // compile and put values in the wrong members.
    p.tunnel = {true, QStringLiteral("jump.example"), 2222, QStringLiteral("bob"), std::nullopt};
    VncSettings &v = p.vnc;
    v.username = QStringLiteral("carol");
    v.viewOnly = true;
    v.shareDesktop = false;
    v.enableJpeg = false;
    v.useRemoteCursor = true;
    v.qualityPreset = 9;
    v.useQualityPreset = false;
    v.requestedDepth = 16;
    v.qualityLevel = 3;
    v.compressLevel = 7;
    v.encodings = QStringLiteral("zrle raw");
    v.repeater = QStringLiteral("repeater.example:5500");
    v.connectTimeoutSeconds = 4;
    v.disableEncryption = true;
    v.disableClipboard = true;
    v.dynamicResolution = true;
    v.aspectRatioLock = 1.777;
    // Off is the one value for which the writer puts this key out, so the full key list in
    // writerKeySet contains it.
    v.reconnectAutomatically = false;
    return p;
}

} // namespace

// QTest runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself: it fills the table for the slot of the same name, which then runs once per row.
class TestSessionProfileJson : public QObject
{
    Q_OBJECT

private slots:
    void newProfileDefaults();
    void copyKeepsPresentEmptyPassword();
    void minimalDocumentReadsDefaults();
    void kind_data();
    void kind();
    void port_data();
    void port();
    void optionalMembers_data();
    void optionalMembers();
    void illTypedValuesFallBack();
    void folderPathIsNormalised_data();
    void folderPathIsNormalised();
    void writerKeySet();
    void roundTrip();
    void acceptance_data();
    void acceptance();
    void sessionOptionsRoundTrip();
    void sessionOptionsWrittenOnlyWhenSet();
    void sessionOptionsReadTolerantly();
    void allowPlainWithoutTls();
    void sessionLogPath_data();
    void sessionLogPath();
};

// These values come from the struct itself, with no JSON involved. They are pinned apart from the
// reading defaults because the two are not the same: useRemoteCursor is off here, but on when a
// document leaves it out.
void TestSessionProfileJson::newProfileDefaults()
{
    const SessionProfile p;
    QCOMPARE(p.folderPath, QStringLiteral("User sessions"));
    QCOMPARE(p.kind, SessionKind::Ssh);
    QCOMPARE(p.port, 22);
    QVERIFY(!p.auth.password);
    QVERIFY(!p.auth.privateKeyPath);
    QVERIFY(!p.tunnel.enabled);
    QCOMPARE(p.tunnel.jumpPort, 22);
    QCOMPARE(p.vnc.requestedDepth, 24);
    QCOMPARE(p.vnc.qualityPreset, 2);
    QVERIFY(p.vnc.useQualityPreset);
    QVERIFY(p.vnc.shareDesktop);
    QVERIFY(p.vnc.enableJpeg);
    QVERIFY(!p.vnc.useRemoteCursor);
    QCOMPARE(p.vnc.qualityLevel, 6);
    QCOMPARE(p.vnc.compressLevel, 2);
    QCOMPARE(p.vnc.connectTimeoutSeconds, 15);
    QCOMPARE(p.vnc.aspectRatioLock, 0.0);
    QCOMPARE(p.vnc.encodings, QStringLiteral("tight zrle hextile copyrect raw"));
    QVERIFY(p.vnc.reconnectAutomatically);
    QVERIFY(!p.favorite);
}

// An empty password and no password are different states, and a copy must not merge them.
void TestSessionProfileJson::copyKeepsPresentEmptyPassword()
{
    SessionProfile p;
    // Assigning a QString, even a null one, gives the optional a value; only reset() or
    // std::nullopt would leave it without one.
    p.auth.password = QString();
    const SessionProfile copy = p;
    QVERIFY(copy.auth.password.has_value());
    QVERIFY(copy.auth.password->isEmpty());
}

// A document with nothing but id and name must give a complete profile, each missing member taking
// its reading default.
void TestSessionProfileJson::minimalDocumentReadsDefaults()
{
    const SessionProfile p = profileFromJson(parse(R"({"id": "a", "name": "A"})"));
    QCOMPARE(p.id, QStringLiteral("a"));
    QCOMPARE(p.name, QStringLiteral("A"));
    QCOMPARE(p.kind, SessionKind::Ssh);
    QCOMPARE(p.folderPath, QStringLiteral("User sessions"));
    QCOMPARE(p.port, 22);
    QVERIFY(!p.auth.password);
    QVERIFY(!p.tunnel.enabled);
    QCOMPARE(p.tunnel.jumpPort, 22);
    // Reading defaults differ from a new profile here.
    QVERIFY(p.vnc.useRemoteCursor);
    QVERIFY(p.vnc.shareDesktop);
    QCOMPARE(p.vnc.qualityPreset, 2);
    QCOMPARE(p.vnc.connectTimeoutSeconds, 15);
    QCOMPARE(p.vnc.encodings, QStringLiteral("tight zrle hextile copyrect raw"));
    // A file from before the setting reconnects, as a new profile does.
    QVERIFY(p.vnc.reconnectAutomatically);
    // These documents have no name and are still read: reading does not judge a profile,
    // isAcceptableProfile does that separately.
    QVERIFY(profileFromJson(parse(R"({"id": "a", "vnc": {"reconnectAutomatically": true}})"))
                .vnc.reconnectAutomatically);
    QVERIFY(!profileFromJson(parse(R"({"id": "a", "vnc": {"reconnectAutomatically": false}})"))
                 .vnc.reconnectAutomatically);
}

// The kind is matched without regard to case but is not trimmed, so " vnc" is not VNC. Whatever is
// not recognised, including a number, becomes SSH instead of an error. The documents carry no
// port, so the expected port shows that its default follows the kind that was read: 5900 for VNC,
// 22 for SSH.
void TestSessionProfileJson::kind_data()
{
    QTest::addColumn<QByteArray>("kindJson");
    QTest::addColumn<SessionKind>("expected");
    QTest::addColumn<int>("expectedPort");

    QTest::newRow("vnc") << QByteArray(R"("vnc")") << SessionKind::Vnc << 5900;
    QTest::newRow("VNC") << QByteArray(R"("VNC")") << SessionKind::Vnc << 5900;
    QTest::newRow("Vnc") << QByteArray(R"("Vnc")") << SessionKind::Vnc << 5900;
    QTest::newRow("ssh") << QByteArray(R"("ssh")") << SessionKind::Ssh << 22;
    QTest::newRow("leading blank") << QByteArray(R"(" vnc")") << SessionKind::Ssh << 22;
    QTest::newRow("trailing blank") << QByteArray(R"("vnc ")") << SessionKind::Ssh << 22;
    QTest::newRow("other text") << QByteArray(R"("rdp")") << SessionKind::Ssh << 22;
    QTest::newRow("number") << QByteArray("1") << SessionKind::Ssh << 22;
}

void TestSessionProfileJson::kind()
{
    QFETCH(QByteArray, kindJson);
    QFETCH(SessionKind, expected);
    QFETCH(int, expectedPort);
    // The row's bytes are pasted in as raw JSON, so a text value must bring its own quotes.
    // Without them the document would not parse, and the empty object would give SSH and 22, which
    // would let the fallback rows pass for the wrong reason.
    const QByteArray json = R"({"id": "a", "name": "A", "kind": )" + kindJson + "}";
    const SessionProfile p = profileFromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(p.kind, expected);
    QCOMPARE(p.port, expectedPort);
}

// A whole number that fits an int is taken, however it is spelled: 2222.0 is 2222. Strings,
// booleans and null are not converted but give the default.
void TestSessionProfileJson::port_data()
{
    QTest::addColumn<QByteArray>("portJson");
    QTest::addColumn<int>("expected");

    QTest::newRow("integer") << QByteArray("2222") << 2222;
    QTest::newRow("zero fraction") << QByteArray("2222.0") << 2222;
    // Reading does no range check: -1 reaches the profile unchanged.
    QTest::newRow("negative") << QByteArray("-1") << -1;
    QTest::newRow("fraction") << QByteArray("22.5") << 22;
    QTest::newRow("digit string") << QByteArray(R"("2222")") << 22;
    QTest::newRow("boolean") << QByteArray("true") << 22;
    QTest::newRow("null") << QByteArray("null") << 22;
    // This is 2 to the power of 32. Cut down to 32 bits it would become 0; the expected 22 shows
    // that the value is dropped, not wrapped.
    QTest::newRow("beyond int") << QByteArray("4294967296") << 22;
}

// No kind is given, so the profile is SSH and the fallback port is 22.
void TestSessionProfileJson::port()
{
    QFETCH(QByteArray, portJson);
    QFETCH(int, expected);
    const QByteArray json = R"({"id": "a", "name": "A", "port": )" + portJson + "}";
    QCOMPARE(profileFromJson(QJsonDocument::fromJson(json).object()).port, expected);
}

// Presence and content have separate columns because an empty QString cannot tell a missing key
// from an empty value. The rule the rows fix: a key that is there gives a present member, and a
// null or a wrong type under it reads as the empty string; only a missing key leaves the member
// absent.
void TestSessionProfileJson::optionalMembers_data()
{
    QTest::addColumn<QByteArray>("authJson");
    QTest::addColumn<bool>("passwordPresent");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("keyPresent");
    QTest::addColumn<QString>("keyPath");

    QTest::newRow("neither") << QByteArray("{}") << false << QString() << false << QString();
    QTest::newRow("null values") << QByteArray(R"({"password": null, "privateKeyPath": null})")
                                 << true << QString() << true << QString();
    QTest::newRow("empty strings") << QByteArray(R"({"password": "", "privateKeyPath": ""})")
                                   << true << QString() << true << QString();
    // The blanks belong to the password and must survive reading.
    QTest::newRow("values") << QByteArray(R"({"password": " s3cret ", "privateKeyPath": "/k"})")
                            << true << " s3cret " << true << "/k";
    QTest::newRow("numbers") << QByteArray(R"({"password": 12, "privateKeyPath": false})") << true
                             << QString() << true << QString();
}

void TestSessionProfileJson::optionalMembers()
{
    QFETCH(QByteArray, authJson);
    QFETCH(bool, passwordPresent);
    QFETCH(QString, password);
    QFETCH(bool, keyPresent);
    QFETCH(QString, keyPath);

    const QByteArray json = R"({"id": "a", "name": "A", "auth": )" + authJson + "}";
    const SessionProfile p = profileFromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(p.auth.password.has_value(), passwordPresent);
    // value_or makes absent and empty look alike, which is why has_value() is compared first.
    QCOMPARE(p.auth.password.value_or(QString()), password);
    QCOMPARE(p.auth.privateKeyPath.has_value(), keyPresent);
    QCOMPARE(p.auth.privateKeyPath.value_or(QString()), keyPath);

    // Written again: never a password, the key path exactly when present (also when empty).
    const QJsonObject auth = profileToJson(p).value(QLatin1String("auth")).toObject();
    QVERIFY(!auth.contains(QLatin1String("password")));
    QCOMPARE(auth.contains(QLatin1String("privateKeyPath")), keyPresent);
    // For a missing key value() returns an undefined QJsonValue, which does not equal an empty
    // string, so the content is compared only when the key is expected.
    if (keyPresent)
        QCOMPARE(auth.value(QLatin1String("privateKeyPath")), QJsonValue(keyPath));
}

// One bad member must not spoil the rest: each falls back by itself, as if its key were missing.
// Nothing is converted on the way, so 1 is not true and "22" is not a number.
void TestSessionProfileJson::illTypedValuesFallBack()
{
    const SessionProfile p = profileFromJson(parse(R"({
        "id": "a", "name": "A", "host": 7, "favorite": 1, "folderPath": 3,
        "auth": "not an object",
        "tunnel": {"enabled": "yes", "jumpHost": ["h"], "jumpPort": "22", "jumpUsername": null},
        "vnc": {"viewOnly": 1, "shareDesktop": 0, "qualityPreset": 2.5, "encodings": 5,
                "repeater": {}, "aspectRatioLock": "1.5", "connectTimeoutSeconds": "9"}
    })"));
    QCOMPARE(p.host, QString());
    QVERIFY(!p.favorite);
    QCOMPARE(p.folderPath, QStringLiteral("User sessions"));
    QCOMPARE(p.auth.username, QString());
    // Here the whole "auth" value is unusable, so the password is absent. An ill-typed password
    // inside a proper object is present and empty instead, as optionalMembers shows.
    QVERIFY(!p.auth.password);
    QVERIFY(!p.tunnel.enabled);
    QCOMPARE(p.tunnel.jumpHost, QString());
    QCOMPARE(p.tunnel.jumpPort, 22);
    QVERIFY(!p.vnc.viewOnly);
    // The document says 0, yet the result is true: the number is ignored and the default stands,
    // it is not read as false.
    QVERIFY(p.vnc.shareDesktop);
    QCOMPARE(p.vnc.qualityPreset, 2);
    QCOMPARE(p.vnc.encodings, QStringLiteral("tight zrle hextile copyrect raw"));
    QCOMPARE(p.vnc.repeater, QString());
    QCOMPARE(p.vnc.aspectRatioLock, 0.0);
    QCOMPARE(p.vnc.connectTimeoutSeconds, 15);

    // A present empty string is taken as it is, not replaced by the default.
    const SessionProfile empty =
        profileFromJson(parse(R"({"id": "a", "name": "A", "vnc": {"encodings": ""}})"));
    QCOMPARE(empty.vnc.encodings, QString());
}

// Whatever the input, the result lies under "User sessions". A path with only separators has no
// segments left and gives the root itself; one that starts elsewhere is put below the root. Dot
// segments are dropped, not resolved: "User sessions/../../etc" becomes "User sessions/etc", where
// resolving would climb out of the root.
void TestSessionProfileJson::folderPathIsNormalised_data()
{
    QTest::addColumn<QString>("folderPath");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "User sessions";
    QTest::newRow("separators") << "//"
                                << "User sessions";
    QTest::newRow("outside the root") << "Lab"
                                      << "User sessions/Lab";
    QTest::newRow("dot segments") << "User sessions/../../etc"
                                  << "User sessions/etc";
}

void TestSessionProfileJson::folderPathIsNormalised()
{
    QFETCH(QString, folderPath);
    QFETCH(QString, expected);
    QJsonObject object = parse(R"({"id": "a", "name": "A"})");
    // Inserted as a value and not pasted into the text, so the path needs no JSON escaping.
    object.insert(QStringLiteral("folderPath"), folderPath);
    QCOMPARE(profileFromJson(object).folderPath, expected);

    // The writer normalises too, so a profile filled in memory cannot carry a raw path into the
    // document.
    SessionProfile p;
    p.folderPath = folderPath;
    QCOMPARE(profileToJson(p).value(QLatin1String("folderPath")).toString(), expected);
}

// Compares exact key sets, so a key added to the writer, or lost from it, fails here until the
// lists are changed with it.
void TestSessionProfileJson::writerKeySet()
{
    SessionProfile p = fullProfile();
    // Set on purpose: that the password is missing from the output means something only if there
    // was one to write.
    p.auth.password = QStringLiteral("secret");
    const QJsonObject json = profileToJson(p);

    QCOMPARE(sortedKeys(json), QStringList({"auth", "favorite", "folderPath", "host", "id", "kind",
                                            "name", "port", "tunnel", "vnc"}));
    QCOMPARE(sortedKeys(json.value(QLatin1String("auth")).toObject()),
             QStringList({"privateKeyPath", "username"}));
    QCOMPARE(sortedKeys(json.value(QLatin1String("tunnel")).toObject()),
             QStringList({"enabled", "jumpHost", "jumpPort", "jumpUsername"}));
    QCOMPARE(sortedKeys(json.value(QLatin1String("vnc")).toObject()),
             QStringList({"aspectRatioLock", "compressLevel", "connectTimeoutSeconds",
                          "disableClipboard", "disableEncryption", "dynamicResolution",
                          "enableJpeg", "encodings", "qualityLevel", "qualityPreset",
                          "reconnectAutomatically", "repeater", "requestedDepth", "shareDesktop",
                          "useQualityPreset", "useRemoteCursor", "username", "viewOnly"}));
    QCOMPARE(json.value(QLatin1String("kind")).toString(), QStringLiteral("vnc"));
    // Searches the whole text, so the password would be found under any key. This works because no
    // other key or value of the profile contains the word.
    QVERIFY(!QJsonDocument(json).toJson().contains("secret"));

    // An SSH profile still writes its VNC options.
    const QJsonObject ssh = profileToJson(SessionProfile());
    QCOMPARE(ssh.value(QLatin1String("kind")).toString(), QStringLiteral("ssh"));
    // The eighteen keys listed above without reconnectAutomatically, which is on in a new profile
    // and so not written.
    QCOMPARE(ssh.value(QLatin1String("vnc")).toObject().size(), 17);
    // Reconnecting by itself is what a file without the key means: it is written only when off.
    QVERIFY(!ssh.value(QLatin1String("vnc"))
                 .toObject()
                 .contains(QLatin1String("reconnectAutomatically")));

    // Notes are written only when there are any, so that a file without them stays as it was.
    p.notes = QStringLiteral("call first\n");
    const QJsonObject withNotes = profileToJson(p);
    QCOMPARE(withNotes.value(QLatin1String("notes")).toString(), p.notes);
    // The note ends in a line break, so this also shows that notes are not trimmed.
    QCOMPARE(profileFromJson(withNotes).notes, p.notes);
    QVERIFY(profileFromJson(json).notes.isEmpty());
    QJsonObject illTyped = withNotes;
    // insert() replaces the value already stored under the key; a number there reads as no notes.
    illTyped.insert(QStringLiteral("notes"), 42);
    QVERIFY(profileFromJson(illTyped).notes.isEmpty());
}

void TestSessionProfileJson::roundTrip()
{
    SessionProfile original = fullProfile();
    original.auth.password = QStringLiteral("secret");
    const QJsonObject written = profileToJson(original);
    // Goes through the serialised bytes and not just the object, so that number formatting and
    // text encoding are part of the trip.
    const SessionProfile read =
        profileFromJson(QJsonDocument::fromJson(QJsonDocument(written).toJson()).object());

    // Comparing the two written documents covers every written member at once. What the writer
    // leaves out cannot show up here, hence the separate password check below.
    QCOMPARE(profileToJson(read), written);
    QCOMPARE(read.name, original.name); // not trimmed
    QCOMPARE(read.vnc.aspectRatioLock, 1.777);
    QVERIFY(!read.vnc.reconnectAutomatically);
    QVERIFY(!read.auth.password); // the keyring restores it
}

// Acceptable means having an id and a name that is not blank. Trimming counts only for that
// decision: " A " passes and three blanks do not. A numeric id is refused just as a missing one
// is.
void TestSessionProfileJson::acceptance_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("id and name") << QByteArray(R"({"id": "a", "name": "A"})") << true;
    QTest::newRow("name padded") << QByteArray(R"({"id": "a", "name": " A "})") << true;
    QTest::newRow("blank name") << QByteArray(R"({"id": "a", "name": "   "})") << false;
    QTest::newRow("no id") << QByteArray(R"({"name": "A"})") << false;
    QTest::newRow("numeric id") << QByteArray(R"({"id": 5, "name": "A"})") << false;
}

void TestSessionProfileJson::acceptance()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    QCOMPARE(isAcceptableProfile(profileFromJson(QJsonDocument::fromJson(json).object())),
             accepted);
}

namespace {

// Sets the options that fullProfile leaves alone, so that each of their keys must appear in the
// written document.
SessionProfile withSessionOptions()
{
    SessionProfile p;
    p.id = QStringLiteral("session-7");
    p.name = QStringLiteral("Build");
    p.sshX11Forwarding = true;
    p.sshAgentForwarding = true;
    p.sshCompression = true;
    p.sshServerAliveInterval = 30;
    p.sshRemoteCommand = QStringLiteral("tmux new-session -A -s main");
    // The type is not set: a new forward is "local", as the document compared in
    // sessionOptionsRoundTrip shows.
    SshPortForward local;
    local.bindAddress = QStringLiteral("::1");
    local.bindPort = 8080;
    local.host = QStringLiteral("db");
    local.port = 5432;
    // A dynamic forward is given no target, so host and port keep their defaults and must come
    // back that way.
    SshPortForward dynamic;
    dynamic.type = QStringLiteral("dynamic");
    dynamic.bindPort = 1080;
    p.sshForwards = {local, dynamic};
    p.sshOptions = QStringList{QStringLiteral("ServerAliveCountMax=2")};
    p.terminal.fontFamily = QStringLiteral("DejaVu Sans Mono");
    p.terminal.fontSize = 13;
    p.terminal.colorScheme = QStringLiteral("Linux");
    // Zero is a real setting here, unlike an unset optional. It catches a writer or reader that
    // tests for non-zero instead of for presence.
    p.terminal.scrollbackLines = 0;
    p.sessionLog.enabled = true;
    p.sessionLog.fileTemplate = QStringLiteral("%n.log");
    return p;
}

} // namespace

void TestSessionProfileJson::sessionOptionsRoundTrip()
{
    const SessionProfile original = withSessionOptions();
    const QJsonObject written = profileToJson(original);
    const SessionProfile read =
        profileFromJson(QJsonDocument::fromJson(QJsonDocument(written).toJson()).object());
    QCOMPARE(profileToJson(read), written);
    QVERIFY(read.sshX11Forwarding && read.sshAgentForwarding && read.sshCompression);
    QCOMPARE(read.sshServerAliveInterval, 30);
    QCOMPARE(read.sshRemoteCommand, original.sshRemoteCommand);
    // Compares the forwards member by member and in order, so neither their sequence nor the
    // defaults of the dynamic one may change on the way.
    QVERIFY(read.sshForwards == original.sshForwards);
    QCOMPARE(read.sshOptions, original.sshOptions);
    QCOMPARE(read.terminal.fontFamily, original.terminal.fontFamily);
    QCOMPARE(read.terminal.fontSize, std::optional<int>(13));
    QCOMPARE(read.terminal.colorScheme, original.terminal.colorScheme);
    QCOMPARE(read.terminal.scrollbackLines, std::optional<int>(0));
    QVERIFY(read.sessionLog.enabled);
    QCOMPARE(read.sessionLog.fileTemplate, original.sessionLog.fileTemplate);

    // The file's own names.
    QCOMPARE(written.value(QLatin1String("sshForwards")).toArray().at(0).toObject(),
             parse(R"({"type": "local", "bindAddress": "::1", "bindPort": 8080,
                       "host": "db", "port": 5432})"));
    QCOMPARE(written.value(QLatin1String("sshOptions")).toArray(),
             QJsonArray({QStringLiteral("ServerAliveCountMax=2")}));
}

// Files without these settings are written as before.
void TestSessionProfileJson::sessionOptionsWrittenOnlyWhenSet()
{
    // The top-level keys of all these options. The same list serves both directions: none may
    // appear for a profile without them, each must appear for one that sets them.
    const QStringList added = {
        "sessionLog", "sshAgentForwarding", "sshCompression",         "sshForwards",
        "sshOptions", "sshRemoteCommand",   "sshServerAliveInterval", "sshX11Forwarding",
        "terminal"};
    const QJsonObject plain = profileToJson(fullProfile());
    for (const QString &key : added)
        QVERIFY2(!plain.contains(key), qPrintable(key));
    const QJsonObject set = profileToJson(withSessionOptions());
    for (const QString &key : added)
        QVERIFY2(set.contains(key), qPrintable(key));

    // Only what is set of the terminal.
    SessionProfile p;
    // One member is enough to make the "terminal" object appear; the unset ones must not be
    // written along with it as empty values.
    p.terminal.scrollbackLines = 500;
    QCOMPARE(sortedKeys(profileToJson(p).value(QLatin1String("terminal")).toObject()),
             QStringList({"scrollbackLines"}));
}

// Lists are read entry by entry. An entry of the wrong JSON type is left out, while an object with
// bad members stays and only those members fall back.
void TestSessionProfileJson::sessionOptionsReadTolerantly()
{
    const SessionProfile p = profileFromJson(parse(R"({
        "id": "a", "name": "A",
        "sshCompression": "yes",
        "sshServerAliveInterval": 2.5,
        "sshForwards": [42, {"type": "remote", "bindPort": "80", "host": 7, "port": 22},
                        {"type": "unix", "bindPort": 1}],
        "sshOptions": ["A=1", 5, "B=2"],
        "terminal": {"fontSize": "big", "scrollbackLines": 100},
        "sessionLog": {"enabled": 1}
    })"));
    QVERIFY(!p.sshCompression);
    // 2.5 gives 0 and not 2: a number with a fraction is dropped as a whole, not rounded down.
    QCOMPARE(p.sshServerAliveInterval, 0);
    // Three entries were given; the 42 is no object and is skipped, so the later ones move up by
    // one.
    QCOMPARE(p.sshForwards.size(), 2);
    QCOMPARE(p.sshForwards.at(0).type, QStringLiteral("remote"));
    // The string "80" is not parsed as a number, so the port stays 0 although the forward itself
    // is kept.
    QCOMPARE(p.sshForwards.at(0).bindPort, 0);
    QCOMPARE(p.sshForwards.at(0).host, QString());
    QCOMPARE(p.sshForwards.at(0).port, 22);
    // A type of another version is kept as it is (and refused when the session starts).
    QCOMPARE(p.sshForwards.at(1).type, QStringLiteral("unix"));
    QCOMPARE(p.sshOptions, QStringList({"A=1", "B=2"}));
    // The bad font size leaves its optional unset and does not stop scrollbackLines beside it from
    // being read.
    QVERIFY(!p.terminal.fontSize);
    QCOMPARE(p.terminal.scrollbackLines, std::optional<int>(100));
    QVERIFY(!p.sessionLog.enabled);
}

// Allowing Plain without TLS is written only when allowed, read as not allowed otherwise.
void TestSessionProfileJson::allowPlainWithoutTls()
{
    SessionProfile p = fullProfile();
    QVERIFY(!p.vnc.allowPlainWithoutTls);
    // Leaving the key out when it is off also keeps the exact VNC key list in writerKeySet valid.
    QVERIFY(!profileToJson(p)
                 .value(QLatin1String("vnc"))
                 .toObject()
                 .contains(QLatin1String("allowPlainWithoutTls")));
    p.vnc.allowPlainWithoutTls = true;
    const QJsonObject written = profileToJson(p);
    QCOMPARE(
        written.value(QLatin1String("vnc")).toObject().value(QLatin1String("allowPlainWithoutTls")),
        QJsonValue(true));
    QVERIFY(profileFromJson(written).vnc.allowPlainWithoutTls);
    QVERIFY(
        !profileFromJson(parse(R"({"id": "a", "name": "A", "vnc": {}})")).vnc.allowPlainWithoutTls);
    // Text does not switch this on: "yes" is no boolean, so the value falls back to not allowed.
    QVERIFY(!profileFromJson(parse(R"({"id": "a", "vnc": {"allowPlainWithoutTls": "yes"}})"))
                 .vnc.allowPlainWithoutTls);
}

// In a template %n is the profile name, %h the host, %t the time and %% a percent sign. A relative
// result is placed below the log directory, and ".log" is added unless it is there already.
void TestSessionProfileJson::sessionLogPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileTemplate");
    QTest::addColumn<QString>("expected"); // "LOGS" and "HOME" stand for the directories

    // An empty template stands for name, date and time: 3 January 2027, 18:05:09 becomes
    // 2027-01-03-180509.
    QTest::newRow("default") << "Build box"
                             << ""
                             << "LOGS/Build box-2027-01-03-180509.log";
    // The slash comes from the template, so it makes a subdirectory; a slash inside the name would
    // not.
    QTest::newRow("tokens") << "web"
                            << "%h/%n at %t%%"
                            << "LOGS/build.example/web at 180509%.log";
    // Slashes in the name turn into underscores, and so does its leading dot. What is left is a
    // single file name, in which the remaining dots no longer climb anywhere.
    QTest::newRow("name cannot leave the directory") << "../../.bashrc"
                                                     << "%n"
                                                     << "LOGS/_._.._.bashrc.log";
    QTest::newRow("hidden name") << ".profile"
                                 << "%n"
                                 << "LOGS/_profile.log";
    // The tilde becomes the home directory, and the leading dot stays because it comes from the
    // template and not from the name. The added suffix keeps the log from being written into
    // ~/.bashrc itself.
    QTest::newRow("always .log") << "x"
                                 << "~/.bashrc"
                                 << "HOME/.bashrc.log";
    QTest::newRow("absolute") << "x"
                              << "/var/tmp/%n.log"
                              << "/var/tmp/x.log";
    QTest::newRow("unknown token kept") << "x"
                                        << "%q-%n"
                                        << "LOGS/%q-x.log";
    // A name of blanks only counts as no name, and the host takes its place so that the file is
    // not called just ".log".
    QTest::newRow("no name: the host") << " "
                                       << "%n"
                                       << "LOGS/build.example.log";
}

void TestSessionProfileJson::sessionLogPath()
{
    QFETCH(QString, name);
    QFETCH(QString, fileTemplate);
    QFETCH(QString, expected);

    // Fixing the variable makes the expected path the same on any machine, whatever its own
    // environment says.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/state");
    SessionProfile p;
    p.name = name;
    p.host = QStringLiteral("build.example");
    p.sessionLog.fileTemplate = fileTemplate;
    const QDateTime start(QDate(2027, 1, 3), QTime(18, 5, 9));
    // The domain:: is needed: inside this method the plain name finds the test slot, which takes
    // no arguments.
    const QString path = domain::sessionLogPath(p, start);
    // Without the variable the directory must fall back to .local/state in the home directory,
    // which the last comparison checks.
    qunsetenv("XDG_STATE_HOME");
    const QString fallback = domain::sessionLogDirectory();
    // Done before the comparisons, since a failing QCOMPARE returns at once and would leave the
    // change in place for the next row.
    qputenv("XDG_STATE_HOME", saved);
    // Replaces the words wherever they occur, so a row must not use LOGS or HOME in a name or
    // template that ends up in its path.
    expected.replace(QLatin1String("LOGS"), QLatin1String("/state/velmora/logs"));
    expected.replace(QLatin1String("HOME"), QDir::homePath());
    QCOMPARE(path, expected);
    QCOMPARE(fallback, QDir::homePath() + QStringLiteral("/.local/state/velmora/logs"));
}

// Starts a QCoreApplication only, so the test needs no display. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSessionProfileJson)
#include "tst_sessionprofilejson.moc"
