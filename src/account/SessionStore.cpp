#include "account/SessionStore.h"

#include "account/BackendError.h"
#include "account/JsonDecoding.h"
#include "platform/LogStore.h"
#include "platform/SecretStore.h"

#include <QCoroFuture>
#include <QEventLoop>
#include <QFuture>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

struct SessionStore::State
{
    // What the keyring holds as far as this run knows; unset until a read succeeded. Once a write
    // failed, this is the only copy of the session.
    std::optional<std::optional<BackendSession>> known;
    bool warnedUnreadable = false;
    // The kinds of write failure (their log lines) said since the last write that got through: a
    // keyring that keeps refusing would otherwise say so at every renewal.
    QSet<QString> warnedWriteFailures;
    // Saves and removals queued and not yet done; counted on the worker.
    std::atomic<int> writesUnderWay = 0;

    // The keyring's troubles do not stop the program: each is a warning, on the main thread.
    static void say(const QString &line) { LogStore::shared().log(LogLevel::warning, line); }
};

namespace {

// Runs `call` on `worker` (one thread: calls run in the order they were queued).
template<typename T>
QFuture<T> runOn(QThreadPool &worker, std::function<T()> call)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    worker.start([promise, call = std::move(call)] {
        promise->addResult(call());
        promise->finish();
    });
    return future;
}

// Reports a failed write once it is known. Holds the state, not the store.
QCoro::Task<> reportFailure(std::shared_ptr<SessionStore::State> state, QFuture<QString> write, QString line)
{
    const QString error = co_await write;
    if (error.isNull()) {
        state->warnedWriteFailures.clear();
        co_return;
    }
    if (state->warnedWriteFailures.contains(line))
        co_return;
    state->warnedWriteFailures.insert(line);
    state->say(line.arg(error));
}

QCoro::Task<> loadThenQuit(SessionStore &store, std::shared_ptr<bool> answered, QPointer<QEventLoop> loop)
{
    co_await store.load();
    *answered = true;
    if (loop)
        loop->quit();
}

} // namespace

SessionStore::SessionStore(SecretStore &secrets, QString service, QString account)
    : m_secrets(secrets), m_service(std::move(service)), m_account(std::move(account)),
      m_state(std::make_shared<State>()), m_worker(std::make_unique<QThreadPool>())
{
    m_worker->setMaxThreadCount(1);
    m_worker->setExpiryTimeout(-1);
    m_worker->setObjectName(QStringLiteral("keyring"));
}

SessionStore::~SessionStore()
{
    // A call still in the keyring's hands (a write past its grace, or a read that the keyring never
    // answers) is left to end with the process: the pool would wait for it for good.
    if (!waitForWrites(writeGrace) || m_worker->activeThreadCount() > 0)
        (void)m_worker.release();
}

bool SessionStore::waitForWrites(std::chrono::milliseconds limit)
{
    // Nothing to save: a read that is still out (a keyring that does not answer) holds up no end.
    if (m_state->writesUnderWay.load() == 0)
        return true;
    return m_worker->waitForDone(int(limit.count()));
}

bool SessionStore::isKnown() const
{
    return m_state->known.has_value();
}

std::optional<BackendSession> SessionStore::known() const
{
    return m_state->known ? *m_state->known : std::nullopt;
}

bool SessionStore::waitForKeyring(std::chrono::milliseconds limit)
{
    if (isKnown())
        return true;
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    const auto answered = std::make_shared<bool>(false);
    loadThenQuit(*this, answered, QPointer<QEventLoop>(&loop));
    if (!*answered)
        loop.exec();
    return *answered;
}

QCoro::Task<std::optional<BackendSession>> SessionStore::load()
{
    if (m_state->known)
        co_return std::optional<BackendSession>(*m_state->known);
    const std::shared_ptr<State> state = m_state;
    SecretStore &secrets = m_secrets;
    const QString service = m_service;
    const QString account = m_account;
    QFuture<SecretStore::ReadResult> read = runOn<SecretStore::ReadResult>(
        *m_worker, [&secrets, service, account] { return secrets.read(service, account); });
    const SecretStore::ReadResult result = co_await read;

    // A save or removal made while the read was out is newer than what it found.
    if (state->known)
        co_return std::optional<BackendSession>(*state->known);
    switch (result.status) {
    case SecretStore::ReadResult::Status::failed:
        // Not remembered: the keyring may answer the next time. Said once, not at every look.
        if (!state->warnedUnreadable) {
            state->warnedUnreadable = true;
            state->say(
                QStringLiteral("The keyring could not be read — continuing without a stored session: %1")
                    .arg(result.error));
        }
        co_return std::nullopt;
    case SecretStore::ReadResult::Status::notFound:
        state->known.emplace(std::nullopt);
        co_return std::nullopt;
    case SecretStore::ReadResult::Status::found:
        break;
    }
    try {
        // The expiry is always stored, so the time given here is never used.
        state->known.emplace(BackendSession::decode(JsonDecoding::parse(result.secret), 0));
    } catch (const BackendError &) {
        state->say(
            QStringLiteral("The session stored in the keyring is unreadable — continuing without it."));
        state->known.emplace(std::nullopt);
    }
    co_return std::optional<BackendSession>(*state->known);
}

void SessionStore::queueWrite(std::function<bool(QString *error)> write, QString failureLine)
{
    ++m_state->writesUnderWay;
    QFuture<QString> done = runOn<QString>(*m_worker, [write = std::move(write), state = m_state] {
        QString error;
        const bool written = write(&error);
        --state->writesUnderWay;
        if (written)
            return QString();
        return error.isEmpty() ? QStringLiteral("unknown error") : error;
    });
    reportFailure(m_state, std::move(done), std::move(failureLine));
}

void SessionStore::save(const BackendSession &session)
{
    m_state->known.emplace(session);
    const QByteArray json = QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact);
    SecretStore &secrets = m_secrets;
    queueWrite(
        [&secrets, service = m_service, account = m_account, json](QString *error) {
            return secrets.write(service, account, QStringLiteral("Quorvel sign-in session"), json, error);
        },
        QStringLiteral(
            "The keyring could not store the session — it is kept in memory until Quorvel quits: %1"));
}

void SessionStore::remove()
{
    m_state->known.emplace(std::nullopt);
    SecretStore &secrets = m_secrets;
    queueWrite(
        [&secrets, service = m_service, account = m_account](QString *error) {
            return secrets.remove(service, account, error);
        },
        QStringLiteral("The keyring could not delete the stored session — this run is signed out all the "
                       "same: %1"));
}

QCoro::Task<> SessionStore::flushed()
{
    // The worker runs in order: once a call queued now has run, every earlier one has.
    QFuture<bool> marker = runOn<bool>(*m_worker, [] { return true; });
    co_await marker;
}
