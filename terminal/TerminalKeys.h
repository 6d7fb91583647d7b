#pragma once

class QKeyEvent;

namespace TerminalKeys {

// Keys a terminal keeps while it has the keyboard, before any shortcut of the program: every
// Ctrl+letter without Shift or Alt (^Q, ^W, ^F are the shell's and editors'). The program's own
// keys there are the Ctrl+Shift ones, as in other terminal programs.
bool claimsKey(const QKeyEvent &key);

} // namespace TerminalKeys
