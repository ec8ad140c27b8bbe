#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <optional>

class AccountSession;
class WebAuthentication;

// The state and the one action of the first-run sign-in screen (SignInOnboardingView.qml): the
// account's working flag, the error line under the button and the browser sheet shown while the
// sign-in waits for the browser. Main thread only.
class SignInOnboardingModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    // The line under the button: null hides it.
    Q_PROPERTY(QVariant errorText READ errorTextValue NOTIFY errorTextChanged)
    // A sign-in waits for the browser: the sheet is up.
    Q_PROPERTY(bool isWaitingForBrowser READ isWaitingForBrowser NOTIFY isWaitingForBrowserChanged)

public:
    static inline const QString failureText = QStringLiteral("Couldn’t sign in. Try again.");

    explicit SignInOnboardingModel(QObject *parent = nullptr);

    // The account state to sign in: AccountSession::shared() unless set before first use.
    AccountSession &account();
    void setAccount(AccountSession *account);

    bool isWorking();
    const std::optional<QString> &errorText() const { return m_errorText; }
    bool isWaitingForBrowser() const;

    // Hides the error line and starts the Google sign-in in a task of its own, which runs to its
    // end even when the screen has gone; returns at once.
    Q_INVOKABLE void startGoogleSignIn();
    // The sheet's "Cancel": ends the sign-in as cancelled, so nothing is shown.
    Q_INVOKABLE void cancelBrowserSignIn();
    // The sheet's way to open Google's page again, for a browser window that was closed.
    Q_INVOKABLE void openSignInPageAgain();

    // True for the user's cancel of the browser sign-in, which the screen does not report.
    static bool isCancellation(const std::exception &error);

signals:
    void isWorkingChanged();
    void errorTextChanged();
    void isWaitingForBrowserChanged();

private:
    static QCoro::Task<> runSignIn(QPointer<SignInOnboardingModel> model, QPointer<AccountSession> account);
    void setErrorText(std::optional<QString> text);
    QVariant errorTextValue() const;
    void connectAccount();

    QPointer<AccountSession> m_account;
    std::optional<QString> m_errorText;
    QMetaObject::Connection m_workingConnection;
};
