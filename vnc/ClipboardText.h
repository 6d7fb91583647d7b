#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Clipboard text as RFB carries it: Latin-1, lines ending in LF alone. libvncclient offers no
// UTF-8 clipboard, so characters that Latin-1 cannot hold become "?" on their way out.
namespace vnc {

// Larger cut texts are not taken in either direction.
inline constexpr int kMaxCutTextBytes = 1 << 20;
inline constexpr char kCutTextReplacement = '?';

// Local clipboard text for the server; nullopt when it is too long to send.
std::optional<QByteArray> cutTextFromClipboard(const QString &text);
// Server cut text for the local clipboard; nullopt when it is longer than the bound.
std::optional<QString> clipboardFromCutText(const char *data, int length);

} // namespace vnc
