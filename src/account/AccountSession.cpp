/*
 * Keeps the account state for the views in step with the backend. The constructor queues
 * followAuthState(), which answers each auth-state event either by reloading everything through
 * refresh() or by clearing the account. refresh() runs a chain of queries and then assigns every
 * property in one go. Between reloads, applyUsageHeaders() keeps the balance and the counters
 * current from the headers of each answer. The coroutines hold a QPointer and check it after they
 * suspend, before they write any property.
 */
#include "account/AccountSession.h"

#include "account/AppServices.h"
#include "account/BackendAuthClient.h"
#include "account/BackendClient.h"
#include "account/BackendError.h"
#include "account/GoogleSignIn.h"
#include "account/JsonDecoding.h"
#include "platform/Clock.h"

#include <QNetworkReply>
#include <QPointer>

#include <limits>

namespace {

// The largest qint64, 9223372036854775807. It caps the counters and bounds the values
// parseCreditCount() accepts.
constexpr qint64 maxCount = std::numeric_limits<qint64>::max();

// Counters stop at the largest 64-bit value instead of wrapping.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // A wrap can only go toward the sign of b, so a positive b clamps to the maximum and a
    // negative b to the minimum. For example, maxCount + 1 stays maxCount.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? maxCount : std::numeric_limits<qint64>::min();
    return sum;
}

QVariant optionalValue(const auto &value)
{
    // An empty optional becomes an invalid QVariant, which QML reads as undefined.
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

AccountSession &AccountSession::shared()
{
    // A function-local static is initialized once, even under concurrent first calls. The instance
    // is never deleted here, so its auth task lives until the process exits.
    static AccountSession *const instance = new AccountSession(backendClient());
    return *instance;
}

AccountSession::AccountSession(BackendClient &client, QObject *parent) : QObject(parent), m_client(client)
{
    // The first value comes from the stored session alone, before any event has been handled.
    m_isSignedIn = m_client.auth().storedSession().has_value();
    // The listener starts once the constructor has returned, so the state after launch (loading,
    // signed in as far as the keyring knows) is visible until the first event has been handled.
    QMetaObject::invokeMethod(this, [this] { m_authTask.emplace(followAuthState()); }, Qt::QueuedConnection);
}

AccountSession::~AccountSession() = default;

QCoro::Task<> AccountSession::followAuthState()
{
    QPointer<AccountSession> self(this);
    // The stream is taken once. The loop ends when next() yields none or when the object is gone.
    const auto events = m_client.auth().stateEvents();
    while (true) {
        const auto change = co_await events->next();
        if (!change || !self)
            co_return;
        setIsSignedIn(change->session.has_value());
        if (change->session) {
            // Awaiting the reload means the next event is read only after it finishes, so reloads
            // started by this loop never overlap.
            co_await refresh();
        } else {
            // isLoading is turned off explicitly, because clearAccount() leaves it alone and the
            // views would otherwise keep waiting.
            clearAccount();
            setIsLoading(false);
        }
    }
}

void AccountSession::clearAccount()
{
    // isSignedIn, isLoading and errorMessage are untouched here; each caller sets those itself.
    setProfile(std::nullopt);
    setCreditBalance(0);
    resetUsage();
    setBillingProducts({});
}

QString AccountSession::accountEmail() const
{
    if (m_profile)
        return m_profile->email;
    if (const auto user = m_client.auth().storedUser())
        return user->email.value_or(QString());
    return {};
}

QCoro::Task<> AccountSession::refresh()
{
    QPointer<AccountSession> self(this);
    BackendClient &client = m_client;
    const auto user = client.auth().storedUser();
    // With no stored user there is nothing to load, and isLoading is turned off so that no view
    // waits.
    if (!user) {
        setIsLoading(false);
        co_return;
    }
    setIsLoading(true);
    const QUuid id = user->id;

    // A throw from any query below, other than the period procedure, aborts the whole reload and
    // goes to the outer catch.
    try {
        const AppProfile profile = co_await client.query(QStringLiteral("profiles"))
                                       .columns(QStringLiteral("id,email,display_name,role,plan"))
                                       .equals(QStringLiteral("id"), id)
                                       .singleObject()
                                       .fetch<AppProfile>();
        const CreditWallet wallet = co_await client.query(QStringLiteral("credit_wallets"))
                                        .columns(QStringLiteral("balance"))
                                        .equals(QStringLiteral("user_id"), id)
                                        .singleObject()
                                        .fetch<CreditWallet>();

        // The period procedure may be missing or failing: its failure is never shown, the month's
        // counter takes its place.
        std::optional<UsagePeriod> period;
        try {
            const auto periods = co_await client.callProcedure(QStringLiteral("my_usage_period"))
                                     .fetch<std::optional<QList<UsagePeriod>>>();
            if (periods && !periods->isEmpty())
                period = periods->first();
        } catch (const std::exception &) {
        }
        QString periodStart;
        qint64 used = 0;
        if (period) {
            periodStart = period->periodStart;
            used = period->requestsUsed;
        } else {
            const QDate today = Clock::instance().now().toUTC().date();
            // The fallback key is the zero-padded first day of the current UTC month, the
            // period_start that monthly_usage is filtered on.
            periodStart = QString::asprintf("%04d-%02d-01", today.year(), today.month());
            const auto rows = co_await client.query(QStringLiteral("monthly_usage"))
                                  .columns(QStringLiteral("requests_used"))
                                  .equals(QStringLiteral("user_id"), id)
                                  .equals(QStringLiteral("period_start"), periodStart)
                                  .maxRows(1)
                                  .fetch<QList<MonthlyUsage>>();
            // No row for this month counts as zero requests used.
            used = rows.isEmpty() ? 0 : rows.first().requestsUsed;
        }

        const auto subscriptions = co_await client.query(QStringLiteral("subscriptions"))
                                       .columns(QStringLiteral("created_at"))
                                       .equals(QStringLiteral("user_id"), id)
                                       .orderBy(QStringLiteral("created_at"), false)
                                       .maxRows(1)
                                       .fetch<QList<SubscriptionStart>>();
        qint64 creditSum = 0;
        // Without a subscription row the usage-event query is skipped and the credit sum stays 0.
        if (!subscriptions.isEmpty()) {
            const auto uses = co_await client.query(QStringLiteral("usage_events"))
                                  .columns(QStringLiteral("credits_used"))
                                  .equals(QStringLiteral("user_id"), id)
                                  .greaterThan(QStringLiteral("credits_used"), 0)
                                  .atLeast(QStringLiteral("created_at"), periodStart + QStringLiteral("T00:00:00Z"))
                                  .atLeast(QStringLiteral("created_at"), subscriptions.first().created_at)
                                  .fetch<QList<CreditUse>>();
            for (const CreditUse &use : uses)
                creditSum = saturatingAdd(creditSum, use.credits_used);
        }

        const auto products = co_await client.query(QStringLiteral("billing_products"))
                                  .columns(QStringLiteral("polar_product_id,kind,plan,credit_amount,display_name"))
                                  .equals(QStringLiteral("active"), true)
                                  .orderBy(QStringLiteral("polar_product_id"), true)
                                  .fetch<QList<BillingProduct>>();

        // Dates are parsed only from the period procedure's reply. In the month fallback all three
        // stay none.
        const auto date = [&](const std::optional<QString> &text) -> std::optional<QDateTime> {
            if (!period || !text)
                return std::nullopt;
            return JsonDecoding::parseInternetDateTime(*text);
        };
        const auto resetsAt = date(period ? period->resetsAt : std::nullopt);
        const auto renewsAt = date(period ? period->renewsAt : std::nullopt);
        const auto endsAt = date(period ? period->endsAt : std::nullopt);

        // This check comes after the last suspension, so the assignments below never run on a
        // destroyed object.
        if (!self)
            co_return;
        // All at once, without a suspension in between: a view never sees half a refresh.
        setProfile(profile);
        setCreditBalance(wallet.balance);
        setMonthlyUsage(used);
        setCreditsUsedThisMonth(creditSum);
        setUsageResetsAt(resetsAt);
        setRenewsAt(renewsAt);
        setSubscriptionEndsAt(endsAt);
        setSubscriptionStatus(period ? period->status : std::nullopt);
        setBillingProducts(products);
        setErrorMessage(std::nullopt);
        setIsLoading(false);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // Only the message and the loading flag change; the data from the last successful reload
        // stays.
        setErrorMessage(describeFailure(error));
        setIsLoading(false);
    }
}

void AccountSession::resetUsage()
{
    setMonthlyUsage(0);
    setCreditsUsedThisMonth(0);
    setUsageResetsAt(std::nullopt);
    setRenewsAt(std::nullopt);
    setSubscriptionEndsAt(std::nullopt);
    setSubscriptionStatus(std::nullopt);
}

std::optional<qint64> AccountSession::parseCreditCount(const QByteArray &text)
{
    // The parse is done by hand: "+12", "-7" and "0042" are accepted, while empty text, a lone
    // sign, spaces or any other character give none.
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // The negative range holds one more value: "-9223372036854775808" is accepted but
    // "9223372036854775808" is not.
    const quint64 limit = negative ? quint64(maxCount) + 1 : quint64(maxCount);
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const unsigned digit = unsigned(c - '0');
        // The check runs before the multiply: magnitude*10+digit ≤ limit exactly when magnitude ≤
        // (limit-digit)/10 with floor division. With limit 9223372036854775807 and magnitude
        // 922337203685477580, digit 7 passes and gives the maximum, but digit 8 gives
        // 922337203685477579 on the right and is rejected.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return qint64(magnitude);
    // The minimum has no positive counterpart, so it is returned directly instead of negating a
    // qint64 that would overflow.
    return magnitude == quint64(maxCount) + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}

void AccountSession::applyUsageHeaders(const QNetworkReply &response)
{
    applyUsageHeaders(response.rawHeaderPairs());
}

void AccountSession::applyUsageHeaders(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    const auto header = [&](const QByteArray &name) -> std::optional<QByteArray> {
        for (const auto &[key, value] : headers) {
            // Names compare case-insensitively, and the first matching pair wins when a name
            // repeats.
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return std::nullopt;
    };
    if (const auto remaining = header("X-Tavix-Remaining-Credits")) {
        // A missing or unparsable value leaves the current balance as it is.
        if (const auto balance = parseCreditCount(*remaining))
            setCreditBalance(*balance);
    }
    const auto source = header("X-Tavix-Usage-Source");
    // Each answer adds one request to the counter the reported source names. A missing or unknown
    // source changes neither counter.
    if (source == QByteArray("subscription")) {
        m_monthlyUsage = saturatingAdd(m_monthlyUsage, 1);
        emit monthlyUsageChanged();
    } else if (source == QByteArray("credits")) {
        m_creditsUsedThisMonth = saturatingAdd(m_creditsUsedThisMonth, 1);
        emit creditsUsedThisMonthChanged();
    }
}

QCoro::Task<> AccountSession::signInWithGoogle()
{
    QPointer<AccountSession> self(this);
    BackendClient &client = m_client;
    setIsWorking(true);
    setErrorMessage(std::nullopt);
    try {
        const QString rawNonce = GoogleSignIn::randomURLSafeString();
        const QString hashedNonce = GoogleSignIn::sha256Hex(rawNonce);
        const GoogleSignIn::Tokens tokens = co_await GoogleSignIn::signIn(hashedNonce);
        // The backend checks the raw nonce against the hashed one inside the ID token; the session
        // it returns is already stored and announced.
        const QString idToken = tokens.idToken;
        const QString accessToken = tokens.accessToken;
        co_await client.auth().signInWithGoogleIDToken(idToken, accessToken, rawNonce);
    } catch (...) {
        // Only isWorking is reset, and the failure is rethrown unchanged, so the caller decides
        // how to show it.
        if (self)
            setIsWorking(false);
        throw;
    }
    if (!self)
        co_return;
    // The reload marks itself as running before the user counts as signed in: the root view's
    // loading screen, which appears at that moment, then leaves the loading to it instead of
    // starting a third refresh beside it and the listener's.
    QCoro::Task<> reload = refresh();
    setIsSignedIn(true);
    co_await std::move(reload);
    // isWorking stays true through the whole reload, covering the gap between signing in and
    // having the data.
    if (self)
        setIsWorking(false);
}

QCoro::Task<> AccountSession::signOut()
{
    QPointer<AccountSession> self(this);
    setIsWorking(true);
    setErrorMessage(std::nullopt);
    try {
        co_await m_client.auth().signOutEverywhere();
    } catch (const std::exception &error) {
        // On failure the account data and the signed-in state stay as they were.
        if (!self)
            co_return;
        setErrorMessage(describeFailure(error));
        setIsWorking(false);
        co_return;
    }
    if (!self)
        co_return;
    // The account is cleared right away instead of waiting for the listener's signed-out event.
    clearAccount();
    setIsWorking(false);
}

// --- Properties ---

void AccountSession::setProfile(std::optional<AppProfile> profile)
{
    // There is no equality check here, so every call emits, even for an identical profile.
    m_profile = std::move(profile);
    emit profileChanged();
}

void AccountSession::setBillingProducts(QList<BillingProduct> products)
{
    m_billingProducts = std::move(products);
    emit billingProductsChanged();
}

// The generated setters compare first, so assigning the value already held emits nothing; for
// example, a second setIsLoading(false) is silent.
#define QUORVEL_SETTER(Name, member, Type, signal)                                                            \
    void AccountSession::set##Name(Type value)                                                                \
    {                                                                                                         \
        if (member == value)                                                                                  \
            return;                                                                                           \
        member = std::move(value);                                                                            \
        emit signal();                                                                                        \
    }

QUORVEL_SETTER(CreditBalance, m_creditBalance, qint64, creditBalanceChanged)
QUORVEL_SETTER(MonthlyUsage, m_monthlyUsage, qint64, monthlyUsageChanged)
QUORVEL_SETTER(CreditsUsedThisMonth, m_creditsUsedThisMonth, qint64, creditsUsedThisMonthChanged)
QUORVEL_SETTER(UsageResetsAt, m_usageResetsAt, std::optional<QDateTime>, usageResetsAtChanged)
QUORVEL_SETTER(RenewsAt, m_renewsAt, std::optional<QDateTime>, renewsAtChanged)
QUORVEL_SETTER(SubscriptionEndsAt, m_subscriptionEndsAt, std::optional<QDateTime>, subscriptionEndsAtChanged)
QUORVEL_SETTER(SubscriptionStatus, m_subscriptionStatus, std::optional<QString>, subscriptionStatusChanged)
QUORVEL_SETTER(IsLoading, m_isLoading, bool, isLoadingChanged)
QUORVEL_SETTER(IsWorking, m_isWorking, bool, isWorkingChanged)
QUORVEL_SETTER(ErrorMessage, m_errorMessage, std::optional<QString>, errorMessageChanged)
QUORVEL_SETTER(IsSignedIn, m_isSignedIn, bool, isSignedInChanged)

#undef QUORVEL_SETTER

QVariant AccountSession::profileValue() const
{
    return optionalValue(m_profile);
}

QVariant AccountSession::usageResetsAtValue() const
{
    return optionalValue(m_usageResetsAt);
}

QVariant AccountSession::renewsAtValue() const
{
    return optionalValue(m_renewsAt);
}

QVariant AccountSession::subscriptionEndsAtValue() const
{
    return optionalValue(m_subscriptionEndsAt);
}

QVariant AccountSession::subscriptionStatusValue() const
{
    return optionalValue(m_subscriptionStatus);
}

QVariantList AccountSession::billingProductsValue() const
{
    QVariantList list;
    // Each product is wrapped as a gadget value, so QML reads its properties by name, with plan
    // read through planText(), which gives an empty string for none.
    for (const BillingProduct &product : m_billingProducts)
        list.append(QVariant::fromValue(product));
    return list;
}

QVariant AccountSession::errorMessageValue() const
{
    return optionalValue(m_errorMessage);
}
