#include "XvncServer.h"

#include <QFile>
#include <QStandardPaths>

XvncServer::XvncServer(const QStringList &arguments, int maxConnections, const QStringList &wrapper)
    : arguments(arguments), maxConnections(maxConnections), wrapper(wrapper)
{}

XvncServer::~XvncServer()
{
    relay.reset();
    xvnc.stop();
}

QString XvncServer::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("Xvnc"));
}

QString XvncServer::socketPath() const
{
    return directory.filePath(QStringLiteral("rfb"));
}

bool XvncServer::start()
{
    if (!startXvnc())
        return false;
    relay = std::make_unique<LoopbackRelay>(QFile::encodeName(socketPath()), maxConnections);
    return relay->start();
}

bool XvncServer::restart()
{
    xvnc.stop();
    QFile::remove(socketPath());
    return startXvnc();
}

bool XvncServer::startXvnc()
{
    if (!directory.isValid() || program().isEmpty())
        return false;
    const QStringList command = wrapper +
                                QStringList{program(),
                                            QStringLiteral("-rfbunixpath"),
                                            socketPath(),
                                            QStringLiteral("-rfbport"),
                                            QStringLiteral("-1"),
                                            QStringLiteral("-localhost"),
                                            QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp")} +
                                arguments;
    return xvnc.start(command);
}
