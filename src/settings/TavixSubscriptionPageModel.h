#pragma once

#include "account/AccountRecords.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

class AccountSession;

// What the Subscription page shows: the Pro and Max plan cards with their buttons' states, the
// manage card and the error line; and its actions (the refresh when shown, checkout, portal). It
// follows the account state live; the page itself only lays these out.
class TavixSubscriptionPageModel : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("account/AccountSession.h")
    Q_PROPERTY(AccountSession *account READ account WRITE setAccount NOTIFY accountChanged)
    // [{key, title, price, limitLine, features, featured, isCurrent, hasProduct, buttonEnabled,
    //   buttonLabel, buttonLook ("current", "featured" or "plain"), setsCursor}], Pro then Max.
    Q_PROPERTY(QVariantList planCards READ planCardsValue NOTIFY changed)
    Q_PROPERTY(bool showsManageCard READ showsManageCard NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)

public:
    // The look of a plan button: its text and fill colours depend on nothing else.
    enum class ButtonLook { current, featured, plain };
    Q_ENUM(ButtonLook)

    struct Plan
    {
        QString key; // the profile's plan text and the product's plan
        QString title;
        QString price;
        QString limitLine;
        QStringList features;
        bool featured = false;
    };

    struct CardState
    {
        bool isCurrent = false;
        bool buttonEnabled = false;
        QString buttonLabel;
        ButtonLook buttonLook = ButtonLook::plain;
        // The pointing-hand cursor over the button: every card but the current one, whether or
        // not its button can be pressed.
        bool setsCursor = true;
        bool operator==(const CardState &) const = default;
    };

    explicit TavixSubscriptionPageModel(QObject *parent = nullptr);

    AccountSession *account() const { return m_account; }
    void setAccount(AccountSession *account);

    // The two plans, in the order of the cards from left to right.
    static const QList<Plan> &plans();
    static CardState cardState(const Plan &plan, const std::optional<AppProfile> &profile, bool hasProduct);
    // The billing-portal card: only for the subscribed plans "pro" and "max".
    static bool showsManageCard(const std::optional<AppProfile> &profile);

    bool showsManageCard() const;
    QString errorMessage() const;
    bool hasError() const;

    // Each showing of the page reloads the account, so the current plan and the products are fresh.
    Q_INVOKABLE void refreshOnAppear();
    // Opens the checkout of the plan's product; does nothing for a plan without one.
    Q_INVOKABLE void purchasePlan(const QString &key);
    Q_INVOKABLE void openBillingPortal();

signals:
    void accountChanged();
    void changed();

private:
    QVariantList planCardsValue() const;

    QPointer<AccountSession> m_account;
};
