#include "vnc/KeySymMapping.h"

namespace vnc {

namespace {

quint32 specialKeySym(int key)
{
    switch (key) {
    case Qt::Key_Escape:
        return kKeySymEscape;
    // Shift+Tab arrives as Backtab; Shift itself has already gone out as its own key event.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return kKeySymTab;
    case Qt::Key_Backspace:
        return kKeySymBackSpace;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return kKeySymReturn;
    case Qt::Key_Insert:
        return kKeySymInsert;
    case Qt::Key_Delete:
        return kKeySymDelete;
    case Qt::Key_Home:
        return kKeySymHome;
    case Qt::Key_End:
        return kKeySymEnd;
    case Qt::Key_Left:
        return kKeySymLeft;
    case Qt::Key_Up:
        return kKeySymUp;
    case Qt::Key_Right:
        return kKeySymRight;
    case Qt::Key_Down:
        return kKeySymDown;
    case Qt::Key_PageUp:
        return kKeySymPageUp;
    case Qt::Key_PageDown:
        return kKeySymPageDown;
    case Qt::Key_Shift:
        return kKeySymShiftL;
    case Qt::Key_Control:
        return kKeySymControlL;
    case Qt::Key_Alt:
        return kKeySymAltL;
    // The platform reports the Super (Windows) keys as Meta or as Super.
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return kKeySymSuperL;
    case Qt::Key_Super_R:
        return kKeySymSuperR;
    case Qt::Key_Menu:
        return kKeySymMenu;
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return kKeySymF1 + quint32(key - Qt::Key_F1);
    return 0;
}

quint32 lowerCaseLetterKeySym(int key)
{
    return key >= Qt::Key_A && key <= Qt::Key_Z ? quint32(key) + 32 : 0;
}

// Qt's codes of the printable ASCII keys are their characters.
quint32 characterKeySym(int key)
{
    if (const quint32 letter = lowerCaseLetterKeySym(key))
        return letter;
    return key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde ? quint32(key) : 0;
}

// The first character of the text as a code point; 0xFFFFFFFF for a lone surrogate.
quint32 firstCodePoint(const QString &text)
{
    const QChar first = text.at(0);
    if (!first.isSurrogate())
        return first.unicode();
    if (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(1));
    return 0xFFFFFFFFu;
}

} // namespace

quint32 keySymFromQtKey(int key, const QString &text)
{
    if (const quint32 special = specialKeySym(key))
        return special;
    if (text.isEmpty())
        return lowerCaseLetterKeySym(key);

    const quint32 codePoint = firstCodePoint(text);
    // Ctrl+C gives the text "\x03", which is no key at all: the remote needs the C key.
    if (codePoint < 0x20 || codePoint == 0x7F)
        return characterKeySym(key);
    return keySymFromCharacter(codePoint);
}

quint32 keySymFromCharacter(quint32 codePoint)
{
    if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0))
        return 0;
    if (codePoint <= 0xFF)
        return codePoint;
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return kKeySymUnicodeOffset + codePoint;
}

} // namespace vnc
