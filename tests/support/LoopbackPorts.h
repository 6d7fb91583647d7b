#pragma once

#include <QtGlobal>

// A port on 127.0.0.1 that nobody listened on a moment ago; 0 when none could be had.
quint16 freeLoopbackPort();
// Whether a connection to 127.0.0.1:port is accepted (waits at most 3 s).
bool loopbackPortAccepts(quint16 port);
