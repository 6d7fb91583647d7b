#pragma once

#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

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
//
// In the background (setInBackground), no call waits for the keyring at all: the passwords are
// read on a thread of the store's own and arrive with loaded(); writes are kept at once and reach
// the keyring in the order they were made. A window uses that; tools and tests read and write
// in place.
class SecretStore : public QObject
{
    Q_OBJECT

public:
    SecretStore();
    ~SecretStore() override;

    SecretStore(const SecretStore &) = delete;
    SecretStore &operator=(const SecretStore &) = delete;

    // Before the first call only.
    void setInBackground(bool inBackground) { background = inBackground; }

    // Reads every password of this program (both roles) from the keyring: in place, or in the
    // background with loaded() at the end. Passwords the program wrote or removed meanwhile stay
    // as it left them.
    void load();
    // Whether a load has ended since the store was made (also when no keyring answered).
    bool isLoaded() const { return loadCount > 0; }
    bool isLoading() const { return loading; }
    // What is known now, by profile id.
    QHash<QString, QString> passwords(SecretRole role = SecretRole::Session) const;

    // Every password of this program in the role by profile id: the first call loads them, and
    // waits for that in the background too.
    QHash<QString, QString> loadAll(SecretRole role = SecretRole::Session);
    // Creates or replaces the entry of the id; the label lets a user recognise it in a keyring
    // manager.
    void store(const QString &id, const QString &profileName, const QString &password,
               SecretRole role = SecretRole::Session);
    void remove(const QString &id, SecretRole role = SecretRole::Session);

    // False once the store has fallen back to memory.
    bool isPersistent() const { return !memoryOnly; }
    // Why it fell back; empty while it has not.
    QString unavailableReason() const { return memoryOnlyReason; }

    // Waits until the keyring has answered every write made so far (each is bounded).
    void waitForWrites();

signals:
    // A load has ended; passwords() holds what it found.
    void loaded();
    // The keyring refused a password or did not answer: it is kept in memory only.
    void notStored(const QString &id, const QString &profileName, const QString &reason);

private:
    struct Entry {
        QString password;
        QString label;
    };
    struct LoadResult;

    void applyLoad(const LoadResult &result);
    void applyWrite(const QString &id, const QString &profileName, const QString &error);
    void fallBackToMemory(const QString &reason);
    // Runs job on the store's thread in the background, else here.
    void run(std::function<void()> job);

    bool background = false;
    bool memoryOnly = false;
    QString memoryOnlyReason;
    bool loading = false;
    int loadCount = 0;
    // What the keyring holds for this program (or, once in memory, all there is); it spares the
    // D-Bus round trip of a write that would change nothing.
    QHash<QPair<int, QString>, Entry> entries;
    // Written or removed while a load ran: what the load found of them is out of date.
    QSet<QPair<int, QString>> changedWhileLoading;
    std::shared_ptr<struct KeyringThread> thread;
};

} // namespace domain
