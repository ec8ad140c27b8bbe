/*
 * Chooses the main window's screen from the account session and the permission-onboarding flag.
 * route() runs at construction, on each of four account signals and after onboarding completes. It
 * emits a change signal only for a value that actually changed. The window's minimum size follows
 * the screen, and the account-loading actions start a refresh or a sign-out whose outcome reaches
 * the screen through those same signals.
 */
#include "app/ContentView.h"

#include "account/AccountSession.h"
#include "engine/LogStore.h"
#include "engine/PermissionsModel.h"
#include "platform/MotionPreference.h"

#include <QSettings>
#include <QtQml>

ContentView::ContentView(AccountSession &account, QObject *parent) : QObject(parent), m_account(account)
{
    // The flag is read once here, defaulting to false; after that the member is the copy in use,
    // and only completePermissionOnboarding changes it.
    m_permissionOnboardingCompleted = QSettings().value(permissionOnboardingCompletedKey, false).toBool();
    for (auto changed : {&AccountSession::isSignedInChanged, &AccountSession::profileChanged,
                         &AccountSession::isLoadingChanged, &AccountSession::errorMessageChanged})
        connect(&m_account, changed, this, &ContentView::route);
    route();
}

QSize ContentView::minimumSize() const
{
    return m_screen == Screen::settings ? settingsMinimumSize : firstRunMinimumSize;
}

bool ContentView::reduceMotion() const
{
    return desktopPrefersReducedMotion();
}

void ContentView::route()
{
    // The first failing gate wins: signed in with a profile but without onboarding gives
    // permissions, and passing every gate gives settings.
    Screen screen = Screen::settings;
    if (!m_account.isSignedIn())
        screen = Screen::signIn;
    else if (!m_account.profile())
        screen = Screen::accountLoading;
    else if (!m_permissionOnboardingCompleted)
        screen = Screen::permissions;

    const bool failure =
        screen == Screen::accountLoading && !m_account.isLoading() && m_account.errorMessage().has_value();
    // Compared with the last value, so that a repeated route() while the failure stands neither
    // logs again nor re-signals.
    if (failure != m_showsAccountLoadFailure) {
        m_showsAccountLoadFailure = failure;
        // The form shows no reason; the log keeps it.
        if (failure)
            LogStore::shared().log(LogLevel::error, QStringLiteral("Couldn’t load your account: ") +
                                                        *m_account.errorMessage());
        emit showsAccountLoadFailureChanged();
    }
    if (screen != m_screen) {
        // Taken before the switch: signIn to permissions keeps 760×520 and emits no
        // minimumSizeChanged, while permissions to settings emits it.
        const QSize before = minimumSize();
        m_screen = screen;
        emit screenChanged();
        if (minimumSize() != before)
            emit minimumSizeChanged();
    }
}

QString ContentView::screenName() const
{
    switch (m_screen) {
    case Screen::signIn:
        return QStringLiteral("signIn");
    case Screen::accountLoading:
        return QStringLiteral("accountLoading");
    case Screen::permissions:
        return QStringLiteral("permissions");
    case Screen::settings:
        break;
    }
    return QStringLiteral("settings");
}

// The task finishes on its own; the screens follow the account state it changes.
void ContentView::runPageTask(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

void ContentView::retryAccountLoad()
{
    runPageTask(m_account.refresh());
}

void ContentView::submitSignOut()
{
    runPageTask(m_account.signOut());
}

void ContentView::refreshOnAppear()
{
    // At launch the auth-state listener's own refresh runs: no second one beside it.
    if (!m_account.isLoading())
        runPageTask(m_account.refresh());
}

void ContentView::completePermissionOnboarding()
{
    // Repeat calls do nothing: there is no second settings write and no second signal.
    if (m_permissionOnboardingCompleted)
        return;
    QSettings().setValue(permissionOnboardingCompletedKey, true);
    m_permissionOnboardingCompleted = true;
    emit permissionOnboardingCompletedChanged();
    route();
}

void ContentView::registerQmlTypes()
{
    // A function-local static runs its initializer once, so PermissionsModel's types are
    // registered once however often this is called.
    static const bool registered = [] {
        PermissionsModel::registerQmlTypes();
        return true;
    }();
    Q_UNUSED(registered);
}
