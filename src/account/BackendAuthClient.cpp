/*
 * Talks to the backend's authentication API and keeps the stored session current: it signs in with
 * a Google ID token, signs out globally, and renews sessions with their refresh token. Every
 * change to the stored session is saved first and then announced to each live subscription. A
 * subscription holds back events until its own initial-session event is delivered, so that event
 * always comes first. Concurrent renewals share one AuthRenewalFlight, and automatic renewal loops
 * only while a run object owned by the client exists. After each network wait, a QPointer check
 * guards against a client destroyed meanwhile.
 */
#include "account/BackendAuthClient.h"

#include "account/BackendError.h"
#include "account/JsonDecoding.h"
#include "platform/LogStore.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <cmath>

// One renewal request and everyone waiting for it.
class AuthRenewalFlight : public QObject
{
    Q_OBJECT
public:
    // Set before finished() is emitted, so a caller that joins after the emission returns from
    // wait() at once instead of waiting for a signal that will not come again.
    bool done = false;
    // Once done is true, exactly one of session and error is set.
    std::optional<BackendSession> session;
    std::exception_ptr error;

    QCoro::Task<> wait()
    {
        if (!done)
            co_await qCoro(this, &AuthRenewalFlight::finished);
    }

signals:
    void finished();
};

namespace {

// Error codes with which the auth API says a session no longer exists.
bool namesSessionGone(const QString &code)
{
    return code == u"session_not_found" || code == u"session_expired" || code == u"refresh_token_not_found"
        || code == u"refresh_token_already_used";
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString authErrorDescription(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return QStringLiteral("Unexpected error");
    const QJsonObject object = document.object();
    // Keys are tried in this order, and values that are not strings are skipped. For example, a
    // body with an object under "error" and "message": "x" gives "x".
    for (const char *key : {"msg", "message", "error_description", "error"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            return value.toString();
    }
    return QStringLiteral("Unknown");
}

// --- AuthStateSubscription ---

QCoro::Task<std::optional<AuthStateChange>> AuthStateSubscription::next()
{
    // A loop, because end() also emits arrived(). Once the subscription has ended, the remaining
    // buffered events are still handed out before none is returned.
    while (m_queue.empty() && !m_ended)
        co_await qCoro(this, &AuthStateSubscription::arrived);
    co_return takeBuffered();
}

std::optional<AuthStateChange> AuthStateSubscription::takeBuffered()
{
    if (m_queue.empty())
        return std::nullopt;
    AuthStateChange change = std::move(m_queue.front());
    m_queue.pop_front();
    return change;
}

void AuthStateSubscription::deliver(AuthStateChange change)
{
    // Events announced while the initial session is still being read are held, so the
    // initial-session event can go ahead of them.
    if (!m_initialDelivered) {
        m_held.push_back(std::move(change));
        return;
    }
    m_queue.push_back(std::move(change));
    emit arrived();
}

void AuthStateSubscription::deliverInitial(AuthStateChange change)
{
    // The initial event goes first, then the held ones in their original order, all signalled by
    // one arrived().
    m_queue.push_back(std::move(change));
    for (auto &held : m_held)
        m_queue.push_back(std::move(held));
    m_held.clear();
    m_initialDelivered = true;
    emit arrived();
}

void AuthStateSubscription::end()
{
    // Wakes every waiting next() so it can return none once the queue is drained.
    m_ended = true;
    emit arrived();
}

// --- BackendAuthClient ---

BackendAuthClient::BackendAuthClient(BackendClient &client, SecretStore &secrets, const QString &service,
                                     const QString &account)
    : m_client(client), m_store(secrets, service, account)
{
}

BackendAuthClient::~BackendAuthClient()
{
    // Subscriptions still held by someone are ended, so a coroutine waiting in next() finishes
    // instead of waiting forever.
    for (const auto &weak : m_subscriptions) {
        if (auto subscription = weak.lock())
            subscription->end();
    }
}

void BackendAuthClient::readStoredSessionAtStart(std::chrono::milliseconds limit)
{
    if (m_store.waitForKeyring(limit))
        return;
    LogStore::shared().log(LogLevel::warning,
                           QStringLiteral("The keyring has not answered within %1 ms (it may be locked); Quorvel "
                                          "starts signed out and signs in once it answers.")
                               .arg(limit.count()));
}

std::optional<BackendSession> BackendAuthClient::storedSession()
{
    return m_store.known();
}

std::optional<BackendUser> BackendAuthClient::storedUser()
{
    const auto session = m_store.known();
    if (!session)
        return std::nullopt;
    return session->user;
}

QCoro::Task<BackendSession> BackendAuthClient::validSession()
{
    const auto session = co_await m_store.load();
    if (!session)
        throw BackendError::sessionMissing();
    // Example: a session expiring at 1000 s and read at 975 s has 25 s left, under the 30 s
    // margin, so it is renewed and the renewed session is returned.
    if (session->expiresAt - Clock::instance().nowSeconds() < renewalMargin)
        co_return co_await renewSession(session->refreshToken);
    co_return BackendSession(*session);
}

std::shared_ptr<AuthStateSubscription> BackendAuthClient::stateEvents()
{
    auto subscription = std::make_shared<AuthStateSubscription>();
    // Registered before the initial session is fetched, so any event announced meanwhile lands in
    // the held list instead of being missed.
    m_subscriptions.push_back(subscription);
    // Not awaited: the task runs on its own and delivers the initial event once the stored session
    // is known.
    sendInitialSession(subscription);
    return subscription;
}

// Takes a weak pointer so it does not keep a dropped subscription alive; a subscription that is
// gone by then gets nothing.
QCoro::Task<> BackendAuthClient::sendInitialSession(std::weak_ptr<AuthStateSubscription> subscription)
{
    std::optional<BackendSession> session;
    try {
        session = co_await validSession();
    } catch (const std::exception &) {
        // None stored, or it could not be renewed: the stream starts signed out.
    }
    if (auto alive = subscription.lock())
        alive->deliverInitial({AuthStateEvent::initialSession, std::move(session)});
}

void BackendAuthClient::announce(AuthStateEvent event, const std::optional<BackendSession> &session)
{
    // Expired subscriptions are pruned here. The loop runs over a copy, so it is not disturbed if
    // a delivery leads to a new subscription that grows m_subscriptions.
    std::erase_if(m_subscriptions, [](const auto &weak) { return weak.expired(); });
    const auto subscriptions = m_subscriptions;
    for (const auto &weak : subscriptions) {
        if (auto subscription = weak.lock())
            subscription->deliver({event, session});
    }
}

QCoro::Task<HttpReply> BackendAuthClient::sendAuth(QByteArray method, QString path, QueryItems query,
                                                   HttpHeaders headers, std::optional<QByteArray> body)
{
    HttpCall call;
    call.method = std::move(method);
    call.url = m_client.endpoint(QStringLiteral("/auth/v1/") + path, BackendClient::encodeQuery(query));
    // The API version header is placed before the caller's headers.
    call.headers = HttpHeaders{{"X-Supabase-Api-Version", "2024-01-01"}} + headers;
    call.body = std::move(body);
    co_return co_await m_client.send(std::move(call));
}

BackendError BackendAuthClient::failure(const HttpReply &reply, const QString &spentRefreshToken)
{
    // The candidate codes are the response header first, then the body's error_code, code and
    // error. Missing ones become empty strings.
    QStringList codes{QString::fromUtf8(reply.header("x-sb-error-code"))};
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (document.isObject()) {
        for (const char *key : {"error_code", "code", "error"})
            codes.append(document.object().value(QLatin1String(key)).toString());
    }
    if (std::any_of(codes.begin(), codes.end(), namesSessionGone)) {
        // Only the session whose refresh token was refused is gone; one that replaced it meanwhile
        // (a new sign-in) stays.
        const auto stored = m_store.known();
        if (stored && !spentRefreshToken.isEmpty() && stored->refreshToken == spentRefreshToken) {
            m_store.remove();
            announce(AuthStateEvent::signedOut, std::nullopt);
        }
        return BackendError::sessionMissing();
    }
    // Only the header code, or failing that error_code, is reported. Example: no header and a body
    // with error_code "x" gives "x".
    const QString code = codes.first().isEmpty() ? codes.value(1) : codes.first();
    return BackendError(BackendError::Kind::auth, authErrorDescription(reply.body), reply.status, code);
}

QCoro::Task<BackendSession> BackendAuthClient::signInWithGoogleIDToken(QString idToken, QString accessToken,
                                                                      QString nonce)
{
    const QJsonObject body{
        {QStringLiteral("provider"), QStringLiteral("google")},
        {QStringLiteral("id_token"), idToken},
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("nonce"), nonce},
        {QStringLiteral("link_identity"), false},
    };
    // The client may be destroyed while the request is out, so the pointer is checked before any
    // member is touched.
    QPointer<BackendAuthClient> self(this);
    const QueryItems query{{QStringLiteral("grant_type"), QStringLiteral("id_token")}};
    const HttpReply reply = co_await sendAuth("POST", QStringLiteral("token"), query, {}, compactJson(body));
    if (!self)
        throw BackendError::sessionMissing();
    // An empty spent token means a session-gone reply never removes the stored session from here.
    if (!reply.isSuccess())
        throw failure(reply, {});
    BackendSession session = BackendSession::decode(JsonDecoding::parse(reply.body), Clock::instance().nowSeconds());
    // Saved before announcing, so a subscriber that reads storedSession() on the event sees the
    // new session.
    m_store.save(session);
    announce(AuthStateEvent::signedIn, session);
    co_return session;
}

QCoro::Task<> BackendAuthClient::signOutEverywhere()
{
    const auto session = co_await m_store.load();
    if (!session)
        co_return;
    // Local sign-out first: it stands whatever the backend answers.
    m_store.remove();
    announce(AuthStateEvent::signedOut, std::nullopt);
    const QueryItems query{{QStringLiteral("scope"), QStringLiteral("global")}};
    // The access token comes from the local copy of the session, which outlives its removal from
    // the store.
    const HttpHeaders headers{{QByteArrayLiteral("Authorization"), "Bearer " + session->accessToken.toUtf8()}};
    const HttpReply reply = co_await sendAuth("POST", QStringLiteral("logout"), query, headers, std::nullopt);
    // Statuses saying the token is already unusable count as done, since the local sign-out
    // already stands. Any other failure is thrown after the local sign-out.
    if (reply.isSuccess() || reply.status == 401 || reply.status == 403 || reply.status == 404)
        co_return;
    throw failure(reply, {});
}

QCoro::Task<BackendSession> BackendAuthClient::renewSession(QString refreshToken)
{
    // Copying the shared pointer keeps the flight alive for this waiter even after m_renewal is
    // reset. A joining caller gets that flight's result, whichever refresh token it passed.
    std::shared_ptr<AuthRenewalFlight> inFlight = m_renewal;
    if (inFlight) {
        co_await inFlight->wait();
        if (inFlight->error)
            std::rethrow_exception(inFlight->error);
        co_return BackendSession(*inFlight->session); // a copy: QCoro moves from a returned lvalue
    }
    const auto flight = std::make_shared<AuthRenewalFlight>();
    m_renewal = flight;
    QPointer<BackendAuthClient> self(this);
    try {
        flight->session = co_await performRenewal(std::move(refreshToken));
    } catch (...) {
        flight->error = std::current_exception();
    }
    // self is checked first because m_renewal is a member. m_renewal is cleared only while it
    // still names this flight.
    if (self && m_renewal == flight)
        m_renewal.reset();
    // done is set before the signal so that later waiters see it. Every waiter then gets the same
    // session or the same exception.
    flight->done = true;
    emit flight->finished();
    if (flight->error)
        std::rethrow_exception(flight->error);
    co_return BackendSession(*flight->session);
}

QCoro::Task<BackendSession> BackendAuthClient::performRenewal(QString refreshToken)
{
    QPointer<BackendAuthClient> self(this);
    const QueryItems query{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    const QByteArray body = compactJson({{QStringLiteral("refresh_token"), refreshToken}});
    const HttpReply reply = co_await sendAuth("POST", QStringLiteral("token"), query, {}, body);
    if (!self)
        throw BackendError::sessionMissing();
    // Passing the spent token lets a session-gone reply remove the stored session only while it
    // still holds this token.
    if (!reply.isSuccess())
        throw failure(reply, refreshToken);
    BackendSession session = BackendSession::decode(JsonDecoding::parse(reply.body), Clock::instance().nowSeconds());
    const auto stored = m_store.known();
    // A sign-out while the request was out must not be undone by storing its result, and a newer
    // session that replaced the renewed one stays.
    if (!stored)
        throw BackendError::sessionMissing();
    // Another renewal or a sign-in replaced the session meanwhile: the newer session is returned,
    // and nothing is saved or announced.
    if (stored->refreshToken != refreshToken)
        co_return BackendSession(*stored);
    m_store.save(session);
    announce(AuthStateEvent::tokenRefreshed, session);
    co_return session;
}

void BackendAuthClient::setApplicationActive(bool active)
{
    // Repeating the current state does nothing, so no second loop starts while one is running.
    if (m_applicationActive == active)
        return;
    m_applicationActive = active;
    // The run ends before a new one starts: a loop still waiting for its last check ends here.
    m_autoRenewalRun.reset();
    if (active) {
        // A fresh run object; resetting it later turns the loop's QPointer null and ends that
        // loop.
        m_autoRenewalRun = std::make_unique<QObject>();
        // Not awaited; the task keeps running on its own.
        runAutoRenewal(m_autoRenewalRun.get());
    }
}

void BackendAuthClient::followApplicationState()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Does nothing for a non-GUI application or on a second call, so the connections are made only
    // once.
    if (!app || m_followingApplicationState)
        return;
    m_followingApplicationState = true;
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setApplicationActive(state == Qt::ApplicationActive); });
    // No renewal outlives the event loop: its wait would never end.
    connect(app, &QCoreApplication::aboutToQuit, this, [this, app] {
        // Disconnected first, so a state change arriving after this point cannot start a new run.
        disconnect(app, &QGuiApplication::applicationStateChanged, this, nullptr);
        setApplicationActive(false);
    });
    // Applies the current state at once instead of waiting for the first change.
    setApplicationActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
}

QCoro::Task<> BackendAuthClient::runAutoRenewal(QPointer<QObject> run)
{
    // The run object belongs to this client: while it lives, so does the client.
    while (run) {
        co_await autoRenewalTick();
        // Checked again because the tick awaited, and the run may have ended during that wait.
        if (!run)
            co_return;
        const bool ranOut = co_await Clock::instance().sleepWhile(run, autoRenewalInterval);
        // A false result from sleepWhile ends the loop.
        if (!ranOut)
            co_return;
    }
}

QCoro::Task<> BackendAuthClient::autoRenewalTick()
{
    const auto session = co_await m_store.load();
    if (!session)
        co_return;
    // Example with a 30 s interval: 119 s left gives 3.97, truncated to 3, which is below 4, so
    // the session is renewed. 120 s left gives 4, and the tick does nothing. An already expired
    // session gives a negative count and is renewed.
    const double intervalsLeft = std::trunc((session->expiresAt - Clock::instance().nowSeconds())
                                            / double(autoRenewalInterval.count()));
    if (intervalsLeft >= autoRenewalThreshold)
        co_return;
    try {
        // Goes through renewSession, so a tick that overlaps another renewal shares its request
        // instead of spending the refresh token a second time.
        co_await renewSession(session->refreshToken);
    } catch (const std::exception &) {
        // Dropped: the next check, or the next caller of validSession(), tries again.
    }
}

#include "BackendAuthClient.moc"
