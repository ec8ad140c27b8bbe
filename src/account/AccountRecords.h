#pragma once

#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// The rows the account state reads from the database. Each decodes from one JSON object with the
// exact snake_case keys; keys a record does not name are ignored. decode() throws
// BackendError(decoding) when a required field is missing, null or of the wrong type.

// One row of "profiles".
struct AppProfile
{
    Q_GADGET
    Q_PROPERTY(QString email MEMBER email)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(QString plan MEMBER plan)
public:
    QUuid id;
    QString email;
    std::optional<QString> displayName;
    QString role; // "admin" marks an administrator
    QString plan; // "free", "pro" or "max"

    static AppProfile decode(const QJsonValue &value);
};

// One row of "credit_wallets".
struct CreditWallet
{
    qint64 balance = 0;
    static CreditWallet decode(const QJsonValue &value);
};

// One element of the reply of "my_usage_period". Dates stay texts here.
struct UsagePeriod
{
    QString periodStart; // yyyy-MM-dd
    std::optional<QString> resetsAt;
    std::optional<QString> renewsAt;
    std::optional<QString> endsAt;
    std::optional<QString> status;
    qint64 requestsUsed = 0;

    static UsagePeriod decode(const QJsonValue &value);
};

// One row of "monthly_usage".
struct MonthlyUsage
{
    qint64 requestsUsed = 0;
    static MonthlyUsage decode(const QJsonValue &value);
};

// One row of "subscriptions", reduced to its creation time (as the backend wrote it).
struct SubscriptionStart
{
    QString created_at;
    static SubscriptionStart decode(const QJsonValue &value);
};

// One row of "usage_events", reduced to the credits it spent.
struct CreditUse
{
    qint64 credits_used = 0;
    static CreditUse decode(const QJsonValue &value);
};

// One row of "billing_products"; identified by its Polar product identifier.
struct BillingProduct
{
    Q_GADGET
    Q_PROPERTY(QString polarProductID MEMBER polarProductID)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString plan READ planText)
    Q_PROPERTY(QString displayName MEMBER displayName)
public:
    QString polarProductID;
    QString kind; // "subscription" marks a plan subscription
    std::optional<QString> plan;
    std::optional<qint64> creditAmount;
    QString displayName;

    const QString &id() const { return polarProductID; }
    QString planText() const { return plan.value_or(QString()); }

    static BillingProduct decode(const QJsonValue &value);
};

Q_DECLARE_METATYPE(AppProfile)
Q_DECLARE_METATYPE(BillingProduct)
