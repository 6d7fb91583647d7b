/*
 * Tests patchJsonText, which takes an old JSON text and the object it should now hold, and returns
 * a text that reads as that object while keeping the old layout. The table tests turn short edit
 * strings into the wanted object with withEdits, then compare the result byte for byte. The
 * fallback test feeds texts that are not a valid JSON object and expects a plain serialisation.
 * The random test chains 200 rounds of edits, so each round patches the output of the one before.
 */
#include "domain/JsonTextPatch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

using namespace domain;

namespace {

// A profile as people write it by hand: two spaces, their own key order.
const QByteArray kHand = R"({
  "name": "Build box",
  "host": "build.example",
  "port": 22,
  "tunnel": {
    "enabled": false,
    "jumpHost": "jump.example"
  },
  "favorite": true
}
)";

// Keys in ascending order, in contrast to kHand: the place where a new member goes depends on
// whether the existing keys are sorted.
const QByteArray kSorted = R"({
  "alpha": 1,
  "delta": 4,
  "gamma": 3
}
)";

// Gives an empty object for text that does not parse or is not an object, so a caller can't tell
// failure from {}.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Checks the parse error itself, because an unreadable text would otherwise pass as an empty
// object. Object equality ignores key order and number spelling, so layout has to be checked
// separately.
bool readsAs(const QByteArray &text, const QJsonObject &wanted)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    return error.error == QJsonParseError::NoError && document.isObject() &&
           document.object() == wanted;
}

// Expects text with bare line feeds; an existing CRLF would become CR CR LF.
QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// Sets the member at the path of keys, or removes it when value is undefined.
void setMember(QJsonObject &object, const QStringList &path, const QJsonValue &value)
{
    const QString key = path.first();
    // QJsonObject hands out values by copy, so the inner object is changed and then inserted back
    // at each level. A missing or non-object value on the way counts as an empty object, and
    // removing the last inner member leaves {} behind.
    if (path.size() > 1) {
        QJsonObject inner = object.value(key).toObject();
        setMember(inner, path.mid(1), value);
        object.insert(key, inner);
    } else if (value.isUndefined()) {
        object.remove(key);
    } else {
        object.insert(key, value);
    }
}

// The document with edits applied, each "a/b=<json>" to set member b of object a, or "a/b-" to
// remove it.
QJsonObject withEdits(const QByteArray &document, const QStringList &edits)
{
    QJsonObject object = parse(document);
    for (const QString &edit : edits) {
        // The first equals sign ends the path, so the value may contain more of them but a key may
        // not. Keys are plain text, not JSON-escaped, and a slash always separates levels.
        const qsizetype equals = edit.indexOf(QLatin1Char('='));
        if (equals < 0) {
            setMember(object, edit.chopped(1).split(QLatin1Char('/')), QJsonValue::Undefined);
        } else {
            // A QJsonDocument has an array or object at its top, so a bare value is wrapped:
            // "port=2222" is parsed as [2222] and element 0 is taken. A value that is not valid
            // JSON comes out as undefined and would remove the member.
            const QByteArray json = '[' + edit.mid(equals + 1).toUtf8() + ']';
            setMember(object, edit.left(equals).split(QLatin1Char('/')),
                      QJsonDocument::fromJson(json).array().at(0));
        }
    }
    return object;
}

// Picks a scalar for results 0 to 5 and a container for 6 and 7. From depth 2 on only scalars are
// drawn, which ends the recursion.
QJsonValue randomValue(QRandomGenerator &random, int depth)
{
    switch (random.bounded(depth > 1 ? 6 : 8)) {
    case 0:
        return random.bounded(-5, 100000);
    case 1:
        // Eighths are exact in binary, so 7 / 8.0 = 0.875 survives writing and reading without
        // rounding.
        return random.bounded(1000) / 8.0;
    case 2:
        return random.bounded(2) == 1;
    case 3:
        return QJsonValue::Null;
    case 4:
        // Mixes a non-ASCII letter with characters that must be escaped in JSON: quotes, a line
        // feed, a tab and a backslash.
        return QString::fromUtf8("caf\xC3\xA9 \"%1\"\n\t\\").arg(random.bounded(10));
    case 5:
        return QStringLiteral("v%1").arg(random.bounded(10));
    case 6: {
        QJsonArray array;
        for (int i = random.bounded(4); i > 0; --i)
            array.append(randomValue(random, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        // Up to three insertions from five names; a repeated name overwrites, and zero insertions
        // give an empty object.
        for (int i = random.bounded(4); i > 0; --i)
            object.insert(QStringLiteral("m%1").arg(random.bounded(5)),
                          randomValue(random, depth + 1));
        return object;
    }
    }
}

// One change somewhere in the object or below it: a value set, a member removed or added.
void randomEdit(QJsonObject &object, QRandomGenerator &random, int depth)
{
    // Some names exist in the sample and are overwritten, others are new. The upper-case, quoted
    // and non-ASCII ones exercise sorting and key escaping.
    static const QStringList names = {
        "name", "host", "port", "tunnel", "alpha", "Zeta", "k\"q", "\xC3\xA9t\xC3\xA9", "a", "zz"};
    const QStringList keys = object.keys();
    QStringList nested;
    for (const QString &key : keys) {
        if (object.value(key).isObject())
            nested.append(key);
    }
    // A choice whose condition fails ends in the last branch, so an empty object always gains a
    // member and the random bounds below are never zero.
    const int choice = random.bounded(4);
    // Descending while depth is below 3 is just enough to reach x in tunnel/nested/deep of the
    // sample used by randomEdits.
    if (choice == 0 && !nested.isEmpty() && depth < 3) {
        const QString key = nested.at(random.bounded(int(nested.size())));
        QJsonObject inner = object.value(key).toObject();
        randomEdit(inner, random, depth + 1);
        object.insert(key, inner);
    } else if (choice == 1 && !keys.isEmpty()) {
        object.remove(keys.at(random.bounded(int(keys.size()))));
    } else if (choice == 2 && !keys.isEmpty()) {
        object.insert(keys.at(random.bounded(int(keys.size()))), randomValue(random, depth));
    } else {
        object.insert(names.at(random.bounded(int(names.size()))), randomValue(random, depth));
    }
}

} // namespace

class TestJsonTextPatch : public QObject
{
    Q_OBJECT

private slots:
    void patch_data();
    void patch();
    void fallback_data();
    void fallback();
    void randomEdits_data();
    void randomEdits();
};

void TestJsonTextPatch::patch_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QByteArray>("expected");

    // A serialiser would sort these keys, write 1.0 as 1 and drop the uneven spacing, so this row
    // only passes if the text is returned untouched.
    const QByteArray odd = "\n { \"b\" :1.0,\"a\":[ 1,2 ],\r\n\t\"s\": \"caf\\u00e9\\n\" }  \n\n";
    QTest::newRow("unchanged") << odd << QStringList() << odd;

    QTest::newRow("changed string")
        << kHand << QStringList{R"(name="Build server")"} << QByteArray(R"({
  "name": "Build server",
  "host": "build.example",
  "port": 22,
  "tunnel": {
    "enabled": false,
    "jumpHost": "jump.example"
  },
  "favorite": true
}
)");
    QTest::newRow("changed nested member")
        << kHand << QStringList{"tunnel/enabled=true"} << QByteArray(R"({
  "name": "Build box",
  "host": "build.example",
  "port": 22,
  "tunnel": {
    "enabled": true,
    "jumpHost": "jump.example"
  },
  "favorite": true
}
)");
    // A scalar that becomes an object is spread over lines with the file's own two-space step, and
    // an object that becomes a scalar loses all its lines.
    QTest::newRow("changed type") << kHand << QStringList{"tunnel=false", R"(port={"ssh": 22})"}
                                  << QByteArray(R"({
  "name": "Build box",
  "host": "build.example",
  "port": {
    "ssh": 22
  },
  "tunnel": false,
  "favorite": true
}
)");
    QTest::newRow("changed array") << QByteArray(R"({
  "hosts": [
    "a",
    "b"
  ],
  "x": 1
}
)") << QStringList{R"(hosts=["a", "c"])"}
                                   << QByteArray(R"({
  "hosts": [
    "a",
    "c"
  ],
  "x": 1
}
)");

    QTest::newRow("removed middle member") << kHand << QStringList{"host-"} << QByteArray(R"({
  "name": "Build box",
  "port": 22,
  "tunnel": {
    "enabled": false,
    "jumpHost": "jump.example"
  },
  "favorite": true
}
)");
    QTest::newRow("removed first member") << kHand << QStringList{"name-"} << QByteArray(R"({
  "host": "build.example",
  "port": 22,
  "tunnel": {
    "enabled": false,
    "jumpHost": "jump.example"
  },
  "favorite": true
}
)");
    // The comma to remove here is the one after the previous member, since JSON allows none before
    // the closing brace.
    QTest::newRow("removed last member") << kHand << QStringList{"favorite-"} << QByteArray(R"({
  "name": "Build box",
  "host": "build.example",
  "port": 22,
  "tunnel": {
    "enabled": false,
    "jumpHost": "jump.example"
  }
}
)");
    QTest::newRow("removed nested object") << kHand << QStringList{"tunnel-"} << QByteArray(R"({
  "name": "Build box",
  "host": "build.example",
  "port": 22,
  "favorite": true
}
)");
    // Blank lines split the members into three groups: name, then host and port, then user and
    // key. Removing a member must not merge groups that still have members.
    const QByteArray groups = "{\n  \"name\": \"a\",\n\n  \"host\": \"h\",\n  \"port\": 22,\n\n"
                              "  \"user\": \"u\",\n  \"key\": \"k\"\n}\n";
    QTest::newRow("removed first of a group")
        << groups << QStringList{"host-"}
        << QByteArray("{\n  \"name\": \"a\",\n\n  \"port\": 22,\n\n  \"user\": \"u\",\n"
                      "  \"key\": \"k\"\n}\n");
    QTest::newRow("removed last of a group")
        << groups << QStringList{"port-"}
        << QByteArray("{\n  \"name\": \"a\",\n\n  \"host\": \"h\",\n\n  \"user\": \"u\",\n"
                      "  \"key\": \"k\"\n}\n");
    // Both blank lines around the group would now meet; one is left between name and user.
    QTest::newRow("removed a whole group")
        << groups << QStringList{"host-", "port-"}
        << QByteArray("{\n  \"name\": \"a\",\n\n  \"user\": \"u\",\n  \"key\": \"k\"\n}\n");
    // Removing b leaves a with its comma at the end of the line; removing c lets d move up to the
    // line's indentation.
    QTest::newRow("removed from a line of several")
        << QByteArray("{\n  \"a\": 1, \"b\": 2,\n  \"c\": 3, \"d\": 4\n}")
        << QStringList{"b-", "c-"} << QByteArray("{\n  \"a\": 1,\n  \"d\": 4\n}");
    QTest::newRow("removed with commas first on the line")
        << QByteArray("{ \"a\": 1\n, \"b\": 2\n, \"c\": 3\n}") << QStringList{"b-"}
        << QByteArray("{ \"a\": 1\n, \"c\": 3\n}");
    // The commas around b belong to different styles, and exactly one must survive: the one after
    // a goes, the one in front of c stays.
    QTest::newRow("removed between comma styles")
        << QByteArray("{\n  \"a\": 1,\n  \"b\": 2\n  , \"c\": 3\n}") << QStringList{"b-"}
        << QByteArray("{\n  \"a\": 1\n  , \"c\": 3\n}");
    // The line break between the braces stays, which is also how QJsonDocument writes an empty
    // object in indented form.
    QTest::newRow("removed only member")
        << QByteArray("{\n  \"a\": 1\n}\n") << QStringList{"a-"} << QByteArray("{\n}\n");
    QTest::newRow("removed only nested members")
        << kHand << QStringList{"tunnel/enabled-", "tunnel/jumpHost-"} << QByteArray(R"({
  "name": "Build box",
  "host": "build.example",
  "port": 22,
  "tunnel": {
  },
  "favorite": true
}
)");
    QTest::newRow("removed only member of one line")
        << QByteArray(R"({"t": {"x": 1}, "u": 2})") << QStringList{"t/x-"}
        << QByteArray(R"({"t": {}, "u": 2})");
    // No original member survives, yet the new ones still take the two-space indentation of the
    // removed one.
    QTest::newRow("replaced every member")
        << QByteArray("{\n  \"a\": 1\n}\n") << QStringList{"a-", "b=2", "c=3"}
        << QByteArray("{\n  \"b\": 2,\n  \"c\": 3\n}\n");

    // The top level starts with name before host, so it has no key order to follow and the new
    // member is appended.
    QTest::newRow("added into unordered object goes last")
        << kHand << QStringList{R"(user="alice")"} << QByteArray(R"({
  "name": "Build box",
  "host": "build.example",
  "port": 22,
  "tunnel": {
    "enabled": false,
    "jumpHost": "jump.example"
  },
  "favorite": true,
  "user": "alice"
}
)");
    // Order is judged per object: tunnel is sorted although the top level is not, so agent goes
    // before enabled and jumpPort after jumpHost.
    QTest::newRow("added into sorted nested object in key order")
        << kHand << QStringList{"tunnel/agent=true", "tunnel/jumpPort=2222"} << QByteArray(R"({
  "name": "Build box",
  "host": "build.example",
  "port": 22,
  "tunnel": {
    "agent": true,
    "enabled": false,
    "jumpHost": "jump.example",
    "jumpPort": 2222
  },
  "favorite": true
}
)");
    // Sorting is by character code, so Zulu comes before aardvark.
    QTest::newRow("added into sorted object in key order")
        << kSorted << QStringList{"beta=2", "omega=5", "aardvark=0", "Zulu=9"} << QByteArray(R"({
  "Zulu": 9,
  "aardvark": 0,
  "alpha": 1,
  "beta": 2,
  "delta": 4,
  "gamma": 3,
  "omega": 5
}
)");
    // With alpha gone, delta and gamma are still sorted, and beta goes in front of them.
    QTest::newRow("added with an order kept after a removal")
        << kSorted << QStringList{"alpha-", "beta=2"} << QByteArray(R"({
  "beta": 2,
  "delta": 4,
  "gamma": 3
}
)");
    // An empty document offers no indentation to copy, so the four spaces of QJsonDocument are
    // used. In the next row the enclosing object supplies two.
    QTest::newRow("added into empty document")
        << QByteArray("{}\n") << QStringList{"a=1"} << QByteArray("{\n    \"a\": 1\n}\n");
    QTest::newRow("added into empty nested object")
        << QByteArray("{\n  \"id\": \"a\",\n  \"tunnel\": {}\n}\n")
        << QStringList{"tunnel/enabled=true"} << QByteArray(R"({
  "id": "a",
  "tunnel": {
    "enabled": true
  }
}
)");
    QTest::newRow("added into one-line object")
        << QByteArray(R"({"a": 1, "c": 3})") << QStringList{"b=2", "d=4"}
        << QByteArray(R"({"a": 1, "b": 2, "c": 3, "d": 4})");
    // The separator is copied from between the members, here a comma without a space, while the
    // colon keeps its own space.
    QTest::newRow("added into one-line object with its own commas")
        << QByteArray(R"({"a": 1,"c": 3})") << QStringList{"b=2"}
        << QByteArray(R"({"a": 1,"b": 2,"c": 3})");
    // The compact style also reaches into the new value: the spaces in the edit's array and object
    // are not carried over.
    QTest::newRow("added into one-line object without spaces")
        << QByteArray("{\"a\":1}\n") << QStringList{R"(b=[1, {"x": 2}])"}
        << QByteArray("{\"a\":1,\"b\":[1,{\"x\":2}]}\n");
    // The object's own one-line form wins over the indentation of the file around it.
    QTest::newRow("added into one-line object in an indented file")
        << QByteArray("{\n  \"t\": {\"x\": 1, \"z\": 3}\n}\n") << QStringList{"t/y=2"}
        << QByteArray("{\n  \"t\": {\"x\": 1, \"y\": 2, \"z\": 3}\n}\n");
    // QJsonObject keeps its keys sorted, so depth comes first although the edit names viewOnly
    // first. Empty containers take two lines, as in QJsonDocument's indented output.
    QTest::newRow("added nested object, two spaces")
        << kHand << QStringList{R"(vnc={"viewOnly": true, "depth": 24, "list": [], "e": {}})"}
        << QByteArray(R"({
  "name": "Build box",
  "host": "build.example",
  "port": 22,
  "tunnel": {
    "enabled": false,
    "jumpHost": "jump.example"
  },
  "favorite": true,
  "vnc": {
    "depth": 24,
    "e": {
    },
    "list": [
    ],
    "viewOnly": true
  }
}
)");
    // Each nesting level adds one tab, down to five for the array element. An object with the
    // single member user counts as sorted, so key goes before it.
    QTest::newRow("added nested object, tabs")
        << QByteArray("{\n\t\"name\": \"a\",\n\t\"auth\": {\n\t\t\"user\": \"u\"\n\t}\n}\n")
        << QStringList{R"(auth/key={"path": "/k", "types": ["ed25519"]})"}
        << QByteArray("{\n\t\"name\": \"a\",\n\t\"auth\": {\n\t\t\"key\": {\n"
                      "\t\t\t\"path\": \"/k\",\n\t\t\t\"types\": [\n\t\t\t\t\"ed25519\"\n"
                      "\t\t\t]\n\t\t},\n\t\t\"user\": \"u\"\n\t}\n}\n");
    // The first member shares a line with the brace and shows no indentation, so c takes that of
    // b.
    QTest::newRow("added after a member on the brace line")
        << QByteArray("{ \"a\": 1,\n  \"b\": 2\n}") << QStringList{"c={\"d\": 3}"}
        << QByteArray("{ \"a\": 1,\n  \"b\": 2,\n  \"c\": {\n    \"d\": 3\n  }\n}");
    QTest::newRow("spacing around the colon kept")
        << QByteArray("{\n  \"a\" : 1,\n  \"b\" : 2\n}") << QStringList{"c=3"}
        << QByteArray("{\n  \"a\" : 1,\n  \"b\" : 2,\n  \"c\" : 3\n}");

    // Lines that are new, inside the port array as well as for added members, must end in CRLF
    // too; a mixed file would fail the byte comparison.
    QTest::newRow("line endings stay CRLF")
        << crlf(kHand)
        << QStringList{R"(name="Build server")", R"(user="alice")", "tunnel/jumpPort=22",
                       R"(port=[22, 2222])"}
        << crlf(R"({
  "name": "Build server",
  "host": "build.example",
  "port": [
    22,
    2222
  ],
  "tunnel": {
    "enabled": false,
    "jumpHost": "jump.example",
    "jumpPort": 22
  },
  "favorite": true,
  "user": "alice"
}
)");
    // The mark is an ordinary literal joined to the raw one, because raw strings do not interpret
    // \x escapes.
    QTest::newRow("byte order mark kept")
        << "\xEF\xBB\xBF" + kHand << QStringList{"port=2222", "host-"}
        << QByteArray("\xEF\xBB\xBF"
                      R"({
  "name": "Build box",
  "port": 2222,
  "tunnel": {
    "enabled": false,
    "jumpHost": "jump.example"
  },
  "favorite": true
}
)");
    QTest::newRow("white space around the document kept")
        << QByteArray("\n  {\"a\": 1}  \n\n") << QStringList{"a=2"}
        << QByteArray("\n  {\"a\": 2}  \n\n");

    QTest::newRow("escapes kept when unchanged") << QByteArray(R"({
  "path": "C:\\temp\/x",
  "greeting": "caf\u00e9 \"hi\"\n",
  "emoji": "\ud83d\ude00",
  "n": 1
})") << QStringList{"n=2"} << QByteArray(R"({
  "path": "C:\\temp\/x",
  "greeting": "caf\u00e9 \"hi\"\n",
  "emoji": "\ud83d\ude00",
  "n": 2
})");
    QTest::newRow("escaped keys matched by their text")
        << QByteArray(R"({"a\u0062": 1, "\ud83d\ude00": true, "q\"\\": 0})")
        << QStringList{"ab=2", QString::fromUtf8("\xF0\x9F\x98\x80=false"), R"(q"\=1)"}
        << QByteArray(R"({"a\u0062": 2, "\ud83d\ude00": false, "q\"\\": 1})");
    // A replaced string does not inherit the old escaping: the accented letter is written
    // directly, while the tab, the quotes and the control character are escaped.
    QTest::newRow("changed string escaped as the program writes it")
        << QByteArray(R"({"s": "a\u0041"})")
        << QStringList{QString::fromUtf8("s=\"tab\\there \\\"\xC3\xA9\\\" \\u0001\"")}
        << QByteArray("{\"s\": \"tab\\there \\\"\xC3\xA9\\\" \\u0001\"}");

    // Setting a to 1 and b to 100 changes no value, since 1.0 and 1e2 already mean that; numbers
    // are compared by value, not by text.
    QTest::newRow("number spellings kept when equal")
        << QByteArray(R"({"a": 1.0, "b": 1e2, "c": -0.50, "d": 1E+0, "s": "x"})")
        << QStringList{"a=1", "b=100", R"(s="y")"}
        << QByteArray(R"({"a": 1.0, "b": 1e2, "c": -0.50, "d": 1E+0, "s": "y"})");
    // Once the value differs the old spelling is lost: 1e2 set to 1e3 becomes 1000.
    QTest::newRow("changed numbers spelled as the program writes them")
        << QByteArray(R"({"a": 1.0, "b": 1e2})") << QStringList{"a=2.5", "b=1e3"}
        << QByteArray(R"({"a": 2.5, "b": 1000})");

    // Reading keeps the last of two equal keys, so a is 3 here and b=2 changes nothing.
    const QByteArray duplicates = R"({"a": 1, "b": 2, "a": 3})";
    QTest::newRow("duplicate key unchanged") << duplicates << QStringList{"b=2"} << duplicates;
    // Changing the first occurrence would have no effect, because the text would still read as 3.
    QTest::newRow("duplicate key changed in its last occurrence")
        << duplicates << QStringList{"a=4"} << QByteArray(R"({"a": 1, "b": 2, "a": 4})");
    // Removing only the last occurrence would bring the earlier value 1 back to life.
    QTest::newRow("duplicate key removed everywhere")
        << duplicates << QStringList{"a-"} << QByteArray(R"({"b": 2})");
    QTest::newRow("duplicate key of a nested object")
        << QByteArray(R"({"t": {"x": 1}, "t": {"x": 2, "y": 3}})") << QStringList{"t/y=4"}
        << QByteArray(R"({"t": {"x": 1}, "t": {"x": 2, "y": 4}})");
}

void TestJsonTextPatch::patch()
{
    QFETCH(QByteArray, original);
    QFETCH(QStringList, edits);
    QFETCH(QByteArray, expected);

    const QJsonObject wanted = withEdits(original, edits);
    const QByteArray patched = patchJsonText(original, wanted);
    // The meaning is checked before the bytes, so a patch that reads wrongly is reported with its
    // whole text.
    QVERIFY2(readsAs(patched, wanted), patched.constData());
    QCOMPARE(patched, expected);
}

// Each row is broken JSON or has no object at the top, so there are no members to patch and the
// old text is given up entirely.
void TestJsonTextPatch::fallback_data()
{
    QTest::addColumn<QByteArray>("original");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("white space only") << QByteArray(" \n");
    QTest::newRow("array document") << QByteArray(R"([{"a": 1}])");
    QTest::newRow("string document") << QByteArray(R"("text")");
    QTest::newRow("truncated") << QByteArray(R"({"a": 1)");
    QTest::newRow("garbage after") << QByteArray(R"({"a": 1} x)");
    QTest::newRow("two documents") << QByteArray(R"({"a": 1}{"a": 2})");
    QTest::newRow("trailing comma") << QByteArray(R"({"a": 1,})");
    QTest::newRow("comment") << QByteArray("{\"a\": 1 // one\n}");
    QTest::newRow("invalid UTF-8") << QByteArray("{\"a\": \"\xFF\"}");
    QTest::newRow("bad escape") << QByteArray(R"({"a": "\x"})");
}

void TestJsonTextPatch::fallback()
{
    QFETCH(QByteArray, original);

    // Built directly rather than with withEdits, because these originals have no object to edit.
    const QJsonObject wanted = parse(R"({"b": [1, {"c": true}], "a": "x"})");
    QCOMPARE(patchJsonText(original, wanted), QJsonDocument(wanted).toJson());
}

void TestJsonTextPatch::randomEdits_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<bool>("writtenByProgram");

    // Unsorted keys, the spellings 22.0 and 1e1, a blank line and a one-line nested object all
    // make this text differ from a fresh serialisation.
    const QByteArray sample = R"({
  "name": "Build box",
  "port": 22.0,

  "tunnel": {
    "jumpHost": "jump.example",
    "enabled": false,
    "nested": {"deep": {"x": 1e1}}
  },
  "tags": ["a", "b"],
  "auth": {}
}
)";
    QTest::newRow("two spaces") << sample << false;
    // Each pair of spaces becomes one tab, so four spaces of indentation turn into two tabs; the
    // single spaces after colons and commas stay.
    QByteArray tabs = crlf(sample);
    tabs.replace("  ", "\t");
    QTest::newRow("tabs and CRLF") << tabs << false;
    QTest::newRow("one line") << QJsonDocument(parse(sample)).toJson(QJsonDocument::Compact)
                              << false;
    // The flag marks the one row that starts in QJsonDocument's indented form, where patching and
    // rewriting must agree after every round.
    QTest::newRow("written by the program") << QJsonDocument(parse(sample)).toJson() << true;
}

// Chains of random edits, each patched into the text of the one before: the text always reads as
// what was saved, without the whole-document fallback; a file the program wrote itself stays
// exactly as a whole new serialisation would write it.
void TestJsonTextPatch::randomEdits()
{
    QFETCH(QByteArray, original);
    QFETCH(bool, writtenByProgram);

    // A fixed seed repeats the same edits on every run, so the round named in a failure can be
    // reached again.
    QRandomGenerator random(20240611);
    QByteArray text = original;
    for (int round = 0; round < 200; ++round) {
        QJsonObject wanted = parse(text);
        // One to three edits per round, as the upper bound is exclusive. They may cancel each
        // other or hit the same member.
        for (int edits = random.bounded(1, 4); edits > 0; --edits)
            randomEdit(wanted, random, 0);
        // A member left at the top keeps the file's own indentation in view.
        if (wanted.isEmpty())
            wanted.insert(QStringLiteral("name"), QStringLiteral("kept"));
        const QByteArray patched = patchJsonText(text, wanted);
        const QByteArray whole = QJsonDocument(wanted).toJson();
        // Holds the text before and after the patch, which is enough to replay a failing round by
        // itself.
        const QByteArray context =
            "round " + QByteArray::number(round) + ":\n" + text + "\nbecame:\n" + patched;
        QVERIFY2(readsAs(patched, wanted), context.constData());
        // The fallback returns exactly this whole serialisation, so for the other rows an equal
        // result would mean that the layout had been thrown away.
        if (writtenByProgram)
            QVERIFY2(patched == whole, context.constData());
        else
            QVERIFY2(patched != whole, context.constData());
        // Feeding the result back in lets small layout errors build up until a later round shows
        // them.
        text = patched;
    }
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_GUILESS_MAIN(TestJsonTextPatch)
#include "tst_jsontextpatch.moc"
