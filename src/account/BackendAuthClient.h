#pragma once

#include "account/BackendClient.h"
#include "account/BackendSession.h"
#include "account/SessionStore.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class AuthRenewalFlight;

// One subscriber's view of the auth-state stream: every event from the moment of subscribing,
// the initial-session event first, buffered without limit until taken.
class AuthStateSubscription : public QObject
{
    Q_OBJECT
public:
    // The next event, waiting for one when none is buffered; none once the client is gone.
    QCoro::Task<std::optional<AuthStateChange>> next();
    // The next buffered event, without waiting; none when none is buffered.
    std::optional<AuthStateChange> takeBuffered();
    qsizetype pendingCount() const { return qsizetype(m_queue.size()); }

signals:
    void arrived();

private:
    friend class BackendAuthClient;
    void deliver(AuthStateChange change);
    void deliverInitial(AuthStateChange change);
    void end();

    std::deque<AuthStateChange> m_queue;
    std::deque<AuthStateChange> m_held; // changes that came before the initial session was known
    bool m_initialDelivered = false;
    bool m_ended = false;
};

// The backend's authentication API and the stored session.
class BackendAuthClient : public QObject
{
    Q_OBJECT
public:
    // A session that expires within this many seconds is renewed before it is handed out.
    static constexpr double renewalMargin = 30.0;
    static constexpr std::chrono::seconds autoRenewalInterval{30};
    // Automatic renewal renews once fewer than this many intervals are left.
    static constexpr int autoRenewalThreshold = 4;

    BackendAuthClient(BackendClient &client, SecretStore &secrets, const QString &service, const QString &account);
    ~BackendAuthClient() override;

    // The stored session and its user as far as this run knows (see SessionStore::known()): no
    // expiry check, no network, no waiting for the keyring.
    std::optional<BackendSession> storedSession();
    std::optional<BackendUser> storedUser();

    // The stored session, renewed first when it expires within 30 s. Throws BackendError:
    // "Auth session missing." without a session, or the renewal's failure.
    QCoro::Task<BackendSession> validSession();

    // At the start of the program: reads the stored session before the windows come up, so that
    // they open signed in or out as the keyring says. A keyring that keeps us waiting longer than
    // `limit` (locked, its unlock dialog up) is logged and not waited for: the session follows, as
    // an auth-state event, once it answers.
    void readStoredSessionAtStart(std::chrono::milliseconds limit = std::chrono::milliseconds(1500));

    // Subscribes to the auth-state events. Keep the subscription for as long as events are wanted.
    std::shared_ptr<AuthStateSubscription> stateEvents();

    QCoro::Task<BackendSession> signInWithGoogleIDToken(QString idToken, QString accessToken, QString nonce);
    QCoro::Task<> signOutEverywhere();

    // Renews with the refresh token; a renewal asked for while one is in flight shares its result,
    // so a refresh token is never spent twice.
    QCoro::Task<BackendSession> renewSession(QString refreshToken);

    // Automatic renewal runs while the application is active: a check at once and then one every
    // 30 s. followApplicationState() ties it to the GUI application's state, and ends it when the
    // application is about to quit.
    void setApplicationActive(bool active);
    bool isApplicationActive() const { return m_applicationActive; }
    void followApplicationState();
    // One check of automatic renewal; failures are dropped (the next check tries again).
    QCoro::Task<> autoRenewalTick();

    SessionStore &sessionStore() { return m_store; }

private:
    QCoro::Task<HttpReply> sendAuth(QByteArray method, QString path, QueryItems query, HttpHeaders headers,
                                    std::optional<QByteArray> body);
    // The error of a failed auth reply; when the reply says the session is gone, removes the stored
    // session (if it is still `spentRefreshToken`'s) and announces the sign-out first.
    BackendError failure(const HttpReply &reply, const QString &spentRefreshToken);
    QCoro::Task<BackendSession> performRenewal(QString refreshToken);
    QCoro::Task<> sendInitialSession(std::weak_ptr<AuthStateSubscription> subscription);
    QCoro::Task<> runAutoRenewal(QPointer<QObject> run);
    void announce(AuthStateEvent event, const std::optional<BackendSession> &session);

    BackendClient &m_client;
    SessionStore m_store;
    std::vector<std::weak_ptr<AuthStateSubscription>> m_subscriptions;
    std::shared_ptr<AuthRenewalFlight> m_renewal;
    bool m_applicationActive = false;
    // Lives as long as one run of automatic renewal: dropping it ends that run's loop at once,
    // even in the middle of its wait.
    std::unique_ptr<QObject> m_autoRenewalRun;
    bool m_followingApplicationState = false;
};

// The description of an auth error body: "msg", "message", "error_description" or "error",
// whichever comes first; "Unknown" without any; "Unexpected error" for a body that is no object.
QString authErrorDescription(const QByteArray &body);
