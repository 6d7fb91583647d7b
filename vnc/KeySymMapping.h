#pragma once

#include <QString>
#include <QtGlobal>

// X keysyms that a VNC session sends, and the translation of Qt key events into them. Pure
// functions, so that the session widget and its tests share one table.
namespace vnc {

inline constexpr quint32 kKeySymBackSpace = 0xFF08;
inline constexpr quint32 kKeySymTab = 0xFF09;
inline constexpr quint32 kKeySymReturn = 0xFF0D;
inline constexpr quint32 kKeySymEscape = 0xFF1B;
inline constexpr quint32 kKeySymHome = 0xFF50;
inline constexpr quint32 kKeySymLeft = 0xFF51;
inline constexpr quint32 kKeySymUp = 0xFF52;
inline constexpr quint32 kKeySymRight = 0xFF53;
inline constexpr quint32 kKeySymDown = 0xFF54;
inline constexpr quint32 kKeySymPageUp = 0xFF55;
inline constexpr quint32 kKeySymPageDown = 0xFF56;
inline constexpr quint32 kKeySymEnd = 0xFF57;
inline constexpr quint32 kKeySymInsert = 0xFF63;
inline constexpr quint32 kKeySymDelete = 0xFFFF;
inline constexpr quint32 kKeySymShiftL = 0xFFE1;
inline constexpr quint32 kKeySymControlL = 0xFFE3;
inline constexpr quint32 kKeySymAltL = 0xFFE9;
inline constexpr quint32 kKeySymSuperL = 0xFFEB;
inline constexpr quint32 kKeySymSuperR = 0xFFEC;
inline constexpr quint32 kKeySymMenu = 0xFF67;
// F2 to F35 follow consecutively.
inline constexpr quint32 kKeySymF1 = 0xFFBE;
// Characters beyond Latin-1 are keysyms of their own: this offset plus the code point.
inline constexpr quint32 kKeySymUnicodeOffset = 0x01000000;

// The keysym of a key event: key is a Qt::Key, text the event's text. Special keys come from a
// table (left and right modifiers both give the left keysym); other keys send their text's
// character. A control character, as the platform produces for Ctrl with a letter, sends the
// key's own character instead (lower case for letters). 0 when the key sends nothing.
quint32 keySymFromQtKey(int key, const QString &text);
// The keysym that types one character (a Unicode code point), as text that an input method
// composed; 0 for control characters and what is no character.
quint32 keySymFromCharacter(quint32 codePoint);

} // namespace vnc
