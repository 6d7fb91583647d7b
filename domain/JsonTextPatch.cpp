#include "domain/JsonTextPatch.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

#include <cstring>
#include <memory>
#include <vector>

namespace domain {

namespace {

// Where the pieces of one object stand in the original text.
struct ObjectSpan;

struct MemberSpan {
    QString key;                        // unescaped
    qsizetype keyBegin = 0;             // at the opening quote
    qsizetype keyEnd = 0;               // just after the closing quote
    qsizetype valueBegin = 0;           // first byte of the value
    qsizetype valueEnd = 0;             // just after the value
    std::unique_ptr<ObjectSpan> object; // when the value is an object
};

struct ObjectSpan {
    qsizetype open = 0;  // the '{'
    qsizetype close = 0; // the '}'
    std::vector<MemberSpan> members;
};

// QJsonDocument refuses deeper documents too; the limit keeps the recursion off the stack's end.
constexpr int kMaxDepth = 1024;

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Recursive descent over the bytes of a document, recording the spans of every object member.
// Values other than objects are only skipped over.
class Scanner
{
public:
    explicit Scanner(const QByteArray &text) : text(text) {}

    // The top-level object, after an optional UTF-8 byte order mark and white space, with nothing
    // but white space after it.
    bool scanDocument(ObjectSpan &root)
    {
        if (text.startsWith("\xEF\xBB\xBF"))
            pos = 3;
        skipWhitespace();
        if (!scanObject(root, 0))
            return false;
        skipWhitespace();
        return pos == text.size();
    }

private:
    bool at(char c) const { return pos < text.size() && text.at(pos) == c; }

    void skipWhitespace()
    {
        while (pos < text.size() && isWhitespace(text.at(pos)))
            ++pos;
    }

    bool scanValue(std::unique_ptr<ObjectSpan> *object, int depth)
    {
        if (pos >= text.size())
            return false;
        switch (text.at(pos)) {
        case '{':
            *object = std::make_unique<ObjectSpan>();
            return scanObject(**object, depth + 1);
        case '[':
            return scanArray(depth + 1);
        case '"':
            return scanString(nullptr);
        case 't':
            return scanWord("true");
        case 'f':
            return scanWord("false");
        case 'n':
            return scanWord("null");
        default:
            return scanNumber();
        }
    }

    bool scanObject(ObjectSpan &object, int depth)
    {
        if (depth > kMaxDepth || !at('{'))
            return false;
        object.open = pos++;
        skipWhitespace();
        if (!at('}')) {
            // Each turn consumes a member, so the loop ends with the text at the latest.
            while (true) {
                MemberSpan member;
                member.keyBegin = pos;
                if (!scanString(&member.key))
                    return false;
                member.keyEnd = pos;
                skipWhitespace();
                if (!at(':'))
                    return false;
                ++pos;
                skipWhitespace();
                member.valueBegin = pos;
                if (!scanValue(&member.object, depth))
                    return false;
                member.valueEnd = pos;
                object.members.push_back(std::move(member));
                skipWhitespace();
                if (at('}'))
                    break;
                if (!at(','))
                    return false;
                ++pos;
                skipWhitespace();
            }
        }
        object.close = pos++;
        return true;
    }

    bool scanArray(int depth)
    {
        if (depth > kMaxDepth || !at('['))
            return false;
        ++pos;
        skipWhitespace();
        if (at(']')) {
            ++pos;
            return true;
        }
        while (true) {
            std::unique_ptr<ObjectSpan> ignored;
            if (!scanValue(&ignored, depth))
                return false;
            skipWhitespace();
            if (at(']')) {
                ++pos;
                return true;
            }
            if (!at(','))
                return false;
            ++pos;
            skipWhitespace();
        }
    }

    // A string, unescaped into decoded when that is given. \u escapes go in as UTF-16 code units,
    // so that a surrogate pair written as two escapes becomes its one character.
    bool scanString(QString *decoded)
    {
        if (!at('"'))
            return false;
        ++pos;
        qsizetype runBegin = pos; // the bytes since the last escape
        const auto flushRun = [&] {
            if (decoded && pos > runBegin)
                decoded->append(
                    QString::fromUtf8(text.constData() + runBegin, int(pos - runBegin)));
        };
        while (pos < text.size()) {
            const char c = text.at(pos);
            if (c == '"') {
                flushRun();
                ++pos;
                return true;
            }
            if (c != '\\') {
                ++pos;
                continue;
            }
            flushRun();
            if (pos + 1 >= text.size())
                return false;
            const char escaped = text.at(pos + 1);
            pos += 2;
            QChar unit;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                unit = QLatin1Char(escaped);
                break;
            case 'b':
                unit = QLatin1Char('\b');
                break;
            case 'f':
                unit = QLatin1Char('\f');
                break;
            case 'n':
                unit = QLatin1Char('\n');
                break;
            case 'r':
                unit = QLatin1Char('\r');
                break;
            case 't':
                unit = QLatin1Char('\t');
                break;
            case 'u': {
                if (pos + 4 > text.size())
                    return false;
                char16_t code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexDigit(text.at(pos + i));
                    if (digit < 0)
                        return false;
                    code = char16_t(code * 16 + digit);
                }
                pos += 4;
                unit = QChar(code);
                break;
            }
            default:
                return false;
            }
            if (decoded)
                decoded->append(unit);
            runBegin = pos;
        }
        return false;
    }

    bool scanDigits()
    {
        const qsizetype begin = pos;
        while (pos < text.size() && isDigit(text.at(pos)))
            ++pos;
        return pos > begin;
    }

    bool scanNumber()
    {
        if (at('-'))
            ++pos;
        if (!scanDigits())
            return false;
        if (at('.')) {
            ++pos;
            if (!scanDigits())
                return false;
        }
        if (at('e') || at('E')) {
            ++pos;
            if (at('+') || at('-'))
                ++pos;
            if (!scanDigits())
                return false;
        }
        return true;
    }

    bool scanWord(const char *word)
    {
        const QByteArray expected(word);
        if (text.mid(pos, expected.size()) != expected)
            return false;
        pos += expected.size();
        return true;
    }

    const QByteArray &text;
    qsizetype pos = 0;
};

// How new text is written into an object, taken from the object itself where it shows, else from
// the object around it.
struct Layout {
    bool multiline = true;                       // one member per line
    QByteArray unit = QByteArrayLiteral("    "); // one level of indentation
    QByteArray eol = QByteArrayLiteral("\n");    // the document's line ending
    QByteArray colon = QByteArrayLiteral(": ");  // between a key and its value
    QByteArray comma = QByteArrayLiteral(", ");  // between the members of a one-line object
};

// The value as QJsonDocument spells it: the same numbers and escapes as a file the program writes.
QByteArray scalarText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

void writeValue(QByteArray &out, const QJsonValue &value, const Layout &layout,
                const QByteArray &indent)
{
    const QByteArray inner = indent + layout.unit;
    const auto beginItem = [&](bool first) {
        if (!first)
            out += layout.multiline ? QByteArrayLiteral(",") : layout.comma;
        if (layout.multiline)
            out += layout.eol + inner;
    };
    // Empty ones too are broken over two lines, as QJsonDocument writes them: a file the program
    // wrote itself then stays exactly what a whole new serialisation would be.
    const auto endContainer = [&](char close) {
        if (layout.multiline)
            out += layout.eol + indent;
        out += close;
    };

    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        out += '{';
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            beginItem(it == object.constBegin());
            out += scalarText(QJsonValue(it.key())) + layout.colon;
            writeValue(out, it.value(), layout, inner);
        }
        endContainer('}');
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        out += '[';
        for (qsizetype i = 0; i < array.size(); ++i) {
            beginItem(i == 0);
            writeValue(out, array.at(i), layout, inner);
        }
        endContainer(']');
    } else {
        out += scalarText(value);
    }
}

QByteArray valueText(const QJsonValue &value, const Layout &layout, const QByteArray &indent)
{
    QByteArray out;
    writeValue(out, value, layout, indent);
    return out;
}

qsizetype lineStart(const QByteArray &text, qsizetype pos)
{
    while (pos > 0 && text.at(pos - 1) != '\n')
        --pos;
    return pos;
}

// The spaces and tabs that begin the line holding pos.
QByteArray lineIndent(const QByteArray &text, qsizetype pos)
{
    const qsizetype begin = lineStart(text, pos);
    qsizetype end = begin;
    while (end < text.size() && (text.at(end) == ' ' || text.at(end) == '\t'))
        ++end;
    return text.mid(begin, end - begin);
}

bool beginsLine(const QByteArray &text, qsizetype pos)
{
    while (pos > 0 && (text.at(pos - 1) == ' ' || text.at(pos - 1) == '\t'))
        --pos;
    return pos == 0 || text.at(pos - 1) == '\n';
}

QByteArray span(const QByteArray &text, qsizetype begin, qsizetype end)
{
    return text.mid(begin, end - begin);
}

// An object's own layout, and the indentation of its members and of its closing brace.
struct ObjectLayout {
    Layout layout;
    QByteArray memberIndent;
    QByteArray closeIndent;
};

ObjectLayout layoutOf(const QByteArray &text, const ObjectSpan &object, const Layout &outer)
{
    ObjectLayout own{outer, QByteArray(), lineIndent(text, object.close)};
    const bool brokenOverLines = std::memchr(text.constData() + object.open, '\n',
                                             size_t(object.close - object.open)) != nullptr;
    const std::vector<MemberSpan> &members = object.members;
    if (!members.empty()) {
        own.layout.multiline = brokenOverLines;
        const QByteArray colon = span(text, members[0].keyEnd, members[0].valueBegin);
        if (!colon.contains('\n'))
            own.layout.colon = colon;
        if (!own.layout.multiline && members.size() > 1)
            own.layout.comma = span(text, members[0].valueEnd, members[1].keyBegin);
        else
            own.layout.comma = own.layout.colon.endsWith(' ') ? ", " : ",";
    } else if (brokenOverLines) {
        own.layout.multiline = true;
    }

    for (const MemberSpan &member : members) {
        if (beginsLine(text, member.keyBegin)) {
            own.memberIndent = lineIndent(text, member.keyBegin);
            if (own.memberIndent.size() > own.closeIndent.size() &&
                own.memberIndent.startsWith(own.closeIndent))
                own.layout.unit = own.memberIndent.mid(own.closeIndent.size());
            return own;
        }
    }
    own.memberIndent = own.closeIndent + own.layout.unit;
    return own;
}

// The separator between two kept members from the gaps that stood between them and the removed
// members in their way: the lines of removed members go, and one blank line that set a group of
// members apart stays.
QByteArray joinedGap(const std::vector<QByteArray> &gaps)
{
    const QByteArray &before = gaps.front();
    const QByteArray &after = gaps.back();
    if (gaps.size() == 1)
        return after;
    const qsizetype lastBreak = before.lastIndexOf('\n');
    const qsizetype firstBreak = after.indexOf('\n');
    if (lastBreak < 0 && firstBreak < 0) {
        // Both neighbours shared lines with removed members; the line break between those stays.
        for (const QByteArray &gap : gaps) {
            if (gap.contains('\n'))
                return gap;
        }
        return after;
    }
    if (firstBreak < 0)
        return before;
    if (lastBreak < 0)
        return after;
    const QByteArray head = before.left(lastBreak + 1);
    const QByteArray tail =
        head.count('\n') > 1 ? after.mid(after.lastIndexOf('\n') + 1) : after.mid(firstBreak + 1);
    const QByteArray joined = head + tail;
    return joined.count(',') == 1 ? joined : after;
}

bool keysSorted(const std::vector<MemberSpan> &members)
{
    for (size_t i = 1; i < members.size(); ++i) {
        if (members[i].key < members[i - 1].key)
            return false;
    }
    return true;
}

// The new text of the object at `object`, which reads as `had`, so that it reads as `wanted`.
QByteArray patchObject(const QByteArray &text, const ObjectSpan &object, const QJsonObject &had,
                       const QJsonObject &wanted, const Layout &outer)
{
    const ObjectLayout own = layoutOf(text, object, outer);
    const std::vector<MemberSpan> &members = object.members;

    QHash<QString, size_t> lastOccurrence;
    for (size_t i = 0; i < members.size(); ++i)
        lastOccurrence.insert(members[i].key, i);

    struct Kept {
        size_t index;
        QByteArray text;
    };
    std::vector<Kept> kept;
    for (size_t i = 0; i < members.size(); ++i) {
        const MemberSpan &member = members[i];
        const auto target = wanted.constFind(member.key);
        if (target == wanted.constEnd())
            continue;
        if (lastOccurrence.value(member.key) != i) {
            kept.push_back({i, span(text, member.keyBegin, member.valueEnd)});
            continue;
        }
        const QJsonValue before = had.value(member.key);
        const QJsonValue after = target.value();
        QByteArray memberText = span(text, member.keyBegin, member.valueBegin);
        if (before == after)
            memberText += span(text, member.valueBegin, member.valueEnd);
        else if (member.object && before.isObject() && after.isObject())
            memberText +=
                patchObject(text, *member.object, before.toObject(), after.toObject(), own.layout);
        else
            memberText += valueText(after, own.layout, own.memberIndent);
        kept.push_back({i, memberText});
    }

    // New members go before the first kept member whose key sorts after theirs when the keys are
    // in order, else at the end.
    const bool sorted = keysSorted(members);
    std::vector<std::vector<QByteArray>> insertedBefore(kept.size());
    std::vector<QByteArray> appended;
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
        if (lastOccurrence.contains(it.key()))
            continue;
        const QByteArray memberText = scalarText(QJsonValue(it.key())) + own.layout.colon +
                                      valueText(it.value(), own.layout, own.memberIndent);
        size_t slot = kept.size();
        for (size_t j = 0; sorted && j < kept.size(); ++j) {
            if (it.key() < members[kept[j].index].key) {
                slot = j;
                break;
            }
        }
        if (slot == kept.size())
            appended.push_back(memberText);
        else
            insertedBefore[slot].push_back(memberText);
    }

    const QByteArray separator =
        own.layout.multiline ? "," + own.layout.eol + own.memberIndent : own.layout.comma;
    QByteArray out = "{";
    if (kept.empty()) {
        if (appended.empty())
            return own.layout.multiline ? "{" + own.layout.eol + own.closeIndent + "}" : "{}";
        if (own.layout.multiline)
            out += own.layout.eol + own.memberIndent;
        else if (!members.empty())
            out += span(text, object.open + 1, members.front().keyBegin);
        for (size_t j = 0; j < appended.size(); ++j)
            out += (j == 0 ? QByteArray() : separator) + appended[j];
        if (own.layout.multiline)
            out += own.layout.eol + own.closeIndent;
        else if (!members.empty())
            out += span(text, members.back().valueEnd, object.close);
        return out + "}";
    }

    // The white space after '{' and before '}' stays, and so does the gap between two members
    // that were neighbours; removed members take their separators with them.
    out += span(text, object.open + 1, members.front().keyBegin);
    const auto gapAfter = [&](size_t index) {
        return span(text, members[index].valueEnd, members[index + 1].keyBegin);
    };
    for (size_t j = 0; j < kept.size(); ++j) {
        const size_t index = kept[j].index;
        if (j > 0) {
            std::vector<QByteArray> gaps;
            for (size_t i = kept[j - 1].index; i < index; ++i)
                gaps.push_back(gapAfter(i));
            out += joinedGap(gaps);
        }
        for (const QByteArray &inserted : insertedBefore[j])
            out += inserted + separator;
        out += kept[j].text;
    }
    for (const QByteArray &inserted : appended)
        out += separator + inserted;
    out += span(text, members.back().valueEnd, object.close);
    return out + "}";
}

QByteArray lineEnding(const QByteArray &text)
{
    const qsizetype newline = text.indexOf('\n');
    return newline > 0 && text.at(newline - 1) == '\r' ? QByteArrayLiteral("\r\n")
                                                       : QByteArrayLiteral("\n");
}

bool readsAs(const QByteArray &text, const QJsonObject &wanted)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    return error.error == QJsonParseError::NoError && document.isObject() &&
           document.object() == wanted;
}

} // namespace

QByteArray patchJsonText(const QByteArray &original, const QJsonObject &wanted)
{
    const auto fallback = [&] {
        return QJsonDocument(wanted).toJson(QJsonDocument::Indented);
    };

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(original, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fallback();
    const QJsonObject had = document.object();
    if (had == wanted)
        return original;

    ObjectSpan root;
    if (!Scanner(original).scanDocument(root))
        return fallback();
    Layout layout;
    layout.eol = lineEnding(original);
    const QByteArray patched = original.left(root.open) +
                               patchObject(original, root, had, wanted, layout) +
                               original.mid(root.close + 1);
    // Whatever the edit missed, a file that reads differently from what was saved is never written.
    return readsAs(patched, wanted) ? patched : fallback();
}

} // namespace domain
