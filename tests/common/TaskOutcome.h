#pragma once

#include "account/BackendError.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QString>

#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// What became of a coroutine that a test started: its value, or the description of what it threw.
// start() lets it run on the event loop; the test waits with QTRY_VERIFY(outcome->done).
template<typename T>
struct TaskOutcome
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Value> value;
    std::optional<QString> error;
    std::optional<BackendError::Kind> errorKind;

    QString errorText() const { return error.value_or(QString()); }
};

namespace TaskOutcomeDetail {
template<typename T>
QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (const BackendError &error) {
        outcome->error = error.description();
        outcome->errorKind = error.kind();
    } catch (const std::exception &error) {
        outcome->error = QString::fromUtf8(error.what());
    }
    outcome->done = true;
}
} // namespace TaskOutcomeDetail

template<typename T>
std::shared_ptr<TaskOutcome<T>> start(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    TaskOutcomeDetail::run(std::move(task), outcome);
    return outcome;
}

// Runs `task` on the event loop until it is done, for at most `timeoutMs`; its outcome (done is
// false when it did not finish in time).
template<typename T>
std::shared_ptr<TaskOutcome<T>> finish(QCoro::Task<T> task, int timeoutMs = 30000)
{
    auto outcome = start(std::move(task));
    QDeadlineTimer deadline(timeoutMs);
    while (!outcome->done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return outcome;
}
