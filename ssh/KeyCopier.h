#pragma once

#include "domain/SessionProfile.h"

#include <QObject>
#include <QString>

class QProcess;

namespace ssh {

class AskpassChannel;

// Adds a public key to the authorized keys of an SSH profile's login with ssh-copy-id, through
// the profile's jump hosts (sharing the connection to the last one, as the terminal does). The
// stored passwords of the profile and of its jump host answer their prompts; every other
// question (a password without a stored one, a host key, a key's passphrase) comes through
// askpassChannel()'s questionAsked, for dialogs. Nothing secret is put on a command line.
class KeyCopier : public QObject
{
    Q_OBJECT

public:
    explicit KeyCopier(QObject *parent = nullptr);
    ~KeyCopier() override;

    AskpassChannel *askpassChannel() const { return askpass; }

    // Why the key cannot be copied to that profile's host: not an SSH profile, a destination
    // ssh cannot be given (destinationProblem), a user or host that ssh-copy-id would hand to
    // ssh as an option. Empty when it can.
    static QString problem(const domain::SessionProfile &profile);
    // ssh-copy-id's arguments; empty when problem() names one.
    static QStringList arguments(const domain::SessionProfile &profile,
                                 const QString &publicKeyPath, const QString &controlDirectory);

    // False (with the reason) for a problem(), a public key file that is missing or not a
    // ".pub" file, no askpass channel, or while one runs.
    bool start(const domain::SessionProfile &profile, const QString &publicKeyPath,
               QString *error = nullptr);
    bool isRunning() const { return process != nullptr; }

signals:
    void finished(bool ok, const QString &message);

private:
    void onFinished(int exitCode, bool crashed);

    AskpassChannel *askpass = nullptr;
    QProcess *process = nullptr;
};

} // namespace ssh
