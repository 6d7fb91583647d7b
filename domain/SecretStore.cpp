#include "domain/SecretStore.h"

// GLib's headers use "signals" as an identifier; keep Qt's macro out of their way.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>
#include <QtGlobal>

#include <atomic>

namespace domain {

namespace {

// A missing or hung Secret Service must not stall start-up: connecting is bounded tightly. A
// service that answered gets longer for the single search that reads every entry, which costs
// about a millisecond per entry with gnome-keyring.
constexpr guint kConnectTimeoutMs = 2000;
constexpr guint kSearchTimeoutMs = 30000;
constexpr guint kWriteTimeoutMs = 5000;

constexpr const char *kProfileIdAttribute = "profile-id";

// SECRET_SCHEMA_NONE makes libsecret match the schema name as well as the attributes, which keeps
// two schemas with the same attribute apart. The name pointer is kept as it is, so it has to
// outlive the schema; the null entry ends the attribute list.
SecretSchema makeSchema(const char *name)
{
    SecretSchema s{};
    s.name = name;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {kProfileIdAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
}

// The schemas are function statics, so the returned pointer stays valid for asynchronous calls
// that are still using it.
const SecretSchema *passwordSchema(SecretRole role = SecretRole::Session)
{
    static const SecretSchema session = makeSchema("app.velmora.SessionPassword");
    static const SecretSchema jumpHost = makeSchema("app.velmora.JumpHostPassword");
    return role == SecretRole::JumpHost ? &jumpHost : &session;
}

// With the role in the key, one profile id can hold a session password and a jump host password
// side by side.
QPair<int, QString> keyOf(SecretRole role, const QString &id)
{
    return qMakePair(int(role), id);
}

// The id tells profiles of the same name apart. Both values go into one arg call, so a "%2" inside
// a profile name is not taken for a placeholder.
QString labelFor(SecretRole role, const QString &profileName, const QString &id)
{
    return role == SecretRole::JumpHost
               ? QStringLiteral("Velmora jump host password: %1 (%2)").arg(profileName, id)
               : QStringLiteral("Velmora session password: %1 (%2)").arg(profileName, id);
}

// Runs one asynchronous libsecret call in a private main context and waits for it; when the
// deadline passes first the call is cancelled, which GDBus answers at once.
class BoundedCall
{
public:
    // abort, when given, cuts the call short from another thread (a store that is going away).
    explicit BoundedCall(guint timeoutMs, GCancellable *abort = nullptr)
        : context(g_main_context_new())
        , cancellable(g_cancellable_new())
        , timeout(g_timeout_source_new(timeoutMs))
        , abort(abort)
    {
        g_main_context_push_thread_default(context);
        g_source_set_callback(timeout, &BoundedCall::onTimeout, cancellable, nullptr);
        g_source_attach(timeout, context);
        if (abort)
            abortHandler = g_cancellable_connect(abort, G_CALLBACK(&BoundedCall::onAbort),
                                                 cancellable, nullptr);
    }

    ~BoundedCall()
    {
        if (abort)
            g_cancellable_disconnect(abort, abortHandler);
        g_source_destroy(timeout);
        g_source_unref(timeout);
        if (result)
            g_object_unref(result);
        g_object_unref(cancellable);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    BoundedCall(const BoundedCall &) = delete;
    BoundedCall &operator=(const BoundedCall &) = delete;

    GCancellable *cancel() const { return cancellable; }
    // GLib drops its own reference once the callback returns; the one taken here keeps the result
    // for the finish function until the destructor releases it.
    static void onReady(GObject *, GAsyncResult *res, gpointer self)
    {
        static_cast<BoundedCall *>(self)->result = G_ASYNC_RESULT(g_object_ref(res));
    }

    // The result stays owned by this object, so the finish function has to run while it lives. A
    // timeout does not end the loop itself: it cancels the call, whose callback then delivers a
    // result carrying the error. Leaving earlier would let that callback write to a destroyed
    // object.
    GAsyncResult *wait()
    {
        while (!result)
            g_main_context_iteration(context, TRUE);
        return result;
    }

private:
    static gboolean onTimeout(gpointer cancellable)
    {
        g_cancellable_cancel(G_CANCELLABLE(cancellable));
        return G_SOURCE_REMOVE;
    }
    static void onAbort(GCancellable *, gpointer cancellable)
    {
        g_cancellable_cancel(G_CANCELLABLE(cancellable));
    }

    GMainContext *context;
    GCancellable *cancellable;
    GSource *timeout;
    GCancellable *abort;
    gulong abortHandler = 0;
    GAsyncResult *result = nullptr;
};

// Takes over the error and frees it, so the caller must not use it afterwards.
QString takeMessage(GError *error)
{
    if (!error)
        return QStringLiteral("no answer");
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

// The shared service connection with an open session, or null and the reason.
SecretService *connectService(QString *reason, GCancellable *abort = nullptr)
{
    BoundedCall call(kConnectTimeoutMs, abort);
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, call.cancel(), &BoundedCall::onReady, &call);
    GError *error = nullptr;
    SecretService *service = secret_service_get_finish(call.wait(), &error);
    if (!service)
        *reason = takeMessage(error);
    return service;
}

// The table holds its own copies of the strings, so the local UTF-8 buffer may go. The caller
// releases the table.
GHashTable *attributesForId(SecretRole role, const QString &id)
{
    const QByteArray idUtf8 = id.toUtf8();
    return secret_attributes_build(passwordSchema(role), kProfileIdAttribute, idUtf8.constData(),
                                   nullptr);
}

std::atomic<bool> gWarned{false};

// One line on standard error per process, however many calls fail.
void warnOnce(const QString &message)
{
    // exchange returns the previous value, so among several threads exactly one prints. The text
    // goes through "%s" because a keyring message may contain percent signs.
    if (!gWarned.exchange(true))
        qWarning("%s", qUtf8Printable(message));
}

// An error that says the keyring the cached connection spoke to has gone (its daemon ended):
// another may have taken its place, so one more connection is worth a try.
bool serviceIsGone(const GError *error)
{
    return error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
                     g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED));
}

// One entry as the keyring holds it.
struct FoundEntry {
    int role = 0;
    QString id;
    QString password;
    QString label;
};

// Reads the role's entries; false with the reason when the keyring answered with an error.
bool readRole(SecretService *service, SecretRole role, GCancellable *abort,
              QList<FoundEntry> *found, bool *locked, QString *error, bool *silent, bool *gone)
{
    GHashTable *all = g_hash_table_new(g_str_hash, g_str_equal);
    GList *items = nullptr;
    GError *gerror = nullptr;
    {
        BoundedCall call(kSearchTimeoutMs, abort);
        secret_service_search(
            service, passwordSchema(role), all,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
            call.cancel(), &BoundedCall::onReady, &call);
        items = secret_service_search_finish(service, call.wait(), &gerror);
    }
    g_hash_table_unref(all);
    if (gerror) {
        // No answer within the bound is no keyring; an answer that is an error is one that could
        // not be read.
        *silent = g_error_matches(gerror, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
                  g_error_matches(gerror, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                  g_error_matches(gerror, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                  g_error_matches(gerror, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT);
        *gone = serviceIsGone(gerror);
        *error = takeMessage(gerror);
        return false;
    }
    for (GList *node = items; node; node = node->next) {
        SecretItem *item = SECRET_ITEM(node->data);
        if (secret_item_get_locked(item)) {
            *locked = true;
            continue;
        }
        GHashTable *attributes = secret_item_get_attributes(item);
        const auto *id =
            static_cast<const char *>(g_hash_table_lookup(attributes, kProfileIdAttribute));
        SecretValue *value = secret_item_get_secret(item);
        if (id && value) {
            gsize length = 0;
            const gchar *data = secret_value_get(value, &length);
            gchar *label = secret_item_get_label(item);
            found->append({int(role), QString::fromUtf8(id),
                           QString::fromUtf8(data, static_cast<int>(length)),
                           QString::fromUtf8(label)});
            g_free(label);
        }
        if (value)
            secret_value_unref(value);
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return true;
}

} // namespace

// The store's own thread for the keyring's calls, one at a time, in the order they were made.
struct KeyringThread {
    KeyringThread() : closing(g_cancellable_new())
    {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }
    ~KeyringThread() { g_object_unref(closing); }

    QThreadPool pool;
    // Cancelled when the store goes: a load that waits for a hung keyring is cut short, a write
    // is not (each is bounded).
    GCancellable *closing;
    // Set on the thread once a write failed: the writes queued after it are not tried.
    std::atomic<bool> gone{false};
};

namespace {

// One write to the keyring, tried once more on a fresh connection when the daemon the cached one
// spoke to has gone; the failure in the keyring's words, empty when it was done. Once a write has
// failed, the ones queued after it are not tried.
QString writeToKeyring(KeyringThread &keyring,
                       const std::function<bool(SecretService *, GError **)> &write)
{
    if (keyring.gone)
        return QStringLiteral("the keyring refused an earlier password");
    QString failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SecretService *service = connectService(&failure);
        if (!service)
            break;
        GError *error = nullptr;
        const bool done = write(service, &error);
        g_object_unref(service);
        if (done) {
            failure.clear();
            break;
        }
        const bool gone = serviceIsGone(error);
        failure = takeMessage(error);
        if (!gone)
            break;
        secret_service_disconnect();
    }
    if (!failure.isEmpty())
        keyring.gone = true;
    return failure;
}

} // namespace

struct SecretStore::LoadResult {
    QString unavailable; // no keyring to talk to
    QString unreadable;  // a keyring that could not be read
    bool locked = false;
    QList<FoundEntry> found;
};

SecretStore::SecretStore() : thread(std::make_shared<KeyringThread>()) {}

SecretStore::~SecretStore()
{
    g_cancellable_cancel(thread->closing);
    // Every job is bounded; a password written just before the window closed still lands.
    thread->pool.waitForDone();
}

void SecretStore::run(std::function<void()> job)
{
    if (background)
        thread->pool.start(std::move(job));
    else
        job();
}

void SecretStore::fallBackToMemory(const QString &reason)
{
    if (!memoryOnly)
        memoryOnlyReason = reason;
    memoryOnly = true;
    warnOnce(QStringLiteral("Velmora: the desktop keyring is not available (%1); passwords are "
                            "kept in memory until Velmora quits and are not saved.")
                 .arg(reason));
}

void SecretStore::load()
{
    if (memoryOnly || loading) {
        if (!loading) {
            ++loadCount;
            emit loaded();
        }
        return;
    }
    loading = true;
    changedWhileLoading.clear();
    const std::shared_ptr<KeyringThread> keyring = thread;
    const bool inBackground = background;
    run([this, keyring, inBackground] {
        LoadResult result;
        for (int attempt = 0; attempt < 2; ++attempt) {
            result = LoadResult();
            QString reason;
            SecretService *service = connectService(&reason, keyring->closing);
            if (!service) {
                result.unavailable = reason;
                break;
            }
            bool gone = false;
            for (SecretRole role : {SecretRole::Session, SecretRole::JumpHost}) {
                bool silent = false;
                if (!readRole(service, role, keyring->closing, &result.found, &result.locked,
                              &result.unreadable, &silent, &gone)) {
                    if (silent) {
                        result.unavailable = QStringLiteral("the keyring did not answer");
                        result.unreadable.clear();
                    }
                    break;
                }
            }
            g_object_unref(service);
            if (!gone)
                break;
            // The daemon it spoke to ended: a new connection finds the one now there, or none.
            secret_service_disconnect();
        }
        if (inBackground)
            QMetaObject::invokeMethod(
                this, [this, result] { applyLoad(result); }, Qt::QueuedConnection);
        else
            applyLoad(result);
    });
}

void SecretStore::applyLoad(const LoadResult &result)
{
    loading = false;
    if (!result.unavailable.isEmpty()) {
        fallBackToMemory(result.unavailable);
    } else if (!result.unreadable.isEmpty()) {
        // The keyring answered, so new passwords still go there; entries that could not be read
        // are never removed, because only what was read or written is known.
        warnOnce(QStringLiteral("Velmora: could not read the passwords from the desktop keyring "
                                "(%1); they stay in the keyring but are not filled in for this "
                                "session.")
                     .arg(result.unreadable));
    } else {
        // The first reading says what the keyring holds. Later ones are for profiles that came
        // since: what the store knows stays as it is, also when the keyring now shows less (it
        // was locked, or another took its place).
        const bool first = loadCount == 0;
        for (auto it = entries.begin(); first && it != entries.end();) {
            if (changedWhileLoading.contains(it.key()))
                ++it;
            else
                it = entries.erase(it);
        }
        for (const FoundEntry &entry : result.found) {
            const QPair<int, QString> key{entry.role, entry.id};
            if (!changedWhileLoading.contains(key) && (first || !entries.contains(key)))
                entries.insert(key, {entry.password, entry.label});
        }
        // Writing would prompt or fail, and removing entries that could not be read would lose
        // them.
        if (result.locked)
            fallBackToMemory(QStringLiteral("the keyring is locked"));
    }
    changedWhileLoading.clear();
    ++loadCount;
    emit loaded();
}

QHash<QString, QString> SecretStore::passwords(SecretRole role) const
{
    QHash<QString, QString> found;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key().first == int(role))
            found.insert(it.key().second, it->password);
    }
    return found;
}

QHash<QString, QString> SecretStore::loadAll(SecretRole role)
{
    if (!isLoaded()) {
        load();
        waitForWrites();
    }
    return passwords(role);
}

void SecretStore::waitForWrites()
{
    if (!background)
        return;
    thread->pool.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void SecretStore::applyWrite(const QString &id, const QString &profileName, const QString &error)
{
    if (error.isEmpty())
        return;
    fallBackToMemory(error);
    emit notStored(id, profileName, error);
}

void SecretStore::store(const QString &id, const QString &profileName, const QString &password,
                        SecretRole role)
{
    const Entry entry{password, labelFor(role, profileName, id)};
    const auto known = entries.constFind(keyOf(role, id));
    if (known != entries.cend() && known->password == entry.password && known->label == entry.label)
        return;
    entries.insert(keyOf(role, id), entry);
    if (loading)
        changedWhileLoading.insert(keyOf(role, id));
    if (memoryOnly)
        return;

    const std::shared_ptr<KeyringThread> keyring = thread;
    const bool inBackground = background;
    run([this, keyring, inBackground, id, profileName, password, role, label = entry.label] {
        const QString failure =
            writeToKeyring(*keyring, [&](SecretService *service, GError **error) {
                const QByteArray secret = password.toUtf8();
                const QByteArray labelUtf8 = label.toUtf8();
                SecretValue *value =
                    secret_value_new(secret.constData(), secret.size(), "text/plain");
                GHashTable *attributes = attributesForId(role, id);
                bool stored = false;
                {
                    BoundedCall call(kWriteTimeoutMs);
                    secret_service_store(service, passwordSchema(role), attributes,
                                         SECRET_COLLECTION_DEFAULT, labelUtf8.constData(), value,
                                         call.cancel(), &BoundedCall::onReady, &call);
                    stored = secret_service_store_finish(service, call.wait(), error);
                }
                g_hash_table_unref(attributes);
                secret_value_unref(value);
                return stored;
            });
        const auto apply = [this, id, profileName, failure] {
            applyWrite(id, profileName, failure);
        };
        if (inBackground)
            QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
        else
            apply();
    });
}

void SecretStore::remove(const QString &id, SecretRole role)
{
    if (!entries.contains(keyOf(role, id)))
        return;
    entries.remove(keyOf(role, id));
    if (loading)
        changedWhileLoading.insert(keyOf(role, id));
    if (memoryOnly)
        return;

    const std::shared_ptr<KeyringThread> keyring = thread;
    const bool inBackground = background;
    run([this, keyring, inBackground, id, role] {
        const QString failure =
            writeToKeyring(*keyring, [&](SecretService *service, GError **error) {
                GHashTable *attributes = attributesForId(role, id);
                {
                    BoundedCall call(kWriteTimeoutMs);
                    secret_service_clear(service, passwordSchema(role), attributes, call.cancel(),
                                         &BoundedCall::onReady, &call);
                    // False without an error only means that there was no entry.
                    secret_service_clear_finish(service, call.wait(), error);
                }
                g_hash_table_unref(attributes);
                return *error == nullptr;
            });
        // A removal that failed leaves an old password in the keyring; nothing is lost.
        const auto apply = [this, failure] {
            if (!failure.isEmpty())
                fallBackToMemory(failure);
        };
        if (inBackground)
            QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
        else
            apply();
    });
}

} // namespace domain
