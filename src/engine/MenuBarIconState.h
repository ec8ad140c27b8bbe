#pragma once

#include "engine/Cancellation.h"
#include "engine/Graphemes.h"
#include "engine/OpenAIClient.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class AnswerWindowPresenter;

namespace MenuBarIconModes {
Q_NAMESPACE
// The phase of the answer session. QML reaches enum values only by names that start with a
// capital letter, hence the second spelling of each case.
enum Mode {
    idle,      // no session; the answer window is closed
    ready,     // the window is open and waits for Enter; also after a failed or empty answer
    loading,   // capturing the display and waiting for the first text
    streaming, // answer text is arriving and being typed
    answered,  // the answer has ended and all of it is typed

    Idle = idle,
    Ready = ready,
    Loading = loading,
    Streaming = streaming,
    Answered = answered,
};
Q_ENUM_NS(Mode)
} // namespace MenuBarIconModes

using MenuBarIconMode = MenuBarIconModes::Mode;

// The one answer session: whether the answer window is open, the answer being fetched and
// typed, and the last failure. Main thread only.
class MenuBarIconState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MenuBarIconModes::Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString displayedText READ displayedText NOTIFY displayedTextChanged)
    // Empty when there is none.
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(QString pendingText READ pendingText NOTIFY pendingTextChanged)
    Q_PROPERTY(bool streamFinished READ streamFinished NOTIFY streamFinishedChanged)

public:
    // The answer is read no further while this much of it (in UTF-16 code units) waits to be
    // typed: 160 seconds of typing, more than a whole answer of the usual length, so that a real
    // answer streams in unhindered, while one that arrives faster than it is typed and never ends
    // keeps no more than this waiting.
    static constexpr qsizetype typingBacklogLimit = 16 * 1024;

    static MenuBarIconState &shared();

    // A session of its own, for tests; the program uses shared().
    explicit MenuBarIconState(QObject *parent = nullptr);
    ~MenuBarIconState() override;

    MenuBarIconMode mode() const { return m_mode; }
    const QString &displayedText() const { return m_displayedText; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    const QString &pendingText() const { return m_pendingText; }
    bool streamFinished() const { return m_streamFinished; }

    // The window the session shows and hides; not owned. Without one, hiding completes at once.
    void setAnswerWindow(AnswerWindowPresenter *window) { m_window = window; }

    // Starts a fresh session and shows the window.
    Q_INVOKABLE void open();
    // Stops the session and hides the window; the mode becomes idle once the window has faded out.
    Q_INVOKABLE void dismiss();
    // Starts an answer for what the pointer is on.
    void run(const OpenAIClient::CaptureTarget &target);
    // Receives one fragment of answer text.
    void appendToken(const QString &fragment);

signals:
    void modeChanged();
    void displayedTextChanged();
    // Each change of displayedText is one of these two, announced before displayedTextChanged():
    // a piece added at its end (the typing), or a new text altogether (a new session).
    void displayedTextAppended(const QString &piece);
    void displayedTextReplaced();
    void lastErrorChanged();
    void pendingTextChanged();
    void streamFinishedChanged();

private:
    void cancelTasks();
    void resetSession();
    void startTyping();
    void setIdle();

    // The tasks hold the state weakly: each ends at its next check once the state is gone.
    static QCoro::Task<> runAnswer(QPointer<MenuBarIconState> self, CancellationToken cancel,
                                   OpenAIClient::CaptureTarget target);
    static QCoro::Task<> typeAnswer(QPointer<MenuBarIconState> self, CancellationToken cancel);
    static QCoro::Task<> waitForTyping(QPointer<MenuBarIconState> self, CancellationToken cancel);

    void setMode(MenuBarIconMode mode);
    void setDisplayedText(const QString &text);
    void setLastError(const std::optional<QString> &error);
    void setPendingText(const QString &text);
    void setStreamFinished(bool finished);

    MenuBarIconMode m_mode = MenuBarIconMode::idle;
    QString m_displayedText;
    std::optional<QString> m_lastError;
    std::optional<CancellationToken> m_runTask;
    std::optional<CancellationToken> m_typeTask;
    QString m_pendingText;
    qsizetype m_pendingTail = 0;  // where the last character of pendingText starts
    Graphemes::Cursor m_typing;   // at the end of displayedText, in pendingText
    bool m_streamFinished = false;
    AnswerWindowPresenter *m_window = nullptr;
    quint64 m_session = 0; // counts resets, so a late fade-out end can tell it was overtaken
};
