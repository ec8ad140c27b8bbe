/*
 * Builds the Subscription page's plan cards, manage-card flag and error line from an
 * AccountSession, and starts the page's account actions. setAccount hands the account's profile,
 * billing-products and error signals to followModel with this model's changed() signal, and QML
 * rereads every derived property on changed(). Each card comes from the static cardState, fed by
 * the fixed plans() list, the current profile and whether the account has a product for the plan
 * key, and is then flattened into a QVariantMap. Refresh, checkout and portal calls all go through
 * runPageTask, which holds the account only through a QPointer and tests it both before and inside
 * the coroutine.
 */
#include "settings/TavixSubscriptionPageModel.h"

#include "account/AccountSession.h"
#include "settings/FollowModel.h"

#include <QMetaEnum>
#include <QPointer>
#include <QVariantMap>

namespace {

// The account work of the page runs in tasks of its own, which keep running when the page goes
// away: a checkout that was asked for still opens its page.
template <typename Work> void runPageTask(QPointer<AccountSession> account, Work work)
{
    // A null account means nothing to run, and no coroutine is created.
    if (!account)
        return;
    // The session and the work are parameters of the coroutine lambda, not captures, so they are
    // copied into the coroutine frame; captures would live in the temporary closure, which is
    // destroyed when this statement ends. The returned task is discarded, so nothing here waits
    // for the work or reads its result.
    [](QPointer<AccountSession> session, Work work) -> QCoro::Task<> {
        // The QPointer is tested again inside the frame; a null session skips the work and the
        // task ends without awaiting anything.
        if (session)
            co_await work(*session);
    }(account, std::move(work));
}

} // namespace

TavixSubscriptionPageModel::TavixSubscriptionPageModel(QObject *parent) : QObject(parent) {}

void TavixSubscriptionPageModel::setAccount(AccountSession *account)
{
    // When followModel returns false, the call ends here and neither accountChanged nor changed is
    // emitted.
    if (!followModel(m_account, account, this, &TavixSubscriptionPageModel::changed,
                     {&AccountSession::profileChanged, &AccountSession::billingProductsChanged,
                      &AccountSession::errorMessageChanged}))
        return;
    // Both signals fire: accountChanged for the account property itself, and changed because every
    // card, flag and error text depends on the new account.
    emit accountChanged();
    emit changed();
}

// A function-local static, built once on first use and shared by every model, so the returned
// reference stays valid for the whole program. Max's featured flag (true) is what gives it the
// featured button look in cardState.
const QList<TavixSubscriptionPageModel::Plan> &TavixSubscriptionPageModel::plans()
{
    // The limit lines state the monthly allowances of the usage section (500 and 1500).
    static const QList<Plan> list{
        {QStringLiteral("pro"),
         QStringLiteral("Pro"),
         QStringLiteral("$9.99"),
         QStringLiteral("500 searches per month"),
         {QStringLiteral("About 17 searches a day"), QStringLiteral("Great for students"),
          QStringLiteral("Multiple-choice and short-answer"), QStringLiteral("Upgrade anytime")},
         false},
        {QStringLiteral("max"),
         QStringLiteral("Max"),
         QStringLiteral("$19.99"),
         QStringLiteral("1,500 searches per month"),
         {QStringLiteral("Everything in Pro"), QStringLiteral("About 50 searches a day"),
          QStringLiteral("For heavy users and teachers"), QStringLiteral("Priority support")},
         true},
    };
    return list;
}

TavixSubscriptionPageModel::CardState
TavixSubscriptionPageModel::cardState(const Plan &plan, const std::optional<AppProfile> &profile,
                                      bool hasProduct)
{
    CardState state;
    // A plan is current only when a profile exists and its plan text equals the key exactly. For
    // example, profile plan "pro" makes the Pro card current and leaves the Max card not current.
    state.isCurrent = profile && profile->plan == plan.key;
    // The button can be pressed only when the account offers a product for this plan and the plan
    // is not already current. Without products, for example before they load, both buttons stay
    // disabled.
    state.buttonEnabled = hasProduct && !state.isCurrent;
    state.buttonLabel =
        state.isCurrent ? QStringLiteral("Current plan") : QStringLiteral("Subscribe to ") + plan.title;
    // Current takes precedence over featured. With profile "pro", Pro gets the current look and
    // Max the featured look; with profile "max", Max gets current despite being featured.
    state.buttonLook = state.isCurrent ? ButtonLook::current
                       : plan.featured ? ButtonLook::featured
                                       : ButtonLook::plain;
    state.setsCursor = !state.isCurrent;
    return state;
}

bool TavixSubscriptionPageModel::showsManageCard(const std::optional<AppProfile> &profile)
{
    // Only the exact texts "pro" and "max" show the card; "free", any other text or no profile
    // hides it.
    return profile && (profile->plan == u"pro" || profile->plan == u"max");
}

bool TavixSubscriptionPageModel::showsManageCard() const
{
    return m_account && showsManageCard(m_account->profile());
}

QString TavixSubscriptionPageModel::errorMessage() const
{
    // No account, or an account without an error, gives an empty string. hasError tests presence
    // instead, so a present but empty message still counts as an error.
    return m_account ? m_account->errorMessage().value_or(QString()) : QString();
}

bool TavixSubscriptionPageModel::hasError() const
{
    return m_account && m_account->errorMessage().has_value();
}

void TavixSubscriptionPageModel::refreshOnAppear()
{
    // The reload's result is not read here; the page updates through the account signals that
    // setAccount passed to followModel.
    runPageTask(m_account, [](AccountSession &account) { return account.refresh(); });
}

void TavixSubscriptionPageModel::purchasePlan(const QString &key)
{
    // The product is looked up by plan key. No account, or a key with no product, returns before
    // any task starts, so no checkout request is sent.
    const auto product = m_account ? m_account->product(key) : std::nullopt;
    if (!product)
        return;
    // The product is copied into the lambda, so it stays valid after this call's local optional is
    // gone.
    runPageTask(m_account,
                [product = *product](AccountSession &account) { return account.startCheckout(product); });
}

void TavixSubscriptionPageModel::openBillingPortal()
{
    runPageTask(m_account, [](AccountSession &account) {
        // The portal request carries the single field action=portal.
        return account.openBilling({{QStringLiteral("action"), QStringLiteral("portal")}});
    });
}

QVariantList TavixSubscriptionPageModel::planCardsValue() const
{
    QVariantList cards;
    for (const Plan &plan : plans()) {
        // Without an account, every card reads as no profile and no product: not current, button
        // disabled, and a featured or plain look.
        const CardState state =
            m_account ? cardState(plan, m_account->profile(), m_account->product(plan.key).has_value())
                      : cardState(plan, std::nullopt, false);
        cards.append(QVariantMap{
            {QStringLiteral("key"), plan.key},
            {QStringLiteral("title"), plan.title},
            {QStringLiteral("price"), plan.price},
            {QStringLiteral("limitLine"), plan.limitLine},
            {QStringLiteral("features"), plan.features},
            {QStringLiteral("featured"), plan.featured},
            {QStringLiteral("isCurrent"), state.isCurrent},
            {QStringLiteral("buttonEnabled"), state.buttonEnabled},
            {QStringLiteral("buttonLabel"), state.buttonLabel},
            {QStringLiteral("buttonLook"),
             QString::fromLatin1(QMetaEnum::fromType<ButtonLook>().valueToKey(int(state.buttonLook)))},
            {QStringLiteral("setsCursor"), state.setsCursor},
        });
    }
    return cards;
}
