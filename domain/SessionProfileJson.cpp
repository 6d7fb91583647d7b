/*
 * Maps a saved profile to its JSON document and back through one writer and one reader, over small
 * typed helpers that turn a missing or ill-typed value into a fallback. The two directions must
 * mirror each other: the repository reads a file, writes the result again, and compares that
 * document with the one of the edited profile to find which keys changed. A key the writer leaves
 * out must therefore read back as the value that made it leave the key out. The reader rejects
 * nothing itself; a separate check then decides whether the result is usable.
 */
#include "domain/SessionProfileJson.h"

#include "domain/SessionPaths.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace domain {

namespace {

// A missing key yields an undefined value, which fails the same type test as a wrong type, so both
// give the fallback. Nothing is converted: the number 5 does not become "5".
QString readString(const QJsonObject &object, const char *key, const QString &fallback = QString())
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

// Takes whole numbers only: 22 and 22.0 read as 22, while 22.5 and "22" give the fallback.
int readInt(const QJsonObject &object, const char *key, int fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    // The range is tested before the cast, because converting a double outside int's range is
    // undefined behaviour. 3000000000 gives the fallback instead of a wrapped number.
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(number);
}

// Only true and false count; 0, 1 and "true" give the fallback.
bool readBool(const QJsonObject &object, const char *key, bool fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

// Present exactly when the key exists, whatever its type; a non-string reads as empty.
std::optional<QString> readOptionalString(const QJsonObject &object, const char *key)
{
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd())
        return std::nullopt;
    // An empty string here is still a present value. A null password in a file thus counts as set,
    // and the repository does not fill it from the keyring.
    return it->isString() ? it->toString() : QString();
}

// A missing or ill-typed group becomes an empty object, so callers can read from it without a
// check and get each key's fallback.
QJsonObject readObject(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toObject();
}

// The smallest int serves as the mark for "not a usable number", so 1.5 or "12" reads as unset,
// and so does a stored -2147483648.
std::optional<int> readOptionalInt(const QJsonObject &object, const char *key)
{
    if (!object.contains(QLatin1String(key)))
        return std::nullopt;
    const int missing = std::numeric_limits<int>::min();
    const int value = readInt(object, key, missing);
    return value == missing ? std::nullopt : std::optional<int>(value);
}

// Each entry gets all five keys, also the host and port a dynamic forward does not use, and the
// list's order is kept.
QJsonArray forwardsToJson(const QList<SshPortForward> &forwards)
{
    QJsonArray array;
    for (const SshPortForward &forward : forwards) {
        QJsonObject entry;
        entry.insert(QStringLiteral("type"), forward.type);
        entry.insert(QStringLiteral("bindAddress"), forward.bindAddress);
        entry.insert(QStringLiteral("bindPort"), forward.bindPort);
        entry.insert(QStringLiteral("host"), forward.host);
        entry.insert(QStringLiteral("port"), forward.port);
        array.append(entry);
    }
    return array;
}

// Anything but an array reads as no forwards, and items that are not objects are skipped. The
// repository replaces a changed array as a whole, so a change to the list also drops skipped items
// and unknown keys inside entries.
QList<SshPortForward> forwardsFromJson(const QJsonValue &value)
{
    QList<SshPortForward> forwards;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array) {
        if (!item.isObject())
            continue;
        const QJsonObject entry = item.toObject();
        SshPortForward forward;
        // The fallback is the struct's own default, so an entry {} becomes a "local" forward with
        // both ports 0. Neither the type nor the ports are validated here.
        forward.type = readString(entry, "type", forward.type);
        forward.bindAddress = readString(entry, "bindAddress");
        forward.bindPort = readInt(entry, "bindPort", 0);
        forward.host = readString(entry, "host");
        forward.port = readInt(entry, "port", 0);
        forwards << forward;
    }
    return forwards;
}

// Items of another type are dropped; order, duplicates and empty strings stay. ["A=1", 5, "B=2"]
// gives two strings.
QStringList stringsFromJson(const QJsonValue &value)
{
    QStringList strings;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array) {
        if (item.isString())
            strings << item.toString();
    }
    return strings;
}

} // namespace

QString kindToString(SessionKind kind)
{
    return kind == SessionKind::Vnc ? QStringLiteral("vnc") : QStringLiteral("ssh");
}

// Any text other than "vnc", in whatever case, means SSH, also an unknown kind. "VNC" is written
// back in lower case by kindToString().
SessionKind stringToKind(const QString &text)
{
    return text.compare(QLatin1String("vnc"), Qt::CaseInsensitive) == 0 ? SessionKind::Vnc
                                                                        : SessionKind::Ssh;
}

// Some keys are written whatever their value, others only when they differ from what their absence
// means. Leaving a key out also matters on a save: the repository removes from the file a key that
// the old document had and the new one lacks, which is how cleared notes disappear.
QJsonObject profileToJson(const SessionProfile &profile)
{
    QJsonObject auth;
    auth.insert(QStringLiteral("username"), profile.auth.username);
    // Tests presence, not content: a present but empty path is written as "" and reads back as
    // present.
    if (profile.auth.privateKeyPath)
        auth.insert(QStringLiteral("privateKeyPath"), *profile.auth.privateKeyPath);

    QJsonObject tunnel;
    tunnel.insert(QStringLiteral("enabled"), profile.tunnel.enabled);
    tunnel.insert(QStringLiteral("jumpHost"), profile.tunnel.jumpHost);
    tunnel.insert(QStringLiteral("jumpPort"), profile.tunnel.jumpPort);
    tunnel.insert(QStringLiteral("jumpUsername"), profile.tunnel.jumpUsername);

    const VncSettings &v = profile.vnc;
    QJsonObject vnc;
    vnc.insert(QStringLiteral("username"), v.username);
    vnc.insert(QStringLiteral("viewOnly"), v.viewOnly);
    vnc.insert(QStringLiteral("shareDesktop"), v.shareDesktop);
    vnc.insert(QStringLiteral("enableJpeg"), v.enableJpeg);
    // Must be written even when false, since profileFromJson() takes a missing key as true.
    vnc.insert(QStringLiteral("useRemoteCursor"), v.useRemoteCursor);
    vnc.insert(QStringLiteral("qualityPreset"), v.qualityPreset);
    vnc.insert(QStringLiteral("useQualityPreset"), v.useQualityPreset);
    vnc.insert(QStringLiteral("requestedDepth"), v.requestedDepth);
    vnc.insert(QStringLiteral("qualityLevel"), v.qualityLevel);
    vnc.insert(QStringLiteral("compressLevel"), v.compressLevel);
    vnc.insert(QStringLiteral("encodings"), v.encodings);
    vnc.insert(QStringLiteral("repeater"), v.repeater);
    vnc.insert(QStringLiteral("connectTimeoutSeconds"), v.connectTimeoutSeconds);
    vnc.insert(QStringLiteral("disableEncryption"), v.disableEncryption);
    vnc.insert(QStringLiteral("disableClipboard"), v.disableClipboard);
    vnc.insert(QStringLiteral("dynamicResolution"), v.dynamicResolution);
    vnc.insert(QStringLiteral("aspectRatioLock"), v.aspectRatioLock);
    // Only when set, so that files of profiles that never allowed it stay as they were.
    if (v.allowPlainWithoutTls)
        vnc.insert(QStringLiteral("allowPlainWithoutTls"), true);
    // Only when off: on is what a file without it means.
    if (!v.reconnectAutomatically)
        vnc.insert(QStringLiteral("reconnectAutomatically"), false);
    // Only when set, so that files without a trusted certificate stay as they were.
    if (!v.trustedCertificate.isEmpty())
        vnc.insert(QStringLiteral("trustedCertificate"), v.trustedCertificate);

    QJsonObject root;
    root.insert(QStringLiteral("id"), profile.id);
    root.insert(QStringLiteral("name"), profile.name);
    // Normalised so that different spellings of one folder compare equal: "a/b" and "User
    // sessions/a//b" both give "User sessions/a/b".
    root.insert(QStringLiteral("folderPath"), normalizeFolderPath(profile.folderPath));
    root.insert(QStringLiteral("kind"), kindToString(profile.kind));
    root.insert(QStringLiteral("host"), profile.host);
    root.insert(QStringLiteral("port"), profile.port);
    root.insert(QStringLiteral("favorite"), profile.favorite);
    root.insert(QStringLiteral("auth"), auth);
    root.insert(QStringLiteral("tunnel"), tunnel);
    root.insert(QStringLiteral("vnc"), vnc);
    // Left out when empty, so that a profile without notes is written as before.
    if (!profile.notes.isEmpty())
        root.insert(QStringLiteral("notes"), profile.notes);

    // The SSH session's options, each only when set: files without them stay as they were.
    if (profile.sshX11Forwarding)
        root.insert(QStringLiteral("sshX11Forwarding"), true);
    if (profile.sshAgentForwarding)
        root.insert(QStringLiteral("sshAgentForwarding"), true);
    if (profile.sshCompression)
        root.insert(QStringLiteral("sshCompression"), true);
    if (profile.sshServerAliveInterval != 0)
        root.insert(QStringLiteral("sshServerAliveInterval"), profile.sshServerAliveInterval);
    if (!profile.sshRemoteCommand.isEmpty())
        root.insert(QStringLiteral("sshRemoteCommand"), profile.sshRemoteCommand);
    if (!profile.sshForwards.isEmpty())
        root.insert(QStringLiteral("sshForwards"), forwardsToJson(profile.sshForwards));
    if (!profile.sshOptions.isEmpty())
        root.insert(QStringLiteral("sshOptions"), QJsonArray::fromStringList(profile.sshOptions));

    // The group is collected first and added only if it got a key, so a profile that follows the
    // Preferences throughout has no "terminal" object. The two numbers are tested for presence, so
    // a set 0 is written as well.
    const TerminalSettings &t = profile.terminal;
    QJsonObject terminal;
    if (!t.fontFamily.isEmpty())
        terminal.insert(QStringLiteral("fontFamily"), t.fontFamily);
    if (t.fontSize)
        terminal.insert(QStringLiteral("fontSize"), *t.fontSize);
    if (!t.colorScheme.isEmpty())
        terminal.insert(QStringLiteral("colorScheme"), t.colorScheme);
    if (t.scrollbackLines)
        terminal.insert(QStringLiteral("scrollbackLines"), *t.scrollbackLines);
    if (!terminal.isEmpty())
        root.insert(QStringLiteral("terminal"), terminal);

    const SessionLogSettings &l = profile.sessionLog;
    // A template is kept while logging is off; "enabled" is then written as false beside it.
    if (l.enabled || !l.fileTemplate.isEmpty()) {
        QJsonObject log;
        log.insert(QStringLiteral("enabled"), l.enabled);
        if (!l.fileTemplate.isEmpty())
            log.insert(QStringLiteral("fileTemplate"), l.fileTemplate);
        root.insert(QStringLiteral("sessionLog"), log);
    }
    return root;
}

// jumpPassword and fromSshConfig are not read from the document and keep their initial values.
SessionProfile profileFromJson(const QJsonObject &object)
{
    SessionProfile profile;
    profile.id = readString(object, "id");
    profile.name = readString(object, "name");
    profile.folderPath = normalizeFolderPath(readString(object, "folderPath", kRootFolderName));
    profile.kind = stringToKind(readString(object, "kind", QStringLiteral("ssh")));
    profile.host = readString(object, "host");
    // The kind has to be read first, because the fallback depends on it: a VNC file without a port
    // gets 5900, an SSH one 22. A whole number such as 70000 is taken as it is.
    profile.port = readInt(object, "port", profile.kind == SessionKind::Vnc ? 5900 : 22);
    profile.favorite = readBool(object, "favorite", false);
    profile.notes = readString(object, "notes");

    const QJsonObject auth = readObject(object, "auth");
    profile.auth.username = readString(auth, "username");
    // Read although profileToJson() never writes it: a password found in a file takes precedence
    // over the keyring's on a reload, and the repository's next save of the profile takes it out
    // of the file.
    profile.auth.password = readOptionalString(auth, "password");
    profile.auth.privateKeyPath = readOptionalString(auth, "privateKeyPath");

    const QJsonObject tunnel = readObject(object, "tunnel");
    profile.tunnel.enabled = readBool(tunnel, "enabled", false);
    profile.tunnel.jumpHost = readString(tunnel, "jumpHost");
    profile.tunnel.jumpPort = readInt(tunnel, "jumpPort", 22);
    profile.tunnel.jumpUsername = readString(tunnel, "jumpUsername");

    const QJsonObject vnc = readObject(object, "vnc");
    VncSettings &v = profile.vnc;
    v.username = readString(vnc, "username");
    v.viewOnly = readBool(vnc, "viewOnly", false);
    v.shareDesktop = readBool(vnc, "shareDesktop", true);
    v.enableJpeg = readBool(vnc, "enableJpeg", true);
    // Unlike a new profile, a file without the key asks for the remote cursor.
    v.useRemoteCursor = readBool(vnc, "useRemoteCursor", true);
    // The numbers of this group are not limited to a range here; only their type is checked.
    v.qualityPreset = readInt(vnc, "qualityPreset", 2);
    v.useQualityPreset = readBool(vnc, "useQualityPreset", true);
    v.requestedDepth = readInt(vnc, "requestedDepth", 24);
    v.qualityLevel = readInt(vnc, "qualityLevel", 6);
    v.compressLevel = readInt(vnc, "compressLevel", 2);
    // Only a missing or ill-typed value gets the default list; an empty string stays empty. The
    // list repeats the default of VncSettings, and the two must agree for new and read profiles to
    // match.
    v.encodings = readString(vnc, "encodings", QStringLiteral("tight zrle hextile copyrect raw"));
    v.repeater = readString(vnc, "repeater");
    v.connectTimeoutSeconds = readInt(vnc, "connectTimeoutSeconds", 15);
    v.disableEncryption = readBool(vnc, "disableEncryption", false);
    v.allowPlainWithoutTls = readBool(vnc, "allowPlainWithoutTls", false);
    v.disableClipboard = readBool(vnc, "disableClipboard", false);
    v.dynamicResolution = readBool(vnc, "dynamicResolution", false);
    // Read directly because readInt() would refuse a fraction such as 1.5.
    const QJsonValue aspect = vnc.value(QLatin1String("aspectRatioLock"));
    v.aspectRatioLock = aspect.isDouble() ? aspect.toDouble() : 0.0;
    v.trustedCertificate = readString(vnc, "trustedCertificate");
    // Files from before the setting reconnect, as new profiles do.
    v.reconnectAutomatically = readBool(vnc, "reconnectAutomatically", true);

    profile.sshX11Forwarding = readBool(object, "sshX11Forwarding", false);
    profile.sshAgentForwarding = readBool(object, "sshAgentForwarding", false);
    profile.sshCompression = readBool(object, "sshCompression", false);
    profile.sshServerAliveInterval = readInt(object, "sshServerAliveInterval", 0);
    profile.sshRemoteCommand = readString(object, "sshRemoteCommand");
    profile.sshForwards = forwardsFromJson(object.value(QLatin1String("sshForwards")));
    profile.sshOptions = stringsFromJson(object.value(QLatin1String("sshOptions")));

    const QJsonObject terminal = readObject(object, "terminal");
    profile.terminal.fontFamily = readString(terminal, "fontFamily");
    // Stays unset when missing or unusable, so that the value of the Preferences applies.
    profile.terminal.fontSize = readOptionalInt(terminal, "fontSize");
    profile.terminal.colorScheme = readString(terminal, "colorScheme");
    profile.terminal.scrollbackLines = readOptionalInt(terminal, "scrollbackLines");

    const QJsonObject log = readObject(object, "sessionLog");
    profile.sessionLog.enabled = readBool(log, "enabled", false);
    profile.sessionLog.fileTemplate = readString(log, "fileTemplate");
    return profile;
}

// The id is tested as it stands, the name after trimming: a name of spaces fails, an id of spaces
// passes. The repository lists a file that fails here as unreadable.
bool isAcceptableProfile(const SessionProfile &profile)
{
    return !profile.id.isEmpty() && !profile.name.trimmed().isEmpty();
}

} // namespace domain
