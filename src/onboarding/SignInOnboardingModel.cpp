/*
 * Backs the first-run sign-in screen by relaying the account's working flag and the browser wait
 * flag as its own signals, and runs the Google sign-in as a detached coroutine. account() binds
 * the session lazily and connects its working signal, and setAccount swaps the session and
 * reconnects. A failure other than the user's cancel shows a fixed error line, if the screen still
 * exists, and logs the detailed description.
 */
#include "onboarding/SignInOnboardingModel.h"

#include "account/AccountSession.h"
#include "account/BackendError.h"
#include "engine/LogStore.h"
#include "platform/WebAuthentication.h"

SignInOnboardingModel::SignInOnboardingModel(QObject *parent) : QObject(parent)
{
    connect(&WebAuthentication::instance(), &WebAuthentication::isWaitingChanged, this,
            &SignInOnboardingModel::isWaitingForBrowserChanged);
}

AccountSession &SignInOnboardingModel::account()
{
    // A destroyed session leaves the guarded pointer null, so the next call falls back to the
    // shared session.
    if (!m_account) {
        m_account = &AccountSession::shared();
        connectAccount();
    }
    return *m_account;
}

void SignInOnboardingModel::setAccount(AccountSession *account)
{
    if (m_account == account)
        return;
    m_account = account;
    connectAccount();
    // Emitted on any swap, since the new session's flag may differ from the old one's.
    emit isWorkingChanged();
}

void SignInOnboardingModel::connectAccount()
{
    // Drops the previous session's link first, so only one session drives isWorkingChanged.
    disconnect(m_workingConnection);
    if (m_account)
        m_workingConnection = connect(m_account, &AccountSession::isWorkingChanged, this,
                                      &SignInOnboardingModel::isWorkingChanged);
}

bool SignInOnboardingModel::isWorking()
{
    return account().isWorking();
}

bool SignInOnboardingModel::isWaitingForBrowser() const
{
    return WebAuthentication::instance().isWaiting();
}

bool SignInOnboardingModel::isCancellation(const std::exception &error)
{
    const auto *web = dynamic_cast<const WebAuthenticationError *>(&error);
    return web && web->code() == WebAuthenticationError::Code::canceledLogin;
}

void SignInOnboardingModel::startGoogleSignIn()
{
    setErrorText(std::nullopt);
    // The handle is dropped: nothing cancels the sign-in, and it outlives the screen if need be.
    runSignIn(this, &account());
}

QCoro::Task<> SignInOnboardingModel::runSignIn(QPointer<SignInOnboardingModel> model,
                                               QPointer<AccountSession> account)
{
    if (!account)
        co_return;
    std::optional<QString> failure;
    try {
        co_await account->signInWithGoogle();
    } catch (const std::exception &error) {
        if (!isCancellation(error))
            failure = describeFailure(error);
    }
    // A cancel leaves failure empty, so nothing is shown or logged.
    if (!failure)
        co_return;
    // The model may be gone by now. The screen shows only the fixed text, while the log keeps the
    // details.
    if (model)
        model->setErrorText(failureText);
    LogStore::shared().log(LogLevel::error, QStringLiteral("Google sign-in failed: ") + *failure);
}

void SignInOnboardingModel::cancelBrowserSignIn()
{
    WebAuthentication::instance().cancel();
}

void SignInOnboardingModel::openSignInPageAgain()
{
    WebAuthentication::instance().showAgain();
}

void SignInOnboardingModel::setErrorText(std::optional<QString> text)
{
    if (m_errorText == text)
        return;
    m_errorText = std::move(text);
    emit errorTextChanged();
}

QVariant SignInOnboardingModel::errorTextValue() const
{
    return m_errorText ? QVariant(*m_errorText) : QVariant();
}
