/*
 * Keeps passwords by role and profile id in the desktop keyring through libsecret, with a copy in
 * memory that the results are built from. Keyring work first gets the shared service connection,
 * then runs one asynchronous call to its end under a deadline, so callers see plain blocking
 * functions. A failed connection, a failed write or a locked item sets memoryOnly, and from then
 * on the methods skip the keyring. Storing and removing are decided by the copy in memory, so a
 * role has to be loaded first for them to know what the keyring holds.
 */
#include "domain/SecretStore.h"

// GLib's headers use "signals" as an identifier; keep Qt's macro out of their way.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QByteArray>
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
    // An asynchronous call reports to the context that is the thread's default when it starts, so
    // this object must exist before the call is made, on the same thread. The timeout sits in the
    // same context, which lets wait serve both, and its time runs from here, not from wait.
    explicit BoundedCall(guint timeoutMs)
        : context(g_main_context_new())
        , cancellable(g_cancellable_new())
        , timeout(g_timeout_source_new(timeoutMs))
    {
        g_main_context_push_thread_default(context);
        g_source_set_callback(timeout, &BoundedCall::onTimeout, cancellable, nullptr);
        g_source_attach(timeout, context);
    }

    ~BoundedCall()
    {
        g_source_destroy(timeout);
        g_source_unref(timeout);
        if (result)
            g_object_unref(result);
        g_object_unref(cancellable);
        // Contexts are popped in the reverse order of their pushing and on the same thread, so
        // these objects belong on the stack.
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

    GMainContext *context;
    GCancellable *cancellable;
    GSource *timeout;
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
SecretService *connectService(QString *reason)
{
    // The caller owns one reference to the returned service and must release it. The reason is
    // written only on failure.
    BoundedCall call(kConnectTimeoutMs);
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

} // namespace

SecretStore::SecretStore() = default;
SecretStore::~SecretStore() = default;

void SecretStore::fallBackToMemory(const QString &reason)
{
    memoryOnly = true;
    warnOnce(QStringLiteral("Velmora: the desktop keyring is not available (%1); passwords are "
                            "kept in memory until Velmora quits and are not saved.")
                 .arg(reason));
}

// Replaces the known entries of one role with the keyring's, then returns what is in memory for
// it. If connecting or searching fails, the entries stay as they were, and earlier stored
// passwords are still returned.
QHash<QString, QString> SecretStore::loadAll(SecretRole role)
{
    if (!memoryOnly) {
        QString reason;
        SecretService *service = connectService(&reason);
        if (!service) {
            fallBackToMemory(reason);
        } else {
            // Left empty on purpose: with no attribute to match, the search finds every item of
            // the role's schema.
            GHashTable *all = g_hash_table_new(g_str_hash, g_str_equal);
            GList *items = nullptr;
            GError *error = nullptr;
            {
                BoundedCall call(kSearchTimeoutMs);
                secret_service_search(
                    service, passwordSchema(role), all,
                    static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                    call.cancel(), &BoundedCall::onReady, &call);
                items = secret_service_search_finish(service, call.wait(), &error);
            }
            g_hash_table_unref(all);
            g_object_unref(service);

            if (error) {
                // The keyring answered, so new passwords still go there; entries that could not
                // be read are never removed, because only what was read or written is known.
                warnOnce(QStringLiteral("Velmora: could not read the passwords from the desktop "
                                        "keyring (%1); they stay in the keyring but are not "
                                        "filled in for this session.")
                             .arg(takeMessage(error)));
            } else {
                // Cleared only after a successful search, so that passwords deleted from the
                // keyring elsewhere do not linger; the other role's entries stay.
                for (auto it = entries.begin(); it != entries.end();) {
                    if (it.key().first == int(role))
                        it = entries.erase(it);
                    else
                        ++it;
                }
                bool locked = false;
                for (GList *node = items; node; node = node->next) {
                    SecretItem *item = SECRET_ITEM(node->data);
                    // A locked item yields no secret. It is skipped, while the unlocked ones are
                    // still read, and the switch to memory waits until after the loop.
                    if (secret_item_get_locked(item)) {
                        locked = true;
                        continue;
                    }
                    GHashTable *attributes = secret_item_get_attributes(item);
                    const auto *id = static_cast<const char *>(
                        g_hash_table_lookup(attributes, kProfileIdAttribute));
                    SecretValue *value = secret_item_get_secret(item);
                    if (id && value) {
                        // The secret is taken by its length in bytes, not up to a terminating
                        // zero.
                        gsize length = 0;
                        const gchar *data = secret_value_get(value, &length);
                        gchar *label = secret_item_get_label(item);
                        // The label is kept too, so that store can notice a changed profile name.
                        // If two items carry the same id, the later one in the list wins.
                        entries.insert(keyOf(role, QString::fromUtf8(id)),
                                       {QString::fromUtf8(data, static_cast<int>(length)),
                                        QString::fromUtf8(label)});
                        g_free(label);
                    }
                    if (value)
                        secret_value_unref(value);
                    g_hash_table_unref(attributes);
                }
                g_list_free_full(items, g_object_unref);
                // Writing would prompt or fail, and removing entries that could not be read
                // would lose them.
                if (locked)
                    fallBackToMemory(QStringLiteral("the keyring is locked"));
            }
        }
    }

    QHash<QString, QString> passwords;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key().first == int(role))
            passwords.insert(it.key().second, it->password);
    }
    return passwords;
}

// Skips the keyring when password and label are both unchanged. Renaming a profile from "db1" to
// "db2" changes the label, so the item is written again with the same password; libsecret replaces
// an item with equal attributes instead of adding a second one.
void SecretStore::store(const QString &id, const QString &profileName, const QString &password,
                        SecretRole role)
{
    const Entry entry{password, labelFor(role, profileName, id)};
    const auto known = entries.constFind(keyOf(role, id));
    if (known != entries.cend() && known->password == entry.password && known->label == entry.label)
        return;

    if (!memoryOnly) {
        QString reason;
        if (SecretService *service = connectService(&reason)) {
            const QByteArray secret = password.toUtf8();
            const QByteArray label = entry.label.toUtf8();
            SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
            GHashTable *attributes = attributesForId(role, id);
            GError *error = nullptr;
            bool stored = false;
            {
                BoundedCall call(kWriteTimeoutMs);
                secret_service_store(service, passwordSchema(role), attributes,
                                     SECRET_COLLECTION_DEFAULT, label.constData(), value,
                                     call.cancel(), &BoundedCall::onReady, &call);
                stored = secret_service_store_finish(service, call.wait(), &error);
            }
            g_hash_table_unref(attributes);
            secret_value_unref(value);
            g_object_unref(service);
            if (!stored)
                fallBackToMemory(takeMessage(error));
        } else {
            fallBackToMemory(reason);
        }
    }
    // Reached after a failed write as well, so the password remains usable until the program ends.
    entries.insert(keyOf(role, id), entry);
}

// An id that was neither loaded nor stored returns at once, without a connection; items that
// loadAll could not read are thus left alone.
void SecretStore::remove(const QString &id, SecretRole role)
{
    if (!entries.contains(keyOf(role, id)))
        return;
    if (!memoryOnly) {
        QString reason;
        if (SecretService *service = connectService(&reason)) {
            GHashTable *attributes = attributesForId(role, id);
            GError *error = nullptr;
            {
                BoundedCall call(kWriteTimeoutMs);
                secret_service_clear(service, passwordSchema(role), attributes, call.cancel(),
                                     &BoundedCall::onReady, &call);
                // False without an error only means that there was no entry.
                secret_service_clear_finish(service, call.wait(), &error);
            }
            g_hash_table_unref(attributes);
            g_object_unref(service);
            if (error)
                fallBackToMemory(takeMessage(error));
        } else {
            fallBackToMemory(reason);
        }
    }
    entries.remove(keyOf(role, id));
}

} // namespace domain
