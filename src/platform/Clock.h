#pragma once

#include <QDateTime>
#include <QCoroTask>

class QObject;

#include <chrono>

// The one source of time for every rule that depends on it (session expiry, renewal ticks,
// retry back-off, typing pace). Tests install a MockClock and move time by hand.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    // Unix time in seconds, with the fraction.
    double nowSeconds() const { return now().toMSecsSinceEpoch() / 1000.0; }
    // Suspends the calling coroutine for the given time; never throws.
    QCoro::Task<> sleep(std::chrono::milliseconds duration);
    // Suspends the calling coroutine for the given time, or until `owner` is destroyed, whichever
    // comes first; never throws. Returns true when the time ran out. On false, `owner` is gone and
    // the caller must not touch it: the coroutine resumes inside the owner's destruction. A loop
    // that sleeps on behalf of an object uses this, so that its frame ends with the object instead
    // of waiting out a sleep that may never end (a process that quits).
    // A null `owner` never ends the sleep early.
    virtual QCoro::Task<bool> sleepWhile(const QObject *owner, std::chrono::milliseconds duration) = 0;

    // The process-wide clock: the system clock unless a test installed another one.
    static Clock &instance();
    // Installs `clock` (not owned) as the process-wide clock; nullptr restores the system clock.
    static void setInstance(Clock *clock);
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    QCoro::Task<bool> sleepWhile(const QObject *owner, std::chrono::milliseconds duration) override;
};
