#pragma once

#include "LoopbackRelay.h"
#include "XServerProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

// Xvnc on a display it picks itself, serving RFB on a Unix socket in a directory of its own (no
// TCP port of its own, so nothing to race for); clients reach it through a port on 127.0.0.1
// that counts their connections.
class XvncServer
{
public:
    // A wrapper, when given, runs first and gets the Xvnc command line as its arguments.
    XvncServer(const QStringList &arguments, int maxConnections,
               const QStringList &wrapper = QStringList());
    // Closes the port, then stops Xvnc with SIGTERM and waits for it.
    ~XvncServer();

    XvncServer(const XvncServer &) = delete;
    XvncServer &operator=(const XvncServer &) = delete;

    static QString program();
    bool start();
    std::uint16_t port() const { return relay ? relay->port() : 0; }
    // The server's own Unix socket, for a client that connects to it directly.
    QString socketPath() const;
    QString display() const { return xvnc.display(); }
    pid_t processId() const { return xvnc.processId(); }
    // Stops Xvnc and starts it again on the same socket: the port stays, and clients that
    // connect again reach the new server.
    bool restart();
    int connectionsAccepted() const { return relay ? relay->connectionsAccepted() : 0; }
    QString errorOutput() const { return xvnc.errorOutput(); }

private:
    bool startXvnc();

    QStringList arguments;
    int maxConnections;
    QStringList wrapper;
    QTemporaryDir directory;
    XServerProcess xvnc;
    std::unique_ptr<LoopbackRelay> relay;
};
