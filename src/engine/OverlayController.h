#pragma once

#include "engine/AnswerWindowPresenter.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

class QPropertyAnimation;
class QQmlEngine;
class QQuickView;
class QObject;

// Owns the floating answer window: 460 × 460 at the top-right of the primary screen's available
// area, 16 in from its edges, above normal windows, never focused and transparent for the mouse.
// The window is built by the first show() and then only shown and hidden, with fades. Main thread
// only.
class OverlayController final : public QObject, public AnswerWindowPresenter
{
    Q_OBJECT
public:
    static constexpr QSize size{460, 460};
    static constexpr int margin = 16;
    static constexpr int fadeDurationMs = 180;
    static constexpr double shownOpacity = 0.95;
    // The plate's corner radius in OverlayContentView.qml.
    static constexpr int cornerRadius = 20;

    // The process-wide answer window, showing the shared answer session and shortcut store.
    static OverlayController &shared();

    // A window showing the given session (the answer-session state) and shortcut store; neither
    // is owned. Used by shared() and by tests.
    OverlayController(QObject *menuBar, QObject *shortcuts, QObject *parent = nullptr);
    ~OverlayController() override;

    // Builds the window without showing it, so that the first show() is as quick as the others.
    void prepare();

    void show() override;
    void hide(std::function<void()> completion) override;

    // The window, once built.
    QQuickView *panel() const;
    // Destroys the window and its QML engine; a hide still fading out completes first. The next
    // prepare() or show() builds it anew. The program calls it on its way out, so that the engine
    // (and whatever its scripts hold) does not outlive the application.
    void releasePanel();

    // Makes the answer session's phases known to the views (import Quorvel.Engine:
    // MenuBarIconMode.Ready …). Done by the first show(); views loaded elsewhere call it first.
    static void registerQmlTypes();

private:
    enum class Fade { none, in, out };
    void buildPanel();
    void keepAnswerTextCheap();
    void traceFrames();
    void place();
    void fadeTo(double opacity, Fade fade);
    void fadeEnded();
    void runPendingCompletions();

    QPointer<QObject> m_menuBar;
    QPointer<QObject> m_shortcuts;
    std::unique_ptr<QQuickView> m_panel;
    QPropertyAnimation *m_animation = nullptr;
    Fade m_fade = Fade::none;
    // Completions of hide() calls waiting for the fade-out to end.
    std::vector<std::function<void()>> m_pendingCompletions;
};
