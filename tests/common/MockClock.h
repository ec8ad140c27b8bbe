#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QCoroSignal>

#include <map>
#include <memory>

class MockClockWaker : public QObject
{
    Q_OBJECT
signals:
    void woken();
};

// A clock that only moves when the test says so. Sleepers wake, in deadline order, when
// advance() passes their deadline; nothing waits for real time.
class MockClock final : public Clock
{
public:
    explicit MockClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC))
        : m_now(start)
    {
        Clock::setInstance(this);
    }
    ~MockClock() override { Clock::setInstance(nullptr); }

    QDateTime now() const override { return m_now; }
    void setNow(const QDateTime &now) { m_now = now; }

    QCoro::Task<> sleep(std::chrono::milliseconds duration) override
    {
        auto waker = std::make_shared<MockClockWaker>();
        m_sleepers.emplace(m_now.addMSecs(duration.count()), waker);
        co_await qCoro(waker.get(), &MockClockWaker::woken);
    }

    // Moves time forward, waking every sleeper whose deadline is reached, in deadline order.
    void advance(std::chrono::milliseconds by)
    {
        const QDateTime target = m_now.addMSecs(by.count());
        while (!m_sleepers.empty() && m_sleepers.begin()->first <= target) {
            auto node = m_sleepers.extract(m_sleepers.begin());
            m_now = node.key();
            emit node.mapped()->woken();
        }
        m_now = target;
    }

    int sleeperCount() const { return int(m_sleepers.size()); }

private:
    QDateTime m_now;
    std::multimap<QDateTime, std::shared_ptr<MockClockWaker>> m_sleepers;
};
