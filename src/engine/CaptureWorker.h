#pragma once

#include <QObject>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// The one long-lived thread that does the heavy part of a capture (decoding, text recognition,
// drawing the marker, encoding), so that the main thread keeps drawing and answering the user.
// Text recognition keeps its engine warm and limits its OpenMP threads per calling thread, so it
// always runs here, on the same thread, one job after the other.
//
// The work given to run() must not touch QObjects, QML, the log or the account: it gets values
// and returns a value. The awaiting coroutine resumes on the main thread.
class CaptureWorker
{
public:
    static CaptureWorker &shared();

    template <typename Result> class Job
    {
    public:
        Job(QObject *context, std::function<Result()> work) : m_context(context), m_work(std::move(work)) {}

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            // The awaiter lives in the suspended coroutine's frame until the resumption below.
            QMetaObject::invokeMethod(
                m_context,
                [this, handle] {
                    try {
                        m_result.emplace(m_work());
                    } catch (...) {
                        m_failure = std::current_exception();
                    }
                    CaptureWorker::jobDone();
                    CaptureWorker::resumeOnMainThread(handle);
                },
                Qt::QueuedConnection);
        }
        Result await_resume()
        {
            if (m_failure)
                std::rethrow_exception(m_failure);
            return std::move(*m_result);
        }

    private:
        QObject *m_context;
        std::function<Result()> m_work;
        std::optional<Result> m_result;
        std::exception_ptr m_failure;
    };

    // Awaitable: runs `work` on the worker thread. Keep the job in a named local and co_await it.
    template <typename Work> Job<std::invoke_result_t<Work &>> run(Work work)
    {
        return Job<std::invoke_result_t<Work &>>(context(), std::move(work));
    }

    // Runs `work` on the worker thread when it is free, with nobody waiting for it.
    void post(std::function<void()> work);

private:
    CaptureWorker() = default;
    QObject *context();
    static void resumeOnMainThread(std::coroutine_handle<> handle);
    // On the worker thread, after each job: the memory kept for the next picture is given back
    // once no job has come for a while.
    static void jobDone();
};
