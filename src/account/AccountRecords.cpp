/*
 * Each decode() turns one JSON value into an account record through the JsonDecoding helpers.
 * object() is given a label that names the record, and the fields are then read by their
 * snake_case keys. The required readers fill plain members and the optional readers fill the
 * std::optional ones. The records with one field are built by aggregate initialization straight
 * from a single required read.
 */
#include "account/AccountRecords.h"

#include "account/JsonDecoding.h"

using namespace JsonDecoding;

AppProfile AppProfile::decode(const QJsonValue &value)
{
    const QJsonObject json = object(value, "the profile");
    AppProfile profile;
    profile.id = requiredUuid(json, "id");
    profile.email = requiredString(json, "email");
    profile.displayName = optionalString(json, "display_name");
    profile.role = requiredString(json, "role");
    profile.plan = requiredString(json, "plan");
    return profile;
}

CreditWallet CreditWallet::decode(const QJsonValue &value)
{
    // Only "balance" is read, so any other column the query returns is ignored here.
    return {requiredInt(object(value, "the credit wallet"), "balance")};
}

UsagePeriod UsagePeriod::decode(const QJsonValue &value)
{
    const QJsonObject json = object(value, "the usage period");
    UsagePeriod period;
    period.periodStart = requiredString(json, "period_start");
    period.resetsAt = optionalString(json, "resets_at");
    period.renewsAt = optionalString(json, "renews_at");
    period.endsAt = optionalString(json, "ends_at");
    period.status = optionalString(json, "status");
    period.requestsUsed = requiredInt(json, "requests_used");
    return period;
}

MonthlyUsage MonthlyUsage::decode(const QJsonValue &value)
{
    return {requiredInt(object(value, "the monthly usage"), "requests_used")};
}

SubscriptionStart SubscriptionStart::decode(const QJsonValue &value)
{
    return {requiredString(object(value, "the subscription"), "created_at")};
}

CreditUse CreditUse::decode(const QJsonValue &value)
{
    return {requiredInt(object(value, "the usage event"), "credits_used")};
}

BillingProduct BillingProduct::decode(const QJsonValue &value)
{
    const QJsonObject json = object(value, "the billing product");
    BillingProduct product;
    product.polarProductID = requiredString(json, "polar_product_id");
    product.kind = requiredString(json, "kind");
    // plan and creditAmount may be absent. A product whose plan is none can never be picked by
    // product(), and startCheckout() refuses it.
    product.plan = optionalString(json, "plan");
    product.creditAmount = optionalInt(json, "credit_amount");
    product.displayName = requiredString(json, "display_name");
    return product;
}
