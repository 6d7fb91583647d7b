/*
 * Picks and probes TCP ports on 127.0.0.1.
 */
#include "LoopbackPorts.h"

#include <QTcpServer>
#include <QTcpSocket>

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free one.
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    // The probe closes on return, so another process could still take the port.
    return probe.serverPort();
}

bool loopbackPortAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    const bool connected = socket.waitForConnected(3000);
    socket.abort();
    return connected;
}
