#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// A hand-written RFB peer on 127.0.0.1 for protocol corners a real server never shows: it
// accepts up to maxConnections clients one after the other and runs the script on each.
class ScriptedRfbServer
{
public:
    // Runs on the server's thread with the connected socket and the connection's index (0, 1...).
    using Script = std::function<void(int socket, int index)>;

    ScriptedRfbServer(Script script, int maxConnections);
    // Cuts a connection still in progress, so a waiting script ends at once.
    ~ScriptedRfbServer();

    ScriptedRfbServer(const ScriptedRfbServer &) = delete;
    ScriptedRfbServer &operator=(const ScriptedRfbServer &) = delete;

    bool start();
    std::uint16_t port() const { return listenPort; }
    int connectionsAccepted() const { return accepted.load(); }

    // The start of every script: version 3.8 out, the client's version in.
    static bool exchangeVersion(int socket, const QByteArray &serverVersion = "RFB 003.008\n");
    // ServerInit for a 32-bit true-colour desktop of the given size.
    static QByteArray serverInit(std::uint16_t width, std::uint16_t height);

private:
    void run();

    Script script;
    int maxConnections;
    int listener = -1;
    std::uint16_t listenPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    std::atomic<int> activeSocket{-1};
    std::thread thread;
};
