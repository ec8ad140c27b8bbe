#pragma once

#include "account/AccountRecords.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>

class AccountSession;

// What the Account page shows of the account state: the header's e-mail and role label, the
// status rows with the renewal row's rules, and whether "Sign out" can be pressed. It follows the
// account state live; the page itself only lays these out.
class TavixAccountPageModel : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("account/AccountSession.h")
    Q_PROPERTY(AccountSession *account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY changed)
    Q_PROPERTY(QString roleLabel READ roleLabel NOTIFY changed)
    Q_PROPERTY(bool signOutEnabled READ signOutEnabled NOTIFY changed)
    // [{label, value}], in the card's order.
    Q_PROPERTY(QVariantList accountRows READ accountRowsValue NOTIFY changed)

public:
    struct Row
    {
        QString label;
        QString value;
        bool operator==(const Row &) const = default;
    };

    explicit TavixAccountPageModel(QObject *parent = nullptr);

    AccountSession *account() const { return m_account; }
    void setAccount(AccountSession *account);

    bool isLoading() const;
    QString accountEmail() const;
    QString roleLabel() const;
    bool signOutEnabled() const;
    QList<Row> accountRows() const;

    // Signs out in a task of its own; the account state reports the outcome.
    Q_INVOKABLE void submitSignOut();

    // "Administrator" for "admin", "Customer" for "customer", else (or without a profile) "Account".
    static QString roleLabel(const std::optional<AppProfile> &profile);
    // "Ends on" for a cancelled subscription with an end date; no row without a status; otherwise
    // "Renews on" with the usage reset date, or the renewal date without one, when either is known.
    static std::optional<Row> renewalRow(const std::optional<QString> &subscriptionStatus,
                                         const std::optional<QDateTime> &subscriptionEndsAt,
                                         const std::optional<QDateTime> &usageResetsAt,
                                         const std::optional<QDateTime> &renewsAt);
    static QList<Row> accountRows(const std::optional<AppProfile> &profile, const std::optional<Row> &renewal,
                                  qint64 monthlyUsage, qint64 creditBalance);

signals:
    void accountChanged();
    void changed();

private:
    QVariantList accountRowsValue() const;

    QPointer<AccountSession> m_account;
};
