#pragma once

#include <QString>

namespace ssh {

// Reads ssh's own lines in a terminal for the port forwards it could not set up: a local or
// dynamic forward whose port ssh cannot listen on (with the reason of the "bind" line before),
// and a remote forward the server refused. ssh goes on without them unless told otherwise.
class ForwardFailureScanner
{
public:
    // For one plain line of terminal output: what failed, as "local port 8080 (Address already
    // in use)" or "remote port 80 (refused by the server)"; empty for any other line.
    QString scan(const QString &line);

private:
    QString lastBindError;
};

} // namespace ssh
