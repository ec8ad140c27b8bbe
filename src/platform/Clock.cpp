#include "platform/Clock.h"

#include <QObject>
#include <QTimer>

#include <coroutine>

namespace {
Clock *installedClock = nullptr;
}

Clock &Clock::instance()
{
    static SystemClock systemClock;
    return installedClock ? *installedClock : systemClock;
}

void Clock::setInstance(Clock *clock)
{
    installedClock = clock;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds duration)
{
    co_await sleepWhile(nullptr, duration);
}

namespace {

// A single-shot timer that resumes the waiting coroutine when it fires or when the owner goes,
// whichever comes first. It lives in the waiting coroutine's frame; the awaiter only points at it
// (GCC 12 copies and destroys awaiters more often than it should).
struct OwnedSleep
{
    QTimer timer;
    bool ranOut = false;
};

struct OwnedSleepAwaiter
{
    OwnedSleep *sleep;
    const QObject *owner;
    std::chrono::milliseconds duration;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        OwnedSleep *const state = sleep;
        state->timer.setSingleShot(true);
        // The timer is each connection's context: the connections end with the sleep.
        QObject::connect(&state->timer, &QTimer::timeout, &state->timer, [state, waiting] {
            state->ranOut = true;
            waiting.resume();
        });
        if (owner) {
            QObject::connect(owner, &QObject::destroyed, &state->timer, [state, waiting] {
                state->timer.stop();
                waiting.resume();
            });
        }
        state->timer.start(duration);
    }
    bool await_resume() const noexcept { return sleep->ranOut; }
};

} // namespace

QCoro::Task<bool> SystemClock::sleepWhile(const QObject *owner, std::chrono::milliseconds duration)
{
    OwnedSleep sleep;
    co_return co_await OwnedSleepAwaiter{&sleep, owner, duration};
}
