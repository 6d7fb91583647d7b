#pragma once

#include <QHash>
#include <QPair>
#include <QString>

namespace domain {

// What a password is for. Each role has a keyring schema of its own, so that a program that knows
// only profile passwords never mistakes another kind for one.
enum class SecretRole {
    // The profile's own login (auth.password).
    Session,
    // The login on the jump host of the profile's tunnel (tunnel.jumpPassword).
    JumpHost,
};

// Profile passwords in the desktop keyring (freedesktop Secret Service), one entry per profile id.
// When no keyring answers, or it is locked, the passwords are kept in memory for the running
// process only (one warning on standard error) and the keyring is left alone, so that nothing in
// it is lost. Every call waits a bounded time, so a missing keyring never stalls the program.
class SecretStore
{
public:
    SecretStore();
    ~SecretStore();

    SecretStore(const SecretStore &) = delete;
    SecretStore &operator=(const SecretStore &) = delete;

    // Every password of this program in the role by profile id, read with one search.
    QHash<QString, QString> loadAll(SecretRole role = SecretRole::Session);
    // Creates or replaces the entry of the id; the label lets a user recognise it in a keyring
    // manager.
    void store(const QString &id, const QString &profileName, const QString &password,
               SecretRole role = SecretRole::Session);
    void remove(const QString &id, SecretRole role = SecretRole::Session);

    // False once the store has fallen back to memory.
    bool isPersistent() const { return !memoryOnly; }

private:
    struct Entry {
        QString password;
        QString label;
    };

    void fallBackToMemory(const QString &reason);

    bool memoryOnly = false;
    // What the keyring holds for this program (or, once in memory, all there is); it spares the
    // D-Bus round trip of a write that would change nothing.
    QHash<QPair<int, QString>, Entry> entries;
};

} // namespace domain
