#pragma once

#include "platform/Clock.h"

#include <QObject>

#include <coroutine>
#include <map>
#include <memory>

// A clock that only moves when the test says so. Sleepers wake, in deadline order, when
// advance() passes their deadline; nothing waits for real time. A sleeper whose owner is
// destroyed wakes at once, inside the destruction, as with the system clock.
class MockClock final : public Clock
{
public:
    explicit MockClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC))
        : m_now(start)
    {
        Clock::setInstance(this);
    }
    ~MockClock() override
    {
        Clock::setInstance(nullptr);
        // Sleepers left behind (those of objects that outlive the test, such as the process-wide
        // backend client) are woken as if their owners had gone: every sleeper stops then, and
        // none is left suspended for ever on a clock that no longer exists.
        while (!m_sleepers.empty()) {
            auto node = m_sleepers.extract(m_sleepers.begin());
            wake(node.mapped(), false);
        }
    }

    QDateTime now() const override { return m_now; }
    void setNow(const QDateTime &now) { m_now = now; }

    QCoro::Task<bool> sleepWhile(const QObject *owner, std::chrono::milliseconds duration) override
    {
        Sleeper sleeper;
        sleeper.deadline = m_now.addMSecs(duration.count());
        co_return co_await SleeperAwaiter{this, &sleeper, owner};
    }

    // Moves time forward, waking every sleeper whose deadline is reached, in deadline order.
    void advance(std::chrono::milliseconds by)
    {
        const QDateTime target = m_now.addMSecs(by.count());
        while (!m_sleepers.empty() && m_sleepers.begin()->first <= target) {
            auto node = m_sleepers.extract(m_sleepers.begin());
            m_now = node.key();
            wake(node.mapped(), true);
        }
        m_now = target;
    }

    int sleeperCount() const { return int(m_sleepers.size()); }

private:
    struct Sleeper
    {
        QDateTime deadline;
        std::coroutine_handle<> waiting;
        QMetaObject::Connection ownerGone;
        bool ranOut = false;
    };

    // Points at the sleeper in the sleeping frame and holds nothing to destroy, so the copies
    // GCC 12 makes of awaiters are harmless.
    struct SleeperAwaiter
    {
        MockClock *clock;
        Sleeper *sleeper;
        const QObject *owner;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) const
        {
            sleeper->waiting = waiting;
            clock->m_sleepers.emplace(sleeper->deadline, sleeper);
            if (owner) {
                MockClock *const c = clock;
                Sleeper *const s = sleeper;
                sleeper->ownerGone = QObject::connect(owner, &QObject::destroyed, [c, s] { c->ownerGone(s); });
            }
        }
        bool await_resume() const noexcept { return sleeper->ranOut; }
    };

    void ownerGone(Sleeper *sleeper)
    {
        for (auto it = m_sleepers.begin(); it != m_sleepers.end(); ++it) {
            if (it->second == sleeper) {
                m_sleepers.erase(it);
                wake(sleeper, false);
                return;
            }
        }
    }

    static void wake(Sleeper *sleeper, bool ranOut)
    {
        QObject::disconnect(sleeper->ownerGone);
        sleeper->ranOut = ranOut;
        sleeper->waiting.resume();
    }

    QDateTime m_now;
    std::multimap<QDateTime, Sleeper *> m_sleepers;
};
