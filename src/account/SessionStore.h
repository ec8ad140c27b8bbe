#pragma once

#include "account/BackendSession.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;
class SecretStore;

// Keeps the current backend session in one keyring item, as JSON. Never falls back to a file:
// a keyring that cannot be read counts as no session; a keyring that cannot be written keeps the
// session in memory for this run (and says so once in the log, and again only after a write got
// through in between) so the user stays signed in until the program quits. Log lines never hold a
// token.
//
// The keyring is only ever asked on a thread of the store's own, one call after the other in the
// order they were made: a locked keyring can hold a call for as long as its unlock dialog is up,
// and the main thread must go on meanwhile. Saving and removing take effect for this run at once;
// the keyring follows in order (a later write is never overtaken by an earlier one).
class SessionStore
{
public:
    SessionStore(SecretStore &secrets, QString service, QString account);
    // Gives the writes still queued a moment to reach the keyring; a keyring that is still not
    // answering then is left to itself.
    ~SessionStore();

    // The stored session. Asks the keyring (without blocking the main thread) until it has
    // answered once; after that, what this run knows.
    QCoro::Task<std::optional<BackendSession>> load();
    // What this run knows of the stored session, without asking the keyring: none until a read
    // answered (see isKnown()).
    std::optional<BackendSession> known() const;
    bool isKnown() const;
    // Runs the event loop until the keyring has answered a read (or failed it) or `limit` has
    // passed; whether it answered. For the start of the program, before anything else runs.
    bool waitForKeyring(std::chrono::milliseconds limit);

    void save(const BackendSession &session);
    void remove();
    // Done once every save and removal made so far has reached the keyring or failed.
    QCoro::Task<> flushed();
    // Blocks until the saves and removals queued so far are done or `limit` has passed; whether
    // they are done. For the end of the program, so that a session renewed just before quitting is
    // not lost.
    bool waitForWrites(std::chrono::milliseconds limit);

    // How long the destructor waits for queued writes.
    static constexpr std::chrono::milliseconds writeGrace{3000};

    struct State; // what the calls under way share with the store; they may end after it is gone

private:
    // `failureLine` names the keyring's error with "%1".
    void queueWrite(std::function<bool(QString *error)> write, QString failureLine);

    SecretStore &m_secrets;
    QString m_service;
    QString m_account;
    std::shared_ptr<State> m_state;
    std::unique_ptr<QThreadPool> m_worker;
};
