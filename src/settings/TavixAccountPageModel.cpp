/*
 * Turns an AccountSession's state into the Account page's texts. setAccount follows the session
 * through followModel, so each of nine session signals re-emits the single `changed` signal. Every
 * getter then reads the session anew when QML re-reads its property. Without a session the getters
 * give empty text, false, "Account", and the rows of a "Free" plan with zero usage and credits.
 * The static overloads hold the label and row rules apart from the session and take plain values;
 * the instance methods only gather those values from the session.
 */
#include "settings/TavixAccountPageModel.h"

#include "account/AccountSession.h"
#include "settings/Capitalized.h"
#include "settings/FollowModel.h"
#include "settings/ShortDate.h"

#include <QVariantMap>

TavixAccountPageModel::TavixAccountPageModel(QObject *parent) : QObject(parent) {}

void TavixAccountPageModel::setAccount(AccountSession *account)
{
    // followModel returns false when the same session is set again; then no signal is emitted, so
    // bindings are not re-evaluated for nothing.
    if (!followModel(m_account, account, this, &TavixAccountPageModel::changed,
                     {&AccountSession::profileChanged, &AccountSession::isLoadingChanged,
                      &AccountSession::isWorkingChanged, &AccountSession::monthlyUsageChanged,
                      &AccountSession::creditBalanceChanged, &AccountSession::subscriptionStatusChanged,
                      &AccountSession::subscriptionEndsAtChanged, &AccountSession::usageResetsAtChanged,
                      &AccountSession::renewsAtChanged}))
        return;
    // Both signals are needed: accountChanged for the account property itself, and changed for
    // every derived property, which now read a different session or none.
    emit accountChanged();
    emit changed();
}

bool TavixAccountPageModel::isLoading() const
{
    return m_account && m_account->isLoading();
}

QString TavixAccountPageModel::accountEmail() const
{
    return m_account ? m_account->accountEmail() : QString();
}

QString TavixAccountPageModel::roleLabel() const
{
    return roleLabel(m_account ? m_account->profile() : std::nullopt);
}

bool TavixAccountPageModel::signOutEnabled() const
{
    return m_account && !m_account->isWorking();
}

QList<TavixAccountPageModel::Row> TavixAccountPageModel::accountRows() const
{
    if (!m_account)
        return accountRows(std::nullopt, std::nullopt, 0, 0);
    // The renewal row is decided first from the session's status and three dates, then passed in
    // as an optional row.
    const auto renewal = renewalRow(m_account->subscriptionStatus(), m_account->subscriptionEndsAt(),
                                    m_account->usageResetsAt(), m_account->renewsAt());
    return accountRows(m_account->profile(), renewal, m_account->monthlyUsage(), m_account->creditBalance());
}

void TavixAccountPageModel::submitSignOut()
{
    // The sign-out outlives the page: the settings view goes away as soon as it succeeds.
    [](QPointer<AccountSession> account) -> QCoro::Task<> {
        if (account)
            co_await account->signOut();
    }(m_account);
}

QString TavixAccountPageModel::roleLabel(const std::optional<AppProfile> &profile)
{
    if (profile && profile->role == u"admin")
        return QStringLiteral("Administrator");
    if (profile && profile->role == u"customer")
        return QStringLiteral("Customer");
    return QStringLiteral("Account");
}

std::optional<TavixAccountPageModel::Row> TavixAccountPageModel::renewalRow(
    const std::optional<QString> &subscriptionStatus, const std::optional<QDateTime> &subscriptionEndsAt,
    const std::optional<QDateTime> &usageResetsAt, const std::optional<QDateTime> &renewsAt)
{
    // A cancelled status wins only with an end date. A cancelled status without one falls through,
    // and can still give "Renews on" when a reset or renewal date is known.
    if (subscriptionStatus && *subscriptionStatus == u"cancelled" && subscriptionEndsAt)
        return Row{QStringLiteral("Ends on"), shortDate(*subscriptionEndsAt)};
    if (!subscriptionStatus)
        return std::nullopt;
    // With both dates known, the usage reset date is shown; the renewal date is used only when
    // there is no reset date.
    const std::optional<QDateTime> &date = usageResetsAt ? usageResetsAt : renewsAt;
    if (!date)
        return std::nullopt;
    return Row{QStringLiteral("Renews on"), shortDate(*date)};
}

QList<TavixAccountPageModel::Row> TavixAccountPageModel::accountRows(const std::optional<AppProfile> &profile,
                                                                     const std::optional<Row> &renewal,
                                                                     qint64 monthlyUsage,
                                                                     qint64 creditBalance)
{
    QList<Row> rows;
    // The order is fixed: Plan, the optional renewal row, usage, then credits, so the list has
    // three or four rows.
    rows.append({QStringLiteral("Plan"), profile ? capitalized(profile->plan) : QStringLiteral("Free")});
    if (renewal)
        rows.append(*renewal);
    rows.append({QStringLiteral("Used this month"), QString::number(monthlyUsage)});
    rows.append({QStringLiteral("Credits left"), QString::number(creditBalance)});
    return rows;
}

QVariantList TavixAccountPageModel::accountRowsValue() const
{
    QVariantList list;
    // Each row becomes a map with the keys "label" and "value", the names QML reads from every
    // entry.
    for (const Row &row : accountRows())
        list.append(QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("value"), row.value}});
    return list;
}
