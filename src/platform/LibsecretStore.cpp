// libsecret pulls in GLib, whose headers use `signals` as a plain identifier: include it before Qt.
#include <libsecret/secret.h>

#include "platform/LibsecretStore.h"

namespace {

const SecretSchema *schema()
{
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
    GError *error = nullptr;
    gchar *secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", serviceUtf8.constData(),
                                                "account", accountUtf8.constData(), nullptr);
    ReadResult result;
    if (error) {
        if (secret)
            secret_password_free(secret);
        result.status = ReadResult::Status::failed;
        result.error = takeMessage(error);
        return result;
    }
    if (!secret) {
        result.status = ReadResult::Status::notFound;
        return result;
    }
    result.status = ReadResult::Status::found;
    result.secret = QByteArray(secret);
    secret_password_free(secret); // wipes the copy libsecret handed out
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
