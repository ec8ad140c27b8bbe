#pragma once

#include <QObject>

#include <exception>
#include <functional>
#include <memory>

class CancellationState : public QObject
{
    Q_OBJECT
public:
    bool cancelled = false;
signals:
    void cancelRequested();
};

// Thrown by an operation that noticed its task was cancelled. Whoever cancelled the task has
// already moved on, so nobody shows or logs it.
class Cancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "Cancelled"; }
};

// The handle of one cancellable task. Copies share one state: cancelling any copy cancels the
// task. Tasks check it after every await (cooperative cancellation); operations that wait on
// something that can be stopped (a network reply) also stop it when cancellation is requested.
class CancellationToken
{
public:
    CancellationToken() : d(std::make_shared<CancellationState>()) {}

    bool isCancelled() const { return d->cancelled; }

    // Idempotent; the first call runs the onCancel() callbacks.
    void cancel() const
    {
        if (d->cancelled)
            return;
        d->cancelled = true;
        emit d->cancelRequested();
    }

    void throwIfCancelled() const
    {
        if (d->cancelled)
            throw Cancelled();
    }

    // Runs `action` once when the task is cancelled (at once if it already is), as long as
    // `context` lives. Disconnect the result to stop listening.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> action) const
    {
        if (d->cancelled) {
            action();
            return {};
        }
        return QObject::connect(d.get(), &CancellationState::cancelRequested, context, std::move(action),
                                Qt::SingleShotConnection);
    }

    bool operator==(const CancellationToken &other) const { return d == other.d; }

private:
    std::shared_ptr<CancellationState> d;
};
