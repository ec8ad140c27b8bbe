/*
 * Turns an account's role, plan and usage counters into the texts, progress bar and upsell offer
 * of the General page's usage card, and keeps a QML model of those figures current. inputsOf
 * copies the AccountSession's values into an Inputs value, and figures() derives a Figures value
 * from it without side effects. TavixUsageModel stores the result and reconnects to the five
 * profile and counter signals of each new account, recomputing on any of them. It also computes
 * once at construction, so its properties are readable before any account is set.
 */
#include "settings/TavixUsageSection.h"

#include "account/AccountSession.h"
#include "settings/Capitalized.h"
#include "settings/ShortDate.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace {

// Plan texts are compared exactly, so "Pro" is treated as a plan with no allowance.
const QString proPlan = QStringLiteral("pro");
const QString maxPlan = QStringLiteral("max");
const QString freePlan = QStringLiteral("free");

// Counters near the 64-bit limit stop there instead of wrapping into negative figures.
qint64 sum(std::initializer_list<qint64> terms)
{
    qint64 total = 0;
    for (qint64 term : terms) {
        // __builtin_add_overflow stores the wrapped sum and reports the overflow. The total then
        // clamps toward the sign of the term that overflowed, and later terms are skipped:
        // sum({max, 1}) gives max and sum({min, -1}) gives min.
        if (__builtin_add_overflow(total, term, &total))
            return term > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return total;
}

} // namespace

qint64 TavixUsageSection::planMonthlyAllowance(const QString &plan)
{
    if (plan == proPlan)
        return 500;
    if (plan == maxPlan)
        return 1500;
    return 0;
}

TavixUsageSection::Figures TavixUsageSection::figures(const Inputs &in)
{
    // The role test is exact, and admin takes precedence over every plan, including free.
    const bool admin = in.role == QLatin1String("admin");
    const bool isFree = in.plan == freePlan;
    const qint64 allowance = planMonthlyAllowance(in.plan);
    // Used counts monthly searches plus the credits already spent this month.
    const qint64 used = sum({in.monthlyUsage, in.creditsUsedThisMonth});
    const qint64 extra = sum({in.creditsUsedThisMonth, in.creditBalance});
    // The limit adds the plan allowance to all of this month's credits. For example, Pro (500)
    // with 20 credits spent and 30 left gives 550.
    const qint64 limit = sum({allowance, in.creditsUsedThisMonth, in.creditBalance});

    Figures f;
    // searchLimit is set in every case, admin included, even though admins never see it as a
    // count.
    f.searchLimit = limit;
    if (admin) {
        f.usageTitle = QStringLiteral("Question search");
        f.usageCount = QStringLiteral("Unlimited");
    } else if (isFree) {
        f.usageTitle = QStringLiteral("Searches left");
        f.usageCount = QString::number(in.creditBalance) + QStringLiteral(" left");
        // The bar appears only when 5 or fewer searches are left, and it fills as they run out:
        // balance 5 gives 0, 3 gives 0.4 and 0 gives 1. A balance of 6 or more gives no bar.
        if (in.creditBalance <= 5)
            // A negative balance would draw the bar past its track.
            f.usageProgress = std::min((5 - double(in.creditBalance)) / 5, 1.0);
    } else {
        f.usageTitle = QStringLiteral("Searches this month");
        // For example, 120 monthly searches plus 20 spent credits against a 550 limit reads "140 /
        // 550".
        f.usageCount = QString::number(used) + QStringLiteral(" / ") + QString::number(limit);
        // A zero limit, such as an unknown plan with no credits, gives no bar and avoids dividing
        // by zero. Usage beyond the limit is capped at a full bar.
        if (limit >= 1)
            f.usageProgress = std::min(double(used) / double(limit), 1.0);
    }

    // The first matching case wins: admin, then free, then any extra credits, then the reset date
    // if it is known, and otherwise the generic billing-date text.
    if (admin)
        f.usageDetail = QStringLiteral("Administrator accounts have no limit.");
    else if (isFree)
        f.usageDetail = QStringLiteral("New accounts get 5 free searches.");
    else if (extra >= 1)
        f.usageDetail = capitalized(in.plan) + QLatin1Char(' ') + QString::number(allowance) +
                        QStringLiteral(" a month + ") + QString::number(extra) +
                        QStringLiteral(" extra credits.");
    else if (!in.usageResetsAt)
        f.usageDetail = QStringLiteral("Resets on your billing date each month.");
    else
        f.usageDetail = QStringLiteral("Resets on ") + shortDate(*in.usageResetsAt) + QLatin1Char('.');

    // Admins get no offer. The empty branch ends the chain, so an admin on plan "free" does not
    // get the free offer either.
    if (admin) {
    } else if (isFree) {
        f.upsellOffer =
            Offer{QStringLiteral("Pro"), QStringLiteral("Need more searches?"),
                  QStringLiteral("When your free searches run out, subscribe to Pro or Max to keep going."),
                  QStringLiteral("Subscribe")};
    } else if (in.plan == proPlan && in.monthlyUsage >= allowance && in.creditBalance == 0) {
        // Only Pro users are offered Max, and only once monthly usage alone (credits not counted)
        // has reached 500 and no credits remain. Max and unknown plans get no offer.
        f.upsellOffer = Offer{QStringLiteral("Max"), QStringLiteral("This month's searches are used up"),
                              QStringLiteral("Upgrade to Max for up to 1,500 searches a month."),
                              QStringLiteral("Upgrade")};
    }
    return f;
}

TavixUsageSection::Inputs TavixUsageSection::inputsOf(const AccountSession &account)
{
    Inputs in;
    // Without a profile the role stays empty and the plan stays "free", so the card reads as a
    // free account.
    if (const auto &profile = account.profile()) {
        in.role = profile->role;
        in.plan = profile->plan;
    }
    in.creditBalance = account.creditBalance();
    in.monthlyUsage = account.monthlyUsage();
    in.creditsUsedThisMonth = account.creditsUsedThisMonth();
    in.usageResetsAt = account.usageResetsAt();
    return in;
}

TavixUsageModel::TavixUsageModel(QObject *parent) : QObject(parent)
{
    // With no account, Inputs{} reads as free with a balance of 0, so the card starts as "Searches
    // left", "0 left", a full bar and the Pro offer.
    recompute();
}

void TavixUsageModel::setAccount(AccountSession *account)
{
    // Setting the same account again does nothing: no recompute and no signal.
    if (m_account == account)
        return;
    // Every connection from the old account to this model is dropped, so the old account's signals
    // no longer recompute these figures.
    if (m_account)
        disconnect(m_account, nullptr, this, nullptr);
    m_account = account;
    if (account) {
        // profileChanged covers role and plan; the four other signals cover each counter and the
        // reset date.
        for (auto signal :
             {&AccountSession::profileChanged, &AccountSession::creditBalanceChanged,
              &AccountSession::monthlyUsageChanged, &AccountSession::creditsUsedThisMonthChanged,
              &AccountSession::usageResetsAtChanged})
            connect(account, signal, this, &TavixUsageModel::recompute);
    }
    // The recompute also runs for a null account, so the card falls back to the no-profile
    // figures.
    recompute();
    emit accountChanged();
}

// The value returned by refresh is cast away and nothing waits on it; new figures arrive through
// the signals connected in setAccount.
void TavixUsageModel::refresh()
{
    // The account commits what it loads by itself; the card only shows it.
    if (m_account)
        (void)m_account->refresh();
}

void TavixUsageModel::recompute()
{
    using TavixUsageSection::Inputs;
    using TavixUsageSection::inputsOf;
    // Without an account the card reads as a fresh account with no profile.
    m_figures = TavixUsageSection::figures(m_account ? inputsOf(*m_account) : Inputs{});
    // figuresChanged fires on every recompute, even when the figures did not change.
    emit figuresChanged();
}
