// The billing actions of the account: checkout and customer-portal pages, opened in the browser.
#include "account/AccountSession.h"

#include "account/BackendAuthClient.h"
#include "account/BackendClient.h"
#include "account/BackendError.h"
#include "platform/LogStore.h"
#include "platform/UrlOpener.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace {

// The reply as a JSON object whose values are all strings; none for anything else.
std::optional<QMap<QString, QString>> stringObject(const QByteArray &body)
{
    // A parse failure or a top-level array yields a non-object document, so the result is none
    // rather than an empty map.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    QMap<QString, QString> values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A single non-string value, even a number or null, rejects the whole reply instead of
        // skipping that key; openBilling then falls through to the generic message.
        if (!it->isString())
            return std::nullopt;
        values.insert(it.key(), it->toString());
    }
    return values;
}

// Only web pages are opened: a reply cannot make the desktop open files or start other programs.
std::optional<QUrl> pageURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

std::optional<BillingProduct> AccountSession::product(const QString &plan) const
{
    // The scan follows the stored order, which refresh() sorts by product identifier, so with two
    // subscription products for one plan the first wins. Products of another kind, or with no
    // plan, never match.
    for (const BillingProduct &product : m_billingProducts) {
        if (product.kind == u"subscription" && product.plan && *product.plan == plan)
            return product;
    }
    return std::nullopt;
}

QCoro::Task<> AccountSession::startCheckout(BillingProduct product)
{
    // Without a plan there is nothing to buy, so this ends with a message and sends no request.
    if (!product.plan) {
        setErrorMessage(QStringLiteral("Checkout is not configured yet."));
        co_return;
    }
    QMap<QString, QString> body;
    body.insert(QStringLiteral("action"), QStringLiteral("checkout"));
    body.insert(QStringLiteral("plan"), *product.plan);
    co_await openBilling(std::move(body));
}

QCoro::Task<> AccountSession::openBilling(QMap<QString, QString> body)
{
    // The guard lets each step after a suspension return quietly if the object was destroyed
    // meanwhile.
    QPointer<AccountSession> self(this);
    BackendClient &client = m_client;

    HttpCall call;
    call.method = "POST";
    call.url = client.endpoint(QStringLiteral("/functions/v1/polar-billing"));
    call.headers = {{"Content-Type", "application/json"}, {"apikey", client.publishableKey().toUtf8()}};

    // Failures are caught into this value and reported only after the self check, so
    // setErrorMessage never runs on a destroyed object.
    std::optional<QString> failure;
    try {
        // If no valid session can be had, the call ends here before any request is sent.
        const BackendSession session = co_await client.auth().validSession();
        call.headers.emplace_back("Authorization", "Bearer " + session.accessToken.toUtf8());
    } catch (const std::exception &error) {
        failure = describeFailure(error);
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorMessage(failure);
        co_return;
    }

    QJsonObject json;
    for (auto it = body.cbegin(); it != body.cend(); ++it)
        json.insert(it.key(), it.value());
    // The body map becomes compact JSON in the map's sorted key order, for example
    // {"action":"checkout","plan":"pro"}.
    call.body = QJsonDocument(json).toJson(QJsonDocument::Compact);

    HttpReply reply;
    try {
        reply = co_await client.sendRaw(std::move(call));
    } catch (const std::exception &error) {
        failure = describeFailure(error);
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorMessage(failure);
        co_return;
    }

    const auto values = stringObject(reply.body);
    // A page opens only for status 200 with a string "url". Anything else, including a refused
    // address, falls through to the messages below.
    if (reply.status == 200 && values && values->contains(QStringLiteral("url"))) {
        if (const auto url = pageURL(values->value(QStringLiteral("url")))) {
            if (UrlOpener::instance().open(*url)) {
                // A successful open clears any earlier error.
                setErrorMessage(std::nullopt);
            } else {
                // The page's own address may carry a session token in its query: the log gets
                // the address without it.
                LogStore::shared().log(
                    LogLevel::error,
                    QStringLiteral("Couldn’t open the billing page — the desktop refused the address: ")
                        + url->toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
                setErrorMessage(QStringLiteral("Couldn't open the billing page in your browser."));
            }
            co_return;
        }
    }
    // This error code gets its own message whatever the status; every other outcome gets the
    // generic one.
    if (values && values->value(QStringLiteral("error")) == u"no_billing_account")
        setErrorMessage(QStringLiteral("No billing account yet. Subscribe to a plan first."));
    else
        setErrorMessage(QStringLiteral("Couldn't open Polar. Try again in a moment."));
}
