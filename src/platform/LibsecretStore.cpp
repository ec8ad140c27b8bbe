// libsecret pulls in GLib, whose headers use `signals` as a plain identifier: include it before Qt.
#include <libsecret/secret.h>

#include "platform/LibsecretStore.h"

namespace {

// Every call to read, write and remove matches items through this one schema, built once on first
// use: a name plus the "service" and "account" string attributes.
const SecretSchema *schema()
{
    // The nullptr entry ends the attribute list, and the trailing zero and nullptrs fill the
    // struct's remaining fields.
    static const SecretSchema value = {
        "app.quorvel.desktop.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

// Frees the error as it takes its text, so the caller must not use the error afterwards. A null
// error, or one without a message, gives "unknown error".
QString takeMessage(GError *error)
{
    const QString message = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error)
        g_error_free(error);
    return message;
}

} // namespace

SecretStore::ReadResult LibsecretStore::read(const QString &service, const QString &account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GHashTable *attributes = secret_attributes_build(schema(), "service", serviceUtf8.constData(), "account",
                                                     accountUtf8.constData(), nullptr);
    GError *error = nullptr;
    // A locked keyring is asked to unlock: the Secret Service shows its own prompt and the call
    // waits for the answer. Items still locked after it come back without their secret.
    GList *items = secret_service_search_sync(
        nullptr, schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    g_hash_table_unref(attributes);
    ReadResult result;
    // Any items the search handed back are still freed before reporting the failure.
    if (error) {
        g_list_free_full(items, g_object_unref);
        result.status = ReadResult::Status::failed;
        result.error = takeMessage(error);
        return result;
    }
    bool locked = false;
    // Stops at the first item whose secret could be read. Locked items and items without a secret
    // are skipped, so when several items match, the first readable one wins.
    for (GList *each = items; each && result.status != ReadResult::Status::found; each = each->next) {
        SecretItem *item = SECRET_ITEM(each->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        SecretValue *value = secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        result.status = ReadResult::Status::found;
        result.secret = QByteArray(bytes, qsizetype(length));
        secret_value_unref(value); // wipes the copy libsecret handed out
    }
    g_list_free_full(items, g_object_unref);
    // A locked item only counts as a failure when nothing readable was found. One locked and one
    // unlocked match still gives found. A single locked match gives failed. No match at all keeps
    // the status ReadResult starts with.
    if (result.status != ReadResult::Status::found && locked) {
        result.status = ReadResult::Status::failed;
        result.error = QStringLiteral("the keyring is locked, and it was not unlocked");
    }
    return result;
}

bool LibsecretStore::write(const QString &service, const QString &account, const QString &label,
                           const QByteArray &secret, QString *error)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError *gerror = nullptr;
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), secret.constData(), nullptr, &gerror,
        "service", serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    // Either a GError or a false return is a failure. The message comes from the error when there
    // is one.
    if (gerror || !stored) {
        const QString message = gerror ? takeMessage(gerror) : QStringLiteral("the keyring refused the item");
        if (error)
            *error = message;
        return false;
    }
    return true;
}

bool LibsecretStore::remove(const QString &service, const QString &account, QString *error)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError *gerror = nullptr;
    // The call's return value is ignored, and only a GError makes remove fail. Removing an item
    // that does not exist therefore returns true.
    secret_password_clear_sync(schema(), nullptr, &gerror, "service", serviceUtf8.constData(), "account",
                               accountUtf8.constData(), nullptr);
    if (gerror) {
        const QString message = takeMessage(gerror);
        if (error)
            *error = message;
        return false;
    }
    return true;
}
