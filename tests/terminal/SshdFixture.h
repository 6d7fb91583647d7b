#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throw-away sshd on a free loopback port, with the ssh client set up to reach it.
//
// Only the current user can log in, with a key made for this fixture; the remote shell is /bin/sh
// with the prompt "remote$ " and a home directory in the fixture's temporary directory. The
// directory clientBinDir() holds an "ssh" wrapper that runs the real client with a configuration
// that uses that key and trusts the fixture's host key, so that a program that runs "ssh" from
// the search path reaches the server without prompts. sshd stops when the fixture is destroyed,
// and also when the test process dies.
class SshdFixture
{
public:
    SshdFixture();
    ~SshdFixture();

    SshdFixture(const SshdFixture &) = delete;
    SshdFixture &operator=(const SshdFixture &) = delete;

    // Starts sshd; false when it cannot run here (errorString() says why).
    bool start();
    QString errorString() const { return error; }

    quint16 port() const { return serverPort; }
    QString userName() const;
    QString clientBinDir() const;

    // The arguments of the first call of the ssh wrapper; empty before it was called.
    QStringList firstClientArguments() const;

    // What sshd has logged so far, for failure messages.
    QString log();

private:
    bool writeFile(const QString &name, const QString &text,
                   QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner);
    bool run(const QString &program, const QStringList &arguments);
    bool startOnFreePort(const QString &sshdProgram);
    bool writeClientConfig(const QString &realSsh);
    bool canLogIn(const QString &realSsh);

    QTemporaryDir dir;
    QProcess *sshd = nullptr;
    QByteArray sshdLog;
    quint16 serverPort = 0;
    QString error;
};
