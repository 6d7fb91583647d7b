/*
 * Runs terminal output through a state machine whose state survives between calls, so an escape
 * sequence cut in two by a read is still recognised. In the ground state printable text is written
 * at a cursor into the current line. A CSI sequence is gathered in a buffer and applied to that
 * line when its final byte comes, while OSC and other strings are swallowed. A line feed hands the
 * line over with its trailing blanks cut. The pending line can be looked at without touching the
 * state; finishing resets everything.
 */
#include "terminal/TerminalTextFilter.h"

namespace {

const int kMaxLineLength = 1 << 16;
const int kMaxCsiLength = 64;

// What a line holds once written: no blanks left at its end by erasing or moving.
QString finished(const QString &line)
{
    int end = line.size();
    while (end > 0 && line.at(end - 1) == QLatin1Char(' '))
        --end;
    return line.left(end);
}

} // namespace

QStringList TerminalTextFilter::feed(const QString &text)
{
    QStringList lines;
    for (const QChar c : text) {
        const ushort code = c.unicode();
        switch (state) {
        case State::Ground:
            if (code == 0x1b) {
                state = State::Escape;
            } else if (code == 0x9b) {
                state = State::Csi;
                csi.clear();
            } else if (code == 0x9d) {
                state = State::Osc;
            } else if (code == 0x90 || code == 0x98 || code == 0x9e || code == 0x9f) {
                state = State::String;
            } else if (code == '\n') {
                lines << finished(line);
                line.clear();
                cursor = 0;
            } else if (code == '\r') {
                // The text stays and is overwritten from the left: "abc", a carriage return and
                // "X" leave "Xbc".
                cursor = 0;
            } else if (code == '\b') {
                cursor = qMax(0, cursor - 1);
            } else if (code == '\t') {
                // At least one blank, then on to the next multiple of 8: from 5 to 8, from 8 to
                // 16. At the length limit put() no longer moves the cursor, and the loop still
                // ends because 65536 is a multiple of 8.
                do {
                    put(QLatin1Char(' '));
                } while (cursor % 8 != 0);
            } else if (code >= 0x20 && code != 0x7f && !(code >= 0x80 && code < 0xa0)) {
                put(c);
            }
            break;
        case State::Escape:
            if (code == '[') {
                state = State::Csi;
                csi.clear();
            } else if (code == ']') {
                state = State::Osc;
            } else if (code == 'P' || code == 'X' || code == '^' || code == '_') {
                state = State::String;
            } else if (code >= 0x20 && code <= 0x2f) {
                // ESC ( B comes through here: the parenthesis is the intermediate, and B then ends
                // the sequence without being written.
                state = State::EscapeIntermediate;
            } else {
                state = State::Ground;
            }
            break;
        case State::EscapeIntermediate:
            if (code < 0x20 || code > 0x2f)
                state = State::Ground;
            break;
        case State::Csi:
            if (code >= 0x40 && code <= 0x7e) {
                applyCsi(c);
                state = State::Ground;
            } else if (code == 0x1b) {
                state = State::Escape;
            } else if (csi.size() < kMaxCsiLength) {
                csi += c;
            }
            break;
        case State::Osc:
            if (code == 0x07 || code == 0x9c)
                state = State::Ground;
            else if (code == 0x1b)
                state = State::OscEscape;
            break;
        case State::String:
            if (code == 0x9c)
                state = State::Ground;
            else if (code == 0x1b)
                state = State::StringEscape;
            break;
        case State::OscEscape:
        case State::StringEscape:
            // ESC \ ends the string; any other sequence ends it too.
            state = code == '\\' ? State::Ground : State::Escape;
            if (state == State::Escape && code == '[') {
                state = State::Csi;
                csi.clear();
            }
            break;
        }
    }
    return lines;
}

QString TerminalTextFilter::pendingLine() const
{
    return finished(line);
}

QString TerminalTextFilter::finish()
{
    const QString rest = pendingLine();
    *this = TerminalTextFilter();
    return rest;
}

void TerminalTextFilter::put(QChar c)
{
    if (cursor >= kMaxLineLength)
        return;
    // After a move to the right the cursor can be past the end: with "ab" and cursor 5, three
    // blanks fill the gap. At the end itself the gap is zero and this is a plain append.
    if (cursor < line.size())
        line[cursor] = c;
    else
        line += QString(cursor - line.size(), QLatin1Char(' ')) + c;
    ++cursor;
}

int TerminalTextFilter::csiParameter(int index, int fallback) const
{
    const QStringList parameters = csi.split(QLatin1Char(';'));
    if (index >= parameters.size())
        return fallback;
    // An empty, non-numeric or too large parameter fails toInt() and takes the fallback, so ESC [
    // K reads as mode 0.
    bool ok = false;
    const int value = parameters.at(index).toInt(&ok);
    return ok ? value : fallback;
}

void TerminalTextFilter::applyCsi(QChar final)
{
    // Private and intermediate forms (ESC [ ? 25 l) change no text.
    if (!csi.isEmpty() && !(csi.at(0).isDigit() || csi.at(0) == QLatin1Char(';')))
        return;
    const int n = qBound(1, csiParameter(0, 1), kMaxLineLength);
    switch (final.unicode()) {
    case 'K': {
        // Mode 1 blanks up to and including the cursor without shifting the rest: "abcdef" at
        // cursor 2 keeps "def" in its place. The cursor itself does not move.
        const int mode = csiParameter(0, 0);
        if (mode == 0)
            line.truncate(cursor);
        else if (mode == 1)
            line.replace(0, qMin(cursor + 1, line.size()),
                         QString(qMin(cursor + 1, line.size()), QLatin1Char(' ')));
        else if (mode == 2)
            line = QString(line.size(), QLatin1Char(' '));
        break;
    }
    case 'C':
        cursor = qMin(cursor + n, kMaxLineLength);
        break;
    case 'D':
        cursor = qMax(0, cursor - n);
        break;
    case 'G':
        // Columns count from 1 in the sequence and from 0 here: ESC [ 5 G gives 4, and a parameter
        // of 0 is raised to the first column.
        cursor = qBound(0, csiParameter(0, 1) - 1, kMaxLineLength);
        break;
    case 'P':
        if (cursor < line.size())
            line.remove(cursor, n);
        break;
    case '@':
        if (cursor < line.size())
            line.insert(cursor, QString(n, QLatin1Char(' ')));
        break;
    case 'X':
        for (int i = cursor; i < qMin(cursor + n, line.size()); ++i)
            line[i] = QLatin1Char(' ');
        break;
    default:
        break;
    }
}
