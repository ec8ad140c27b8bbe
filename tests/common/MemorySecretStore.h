#pragma once

#include "platform/SecretStore.h"

#include <QAtomicInt>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSemaphore>
#include <QStringList>

// A secret store in memory, with switches that make it fail like an unreachable keyring, and a
// gate that holds every call like a locked keyring whose unlock dialog is up. The store is called
// from the keyring thread: set the switches before the calls, or while the gate holds them.
class MemorySecretStore final : public SecretStore
{
public:
    // When set, each call takes one permit first, waiting for it.
    QSemaphore *gate = nullptr;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    int writeCount = 0;
    int readCount = 0;
    QMap<QPair<QString, QString>, QByteArray> items;

    // How many calls wait at the gate now.
    int heldCalls() const { return m_held.loadAcquire(); }

    // The calls in the order they ran: "read <account>", "write <secret>", "remove <account>".
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    ReadResult read(const QString &service, const QString &account) override
    {
        enter(QStringLiteral("read ") + account);
        ++readCount;
        if (failReads)
            return {ReadResult::Status::failed, {}, QStringLiteral("keyring unreachable")};
        const auto it = items.constFind({service, account});
        if (it == items.constEnd())
            return {ReadResult::Status::notFound, {}, {}};
        return {ReadResult::Status::found, *it, {}};
    }

    bool write(const QString &service, const QString &account, const QString &, const QByteArray &secret,
               QString *error) override
    {
        enter(QStringLiteral("write ") + QString::fromUtf8(secret));
        ++writeCount;
        if (failWrites) {
            *error = QStringLiteral("keyring unreachable");
            return false;
        }
        items.insert({service, account}, secret);
        return true;
    }

    bool remove(const QString &service, const QString &account, QString *error) override
    {
        enter(QStringLiteral("remove ") + account);
        if (failRemoves) {
            *error = QStringLiteral("keyring unreachable");
            return false;
        }
        items.remove({service, account});
        return true;
    }

private:
    void enter(const QString &call)
    {
        if (gate) {
            m_held.ref();
            gate->acquire();
            m_held.deref();
        }
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }

    mutable QMutex m_mutex;
    QStringList m_calls;
    QAtomicInt m_held;
};
