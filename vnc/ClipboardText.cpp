#include "vnc/ClipboardText.h"

namespace vnc {

std::optional<QByteArray> cutTextFromClipboard(const QString &text)
{
    // Every character gives at most one byte; an early look spares converting a huge text.
    if (text.size() > 2 * kMaxCutTextBytes)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            // CR LF and a lone CR both end a line.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            bytes.append('\n');
        } else if (c.unicode() <= 0xFF) {
            bytes.append(char(c.unicode()));
        } else {
            // A surrogate pair is one character.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            bytes.append(kCutTextReplacement);
        }
        if (bytes.size() > kMaxCutTextBytes)
            return std::nullopt;
    }
    return bytes;
}

std::optional<QString> clipboardFromCutText(const char *data, int length)
{
    if (length < 0 || length > kMaxCutTextBytes || (length > 0 && !data))
        return std::nullopt;
    return QString::fromLatin1(data, length);
}

} // namespace vnc
