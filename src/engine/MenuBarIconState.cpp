#include "engine/MenuBarIconState.h"

#include "engine/AnswerWindowPresenter.h"
#include "engine/FixedDecimals.h"
#include "engine/Graphemes.h"
#include "engine/LogStore.h"
#include "engine/NetworkError.h"
#include "platform/Clock.h"

#include <QCoreApplication>

#include <chrono>
#include <coroutine>

using namespace std::chrono_literals;

namespace {

constexpr auto typingInterval = 10ms; // one character while text is waiting
constexpr auto pollInterval = 30ms;   // while the typing has caught up with the stream

// Lets the starter of a task return before the task's first step runs.
struct NextEventLoopTurn
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

void log(LogLevel level, const QString &message)
{
    LogStore::shared().log(level, message);
}

} // namespace

MenuBarIconState &MenuBarIconState::shared()
{
    // Lives as long as the process.
    static MenuBarIconState *state = new MenuBarIconState;
    return *state;
}

MenuBarIconState::MenuBarIconState(QObject *parent) : QObject(parent) {}

MenuBarIconState::~MenuBarIconState()
{
    cancelTasks();
}

void MenuBarIconState::cancelTasks()
{
    // The handles stay until they are replaced.
    if (m_runTask)
        m_runTask->cancel();
    if (m_typeTask)
        m_typeTask->cancel();
}

void MenuBarIconState::resetSession()
{
    cancelTasks();
    ++m_session;
    setPendingText(QString());
    setDisplayedText(QString());
    m_pendingTail = 0;
    m_typing.reset();
    setStreamFinished(false);
}

void MenuBarIconState::open()
{
    resetSession();
    setLastError(std::nullopt);
    setMode(MenuBarIconMode::ready);
    if (m_window)
        m_window->show();
}

void MenuBarIconState::dismiss()
{
    resetSession(); // the last error stays until the next open or answer
    // A session started while the window fades out (Enter still counts until then) must not be
    // turned idle by this fade-out's end.
    const quint64 session = m_session;
    auto completion = [self = QPointer<MenuBarIconState>(this), session] {
        if (self && self->m_session == session)
            self->setIdle();
    };
    if (m_window)
        m_window->hide(completion);
    else
        completion();
}

void MenuBarIconState::setIdle()
{
    setMode(MenuBarIconMode::idle);
}

void MenuBarIconState::run(const OpenAIClient::CaptureTarget &target)
{
    resetSession();
    setLastError(std::nullopt);
    const CancellationToken cancel;
    m_runTask = cancel;
    runAnswer(this, cancel, target); // owns itself; the token is its handle
}

QCoro::Task<> MenuBarIconState::runAnswer(QPointer<MenuBarIconState> self, CancellationToken cancel,
                                          OpenAIClient::CaptureTarget target)
{
    co_await NextEventLoopTurn{};
    if (!self || cancel.isCancelled())
        co_return;
    log(LogLevel::info, QStringLiteral("Check mode — capture + streaming answer."));
    const QDateTime start = Clock::instance().now();
    self->setMode(MenuBarIconMode::loading);
    if (self->m_window)
        self->m_window->show();

    std::exception_ptr failure;
    try {
        OpenAIClient::TokenCallback onToken = [self, cancel](const QString &fragment) {
            if (self && !cancel.isCancelled())
                self->appendToken(fragment);
        };
        OpenAIClient::BacklogCheck isBackedUp = [self] {
            return self && self->m_pendingText.size() - self->m_displayedText.size() >= typingBacklogLimit;
        };
        QCoro::Task<> answering = OpenAIClient::answer(target, std::move(onToken), cancel, std::move(isBackedUp));
        co_await answering;
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled answer leaves no trace, whatever its outcome.
    if (!self || cancel.isCancelled())
        co_return;

    self->setStreamFinished(true);
    const QString elapsed = fixedDecimals(start.msecsTo(Clock::instance().now()) / 1000.0, 2) + QLatin1Char('s');
    if (failure) {
        const QString description = userFacingDescription(failure);
        log(LogLevel::error, QStringLiteral("Failed: %1 (in %2).").arg(description, elapsed));
        self->setLastError(description);
        self->setMode(MenuBarIconMode::ready);
    } else if (self->m_pendingText.isEmpty()) {
        log(LogLevel::warning, QStringLiteral("No answer text returned."));
        self->setLastError(
            OpenAIClient::OpenAIError(OpenAIClient::OpenAIError::Kind::noAnswer).errorDescription());
        self->setMode(MenuBarIconMode::ready);
    } else {
        log(LogLevel::success, QStringLiteral("Answer received (in %1).").arg(elapsed));
    }

    QCoro::Task<> typing = waitForTyping(self, cancel);
    co_await typing;
    if (self && !cancel.isCancelled() && self->m_mode == MenuBarIconMode::streaming)
        self->setMode(MenuBarIconMode::answered);
}

void MenuBarIconState::appendToken(const QString &fragment)
{
    if (m_mode != MenuBarIconMode::streaming) {
        setMode(MenuBarIconMode::streaming);
        startTyping();
    }
    // Only the last character of the text so far can grow with the fragment; every character
    // is kept to a bounded length, so that no fragment can stall the typing or the drawing.
    QString tail = m_pendingText.sliced(m_pendingTail);
    tail += fragment;
    const QString capped = Graphemes::capCharacters(tail);
    if (capped.size() == tail.size()) {
        m_pendingText += fragment;
    } else {
        m_pendingText.truncate(m_pendingTail);
        m_pendingText += capped;
    }
    m_pendingTail += Graphemes::lastCharacterStart(capped);
    emit pendingTextChanged();
}

void MenuBarIconState::startTyping()
{
    if (m_typeTask)
        m_typeTask->cancel();
    const CancellationToken cancel;
    m_typeTask = cancel;
    typeAnswer(this, cancel);
}

QCoro::Task<> MenuBarIconState::typeAnswer(QPointer<MenuBarIconState> self, CancellationToken cancel)
{
    co_await NextEventLoopTurn{};
    while (true) {
        if (!self || cancel.isCancelled())
            co_return;
        // displayedText is always a prefix of pendingText, so the next character starts where the
        // displayed text ends. Going by position rather than by counting characters also types a
        // combining mark or joiner that arrives after the character it attaches to was shown.
        // The cursor keeps that position and looks only around it: a step costs the same
        // however long the answer has grown.
        const qsizetype shown = self->m_displayedText.size();
        if (shown >= self->m_pendingText.size()) {
            if (self->m_streamFinished)
                co_return;
            const bool ranOut = co_await Clock::instance().sleepWhile(self, pollInterval);
            if (!ranOut)
                co_return;
            continue;
        }
        const qsizetype next = self->m_typing.advance(self->m_pendingText);
        const QString piece = self->m_pendingText.sliced(shown, next - shown);
        self->m_displayedText += piece;
        emit self->displayedTextAppended(piece);
        emit self->displayedTextChanged();
        const bool ranOut = co_await Clock::instance().sleepWhile(self, typingInterval);
        if (!ranOut)
            co_return;
    }
}

QCoro::Task<> MenuBarIconState::waitForTyping(QPointer<MenuBarIconState> self, CancellationToken cancel)
{
    while (self && !cancel.isCancelled() && self->m_displayedText.size() < self->m_pendingText.size()) {
        const bool ranOut = co_await Clock::instance().sleepWhile(self, pollInterval);
        if (!ranOut)
            co_return;
    }
}

void MenuBarIconState::setMode(MenuBarIconMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void MenuBarIconState::setDisplayedText(const QString &text)
{
    if (m_displayedText == text)
        return;
    m_displayedText = text;
    emit displayedTextReplaced();
    emit displayedTextChanged();
}

void MenuBarIconState::setLastError(const std::optional<QString> &error)
{
    if (m_lastError == error)
        return;
    m_lastError = error;
    emit lastErrorChanged();
}

void MenuBarIconState::setPendingText(const QString &text)
{
    if (m_pendingText == text)
        return;
    m_pendingText = text;
    emit pendingTextChanged();
}

void MenuBarIconState::setStreamFinished(bool finished)
{
    if (m_streamFinished == finished)
        return;
    m_streamFinished = finished;
    emit streamFinishedChanged();
}
