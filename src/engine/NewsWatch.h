#pragma once

#include <QObject>

#include <coroutine>
#include <utility>

// Wakes one waiting coroutine when something it watches has news. Every piece of news wakes it at
// most once, from the event loop, never from inside the signal that brought the news; the
// coroutine then looks at the state itself before waiting again, so several pieces of news before
// it resumes need only one wake-up.
class NewsWatch : public QObject
{
public:
    struct Awaiter
    {
        NewsWatch *watch;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { watch->m_waiting = handle; }
        void await_resume() const noexcept {}
    };
    // Suspends until the next piece of news.
    Awaiter news() { return Awaiter{this}; }

    void notify()
    {
        if (!m_waiting || m_resumeQueued)
            return;
        m_resumeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_resumeQueued = false;
                if (const auto handle = std::exchange(m_waiting, {}))
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

private:
    std::coroutine_handle<> m_waiting;
    bool m_resumeQueued = false;
};
