#pragma once

#include <QString>
#include <QStringList>

// Turns what a program writes to its terminal into the plain lines a person saw: escape and
// control sequences are dropped, and what they did to the line being written is applied (a
// carriage return starts it over, a backspace steps back, erasing and moving within the line as
// a line editor does), so that an edited command line or a progress counter ends up as shown.
// Screen-wide moves (full-screen programs) are not followed: their text comes out as written.
class TerminalTextFilter
{
public:
    // The lines that text completed; a sequence split between calls is carried over.
    QStringList feed(const QString &text);
    // The line not yet ended by a line feed; empty when there is none.
    QString pendingLine() const;
    // pendingLine(), and the filter starts over.
    QString finish();

private:
    enum class State {
        Ground,
        Escape,
        EscapeIntermediate,
        Csi,
        Osc,
        OscEscape,
        String,
        StringEscape
    };

    void put(QChar c);
    void applyCsi(QChar final);
    int csiParameter(int index, int fallback) const;

    State state = State::Ground;
    QString line;
    int cursor = 0;
    QString csi;
};
