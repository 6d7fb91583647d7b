#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QWidget;

// One running Velmora per user, so that two processes never write the sessions tree from stale
// copies. The first process holds a lock file and listens on a local socket in a directory only
// the user can enter ($XDG_RUNTIME_DIR/velmora, else /tmp/velmora-<uid>); a later start asks it
// to come to the front and then ends. Both sides check that the peer runs as the same user. The
// lock belongs to a process id, so the lock and socket of a crashed instance are taken over.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        Primary,    // this process runs the window; activationRequested() brings it forward
        HandedOver, // another instance was asked to come forward; this process should end
        NoAnswer,   // another instance holds the lock but did not answer; this one should end
        Standalone, // no safe place for the lock and socket: run without the check
    };

    // The directory for the lock and socket; empty for the default.
    explicit SingleInstance(const QString &directory = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides the role, waiting a bounded time (a few seconds at most) for a running instance.
    Role start();

    // The program's private runtime directory (ssh::privateRuntimeDirectory); empty when it is
    // not safe (another owner, a link, or open to others).
    static QString defaultDirectory();
    QString socketPath() const;

    // Raises and activates a window, also from minimised.
    static void bringToFront(QWidget *window);

signals:
    void activationRequested();

private:
    void onNewConnection();
    void answer(QLocalSocket *socket);
    bool askRunningInstance();

    QString directory;
    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
};
