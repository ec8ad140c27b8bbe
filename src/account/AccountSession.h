#pragma once

#include "account/AccountRecords.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

class BackendClient;
class QNetworkReply;

// The signed-in user's account as the views see it: profile, credits, the usage of the current
// period, the subscription's dates and the products that can be bought. It follows the backend's
// auth-state events for the life of the process and reloads everything on refresh(). Main thread
// only. A value property announces a change only when it differs; the profile and the product
// list announce every assignment; the usage increments of applyUsageHeaders() always announce.
class AccountSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant profile READ profileValue NOTIFY profileChanged)
    Q_PROPERTY(qint64 creditBalance READ creditBalance NOTIFY creditBalanceChanged)
    Q_PROPERTY(qint64 monthlyUsage READ monthlyUsage NOTIFY monthlyUsageChanged)
    Q_PROPERTY(qint64 creditsUsedThisMonth READ creditsUsedThisMonth NOTIFY creditsUsedThisMonthChanged)
    Q_PROPERTY(QVariant usageResetsAt READ usageResetsAtValue NOTIFY usageResetsAtChanged)
    Q_PROPERTY(QVariant renewsAt READ renewsAtValue NOTIFY renewsAtChanged)
    Q_PROPERTY(QVariant subscriptionEndsAt READ subscriptionEndsAtValue NOTIFY subscriptionEndsAtChanged)
    Q_PROPERTY(QVariant subscriptionStatus READ subscriptionStatusValue NOTIFY subscriptionStatusChanged)
    Q_PROPERTY(QVariantList billingProducts READ billingProductsValue NOTIFY billingProductsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QVariant errorMessage READ errorMessageValue NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY profileChanged)

public:
    // The one instance, on the process-wide backend client; created on first use.
    static AccountSession &shared();

    // An account state on `client`, which must outlive it. Starts following the client's
    // auth-state events at once.
    explicit AccountSession(BackendClient &client, QObject *parent = nullptr);
    ~AccountSession() override;

    const std::optional<AppProfile> &profile() const { return m_profile; }
    qint64 creditBalance() const { return m_creditBalance; }
    qint64 monthlyUsage() const { return m_monthlyUsage; }
    qint64 creditsUsedThisMonth() const { return m_creditsUsedThisMonth; }
    const std::optional<QDateTime> &usageResetsAt() const { return m_usageResetsAt; }
    const std::optional<QDateTime> &renewsAt() const { return m_renewsAt; }
    const std::optional<QDateTime> &subscriptionEndsAt() const { return m_subscriptionEndsAt; }
    const std::optional<QString> &subscriptionStatus() const { return m_subscriptionStatus; }
    const QList<BillingProduct> &billingProducts() const { return m_billingProducts; }
    bool isLoading() const { return m_isLoading; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isSignedIn() const { return m_isSignedIn; }

    // The profile's email when a profile is loaded, else the stored user's, else empty.
    QString accountEmail() const;

    // Reloads the account; a failure ends up in errorMessage and keeps every earlier value.
    QCoro::Task<> refresh();
    // Clears the usage counters and the period's dates and status.
    void resetUsage();
    // Applies the usage headers of a successful answer response.
    void applyUsageHeaders(const QNetworkReply &response);
    void applyUsageHeaders(const QList<QPair<QByteArray, QByteArray>> &headers);

    // Signs in with Google and reloads the account. Throws the failure of the Google flow or of the
    // backend's sign-in as it came (a cancelled browser sign-in as WebAuthenticationError
    // canceledLogin); errorMessage stays none then and no other field changes.
    QCoro::Task<> signInWithGoogle();
    // Ends every session of the user; a failure ends up in errorMessage.
    QCoro::Task<> signOut();

    // The first subscription product of `plan`, in the stored order; none without one.
    std::optional<BillingProduct> product(const QString &plan) const;
    // Opens the checkout page of the product's plan in the browser.
    QCoro::Task<> startCheckout(BillingProduct product);
    // Asks the billing function for a page and opens it in the browser.
    QCoro::Task<> openBilling(QMap<QString, QString> body);

    // A remaining-credits header value: an optional sign and ASCII digits, within 64 bits.
    static std::optional<qint64> parseCreditCount(const QByteArray &text);

signals:
    void profileChanged();
    void creditBalanceChanged();
    void monthlyUsageChanged();
    void creditsUsedThisMonthChanged();
    void usageResetsAtChanged();
    void renewsAtChanged();
    void subscriptionEndsAtChanged();
    void subscriptionStatusChanged();
    void billingProductsChanged();
    void isLoadingChanged();
    void isWorkingChanged();
    void errorMessageChanged();
    void isSignedInChanged();

private:
    QCoro::Task<> followAuthState();
    void clearAccount();

    void setProfile(std::optional<AppProfile> profile);
    void setCreditBalance(qint64 value);
    void setMonthlyUsage(qint64 value);
    void setCreditsUsedThisMonth(qint64 value);
    void setUsageResetsAt(std::optional<QDateTime> value);
    void setRenewsAt(std::optional<QDateTime> value);
    void setSubscriptionEndsAt(std::optional<QDateTime> value);
    void setSubscriptionStatus(std::optional<QString> value);
    void setBillingProducts(QList<BillingProduct> products);
    void setIsLoading(bool value);
    void setIsWorking(bool value);
    void setErrorMessage(std::optional<QString> value);
    void setIsSignedIn(bool value);

    QVariant profileValue() const;
    QVariant usageResetsAtValue() const;
    QVariant renewsAtValue() const;
    QVariant subscriptionEndsAtValue() const;
    QVariant subscriptionStatusValue() const;
    QVariantList billingProductsValue() const;
    QVariant errorMessageValue() const;

    BackendClient &m_client;
    std::optional<AppProfile> m_profile;
    qint64 m_creditBalance = 0;
    qint64 m_monthlyUsage = 0;
    qint64 m_creditsUsedThisMonth = 0;
    std::optional<QDateTime> m_usageResetsAt;
    std::optional<QDateTime> m_renewsAt;
    std::optional<QDateTime> m_subscriptionEndsAt;
    std::optional<QString> m_subscriptionStatus;
    QList<BillingProduct> m_billingProducts;
    bool m_isLoading = true;
    bool m_isWorking = false;
    std::optional<QString> m_errorMessage;
    std::optional<QCoro::Task<>> m_authTask;
    bool m_isSignedIn = false;
};
