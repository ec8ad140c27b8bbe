#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSize>
#include <QString>

class AccountSession;

// The main window's gates: which screen the root view shows, decided anew on every change of the
// account state and of the stored flag "Quorvel.permissionOnboardingCompleted", and the actions
// of the account-loading screen. The flag is written here only, to true, when the permission
// screen completes. Main thread only.
class ContentView final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    // The screen as the views name it: "signIn", "accountLoading", "permissions" or "settings".
    Q_PROPERTY(QString screenName READ screenName NOTIFY screenChanged)
    Q_PROPERTY(
        bool showsAccountLoadFailure READ showsAccountLoadFailure NOTIFY showsAccountLoadFailureChanged)
    Q_PROPERTY(bool permissionOnboardingCompleted READ permissionOnboardingCompleted NOTIFY
                   permissionOnboardingCompletedChanged)
    Q_PROPERTY(QSize minimumSize READ minimumSize NOTIFY minimumSizeChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)

public:
    enum class Screen { signIn, accountLoading, permissions, settings };
    Q_ENUM(Screen)

    static inline const QString permissionOnboardingCompletedKey =
        QStringLiteral("Quorvel.permissionOnboardingCompleted");
    // The first-run screens' minimum, and the settings view's.
    static constexpr QSize firstRunMinimumSize{760, 520};
    static constexpr QSize settingsMinimumSize{1020, 600};

    explicit ContentView(AccountSession &account, QObject *parent = nullptr);

    Screen screen() const { return m_screen; }
    QString screenName() const;
    // On the account-loading screen: the failure form instead of the progress indicator.
    bool showsAccountLoadFailure() const { return m_showsAccountLoadFailure; }
    bool permissionOnboardingCompleted() const { return m_permissionOnboardingCompleted; }
    // The window's minimum size while the current screen is shown.
    QSize minimumSize() const;
    // The desktop asks for little motion: the permission screen's pictured switch stays on.
    bool reduceMotion() const;

    // "Try again": a refresh, whatever runs already.
    Q_INVOKABLE void retryAccountLoad();
    // "Sign out".
    Q_INVOKABLE void submitSignOut();
    // The account-loading screen has appeared: a refresh unless one is running.
    Q_INVOKABLE void refreshOnAppear();
    // The permission screen's step is done; the settings follow.
    Q_INVOKABLE void completePermissionOnboarding();

    // The types the root view's screens make for themselves in QML.
    static void registerQmlTypes();
    // Starts an account action from a button and lets it run to its end on its own.
    static void runPageTask(QCoro::Task<> task);

signals:
    void screenChanged();
    void showsAccountLoadFailureChanged();
    void permissionOnboardingCompletedChanged();
    void minimumSizeChanged();

private:
    // Each time the failure form comes up, one log line gives the reason it does not show.
    void route();

    AccountSession &m_account;
    Screen m_screen = Screen::signIn;
    bool m_showsAccountLoadFailure = false;
    bool m_permissionOnboardingCompleted = false;
};
