#pragma once

#include "account/AccountSession.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>


// What the usage card of the General page says: how many searches the user has used or has left,
// decided by the profile's role and plan and the account's counters.
namespace TavixUsageSection {

// The account values the card reads. No profile reads as an empty role and plan "free".
struct Inputs
{
    QString role;
    QString plan = QStringLiteral("free");
    qint64 creditBalance = 0;
    qint64 monthlyUsage = 0;
    qint64 creditsUsedThisMonth = 0;
    std::optional<QDateTime> usageResetsAt;
};

// The offer row under the figures, pointing to the Subscription page.
struct Offer
{
    QString badge;
    QString title;
    QString subtitle;
    QString button;
    bool operator==(const Offer &) const = default;
};

struct Figures
{
    QString usageTitle;
    QString usageCount;
    QString usageDetail;
    // The filled part of the bar, 0…1; none: no bar.
    std::optional<double> usageProgress;
    std::optional<Offer> upsellOffer;
    qint64 searchLimit = 0;
};

// Monthly searches of the plans that have an allowance ("pro", "max"); 0 for every other plan.
qint64 planMonthlyAllowance(const QString &plan);
Figures figures(const Inputs &inputs);
// The account's current values as the card reads them.
Inputs inputsOf(const AccountSession &account);

} // namespace TavixUsageSection

// The usage card's figures for QML, following an account state: every change of the account's
// profile or counters recomputes them.
class TavixUsageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AccountSession *account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(QString usageTitle READ usageTitle NOTIFY figuresChanged)
    Q_PROPERTY(QString usageCount READ usageCount NOTIFY figuresChanged)
    Q_PROPERTY(QString usageDetail READ usageDetail NOTIFY figuresChanged)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY figuresChanged)
    Q_PROPERTY(double usageProgress READ usageProgress NOTIFY figuresChanged)
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY figuresChanged)
    Q_PROPERTY(QString offerBadge READ offerBadge NOTIFY figuresChanged)
    Q_PROPERTY(QString offerTitle READ offerTitle NOTIFY figuresChanged)
    Q_PROPERTY(QString offerSubtitle READ offerSubtitle NOTIFY figuresChanged)
    Q_PROPERTY(QString offerButton READ offerButton NOTIFY figuresChanged)
public:
    explicit TavixUsageModel(QObject *parent = nullptr);

    AccountSession *account() const { return m_account; }
    void setAccount(AccountSession *account);

    const TavixUsageSection::Figures &figures() const { return m_figures; }
    QString usageTitle() const { return m_figures.usageTitle; }
    QString usageCount() const { return m_figures.usageCount; }
    QString usageDetail() const { return m_figures.usageDetail; }
    bool hasProgress() const { return m_figures.usageProgress.has_value(); }
    double usageProgress() const { return m_figures.usageProgress.value_or(0); }
    bool hasOffer() const { return m_figures.upsellOffer.has_value(); }
    QString offerBadge() const { return m_figures.upsellOffer ? m_figures.upsellOffer->badge : QString(); }
    QString offerTitle() const { return m_figures.upsellOffer ? m_figures.upsellOffer->title : QString(); }
    QString offerSubtitle() const { return m_figures.upsellOffer ? m_figures.upsellOffer->subtitle : QString(); }
    QString offerButton() const { return m_figures.upsellOffer ? m_figures.upsellOffer->button : QString(); }

    // Asks the account to reload itself; the card calls it each time it is shown.
    Q_INVOKABLE void refresh();

signals:
    void accountChanged();
    void figuresChanged();

private:
    void recompute();

    QPointer<AccountSession> m_account;
    TavixUsageSection::Figures m_figures;
};
