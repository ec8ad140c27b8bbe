#include "engine/OverlayController.h"

#include "engine/MenuBarIconState.h"
#include "engine/RemixIcons.h"
#include "platform/Compositor.h"

#include <QGuiApplication>
#include <QMetaEnum>
#include <QPropertyAnimation>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqml.h>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickView>
#include <QScreen>
#include <QTextDocument>

#include <atomic>
#include <cstdio>

OverlayController::OverlayController(QObject *menuBar, QObject *shortcuts, QObject *parent)
    : QObject(parent)
    , m_menuBar(menuBar)
    , m_shortcuts(shortcuts)
{
}

OverlayController::~OverlayController() = default;

QQuickView *OverlayController::panel() const
{
    return m_panel.get();
}

void OverlayController::registerQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterUncreatableMetaObject(MenuBarIconModes::staticMetaObject, "Quorvel.Engine", 1, 0,
                                         "MenuBarIconMode", QStringLiteral("an enumeration"));
        return true;
    }();
    Q_UNUSED(registered);
}

void OverlayController::buildPanel()
{
    registerQmlTypes();
    m_panel = std::make_unique<QQuickView>();
    m_panel->setObjectName(QStringLiteral("answerWindow"));
    m_panel->setTitle(QStringLiteral("Quorvel"));
    // Above normal windows, no frame, never focused, every click and scroll to the window below.
    // Bypassing the window manager keeps a reparenting manager's frame from catching the mouse.
    m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                      | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput
                      | Qt::X11BypassWindowManagerHint);
    m_panel->setProperty("_q_showWithoutActivating", true);
    m_panel->setColor(Qt::transparent);
    m_panel->setResizeMode(QQuickView::SizeRootObjectToView);
    m_panel->engine()->addImageProvider(QStringLiteral("remixicon"), new RemixIconProvider);
    m_panel->setInitialProperties({{QStringLiteral("menuBar"), QVariant::fromValue(m_menuBar.data())},
                                   {QStringLiteral("shortcuts"), QVariant::fromValue(m_shortcuts.data())}});
    m_panel->setSource(QUrl(QStringLiteral("qrc:/Quorvel/OverlayContentView.qml")));
    if (m_panel->status() == QQuickView::Error) {
        for (const QQmlError &error : m_panel->errors())
            qWarning("%s", qPrintable(error.toString()));
    }
    m_panel->resize(size);
    m_panel->setOpacity(0);
    keepAnswerTextCheap();

    m_animation = new QPropertyAnimation(m_panel.get(), "opacity", this);
    m_animation->setObjectName(QStringLiteral("fade"));
    m_animation->setDuration(fadeDurationMs);
    connect(m_animation, &QPropertyAnimation::finished, this, &OverlayController::fadeEnded);
    if (qEnvironmentVariableIsSet("QUORVEL_TRACE_FRAMES"))
        traceFrames();
}

// The answer is typed into its text a character at a time (OverlayContentView.qml), and a long
// answer runs to thousands of lines of which a few are in view. The text keeps no undo history
// of those insertions (nobody edits it, and the history would keep every answer's text), and it
// draws only the lines in view, as Qt does for a long text assigned at once.
void OverlayController::keepAnswerTextCheap()
{
    QQuickItem *root = m_panel->rootObject();
    QQuickItem *answerText = root ? root->findChild<QQuickItem *>(QStringLiteral("answerText")) : nullptr;
    if (!answerText)
        return;
    answerText->setFlag(QQuickItem::ItemObservesViewport);
    if (auto *document = answerText->property("textDocument").value<QQuickTextDocument *>())
        document->textDocument()->setUndoRedoEnabled(false);
}

// For the shell benchmark: one line on standard error when the first frame after a change of mode
// has been put on screen, which is when the user sees the change.
void OverlayController::traceFrames()
{
    auto *state = qobject_cast<MenuBarIconState *>(m_menuBar.data());
    if (!state)
        return;
    auto changed = std::make_shared<std::atomic<int>>(-1);
    connect(state, &MenuBarIconState::modeChanged, this,
            [state, changed] { changed->store(int(state->mode())); });
    // Direct: with a threaded render loop the frame is swapped on the render thread.
    connect(
        m_panel.get(), &QQuickWindow::frameSwapped, this,
        [changed] {
            const int mode = changed->exchange(-1);
            if (mode < 0)
                return;
            std::fprintf(stderr, "quorvel-frame: mode %s drawn\n",
                         QMetaEnum::fromType<MenuBarIconModes::Mode>().valueToKey(mode));
            std::fflush(stderr);
        },
        Qt::DirectConnection);
}

void OverlayController::place()
{
    // The primary screen can change between shows: place the window anew every time.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    m_panel->setGeometry(QRect(QPoint(area.right() + 1 - size.width() - margin, area.top() + margin), size));
}

void OverlayController::releasePanel()
{
    if (!m_panel)
        return;
    delete std::exchange(m_animation, nullptr);
    m_fade = Fade::none;
    m_panel->hide();
    runPendingCompletions();
    m_panel.reset();
}

void OverlayController::prepare()
{
    if (!m_panel)
        buildPanel();
}

void OverlayController::show()
{
    if (!m_panel)
        buildPanel();
    place();
    // Without a compositing manager the translucent corners would be drawn opaque black: cut the
    // window to the plate instead. Asked at every show, since one may start or stop at any time.
    m_panel->setMask(compositingManagerRunning() ? QRegion() : roundedRegion(size, cornerRadius));
    if (m_panel->isVisible()) {
        // Also ends a fade-out that is under way: the window stays, since it is wanted again. The
        // hide's completion still runs, so whoever hid it hears that its hide is over.
        const bool wasFadingOut = m_fade == Fade::out;
        m_animation->stop();
        m_fade = Fade::none;
        m_panel->setOpacity(shownOpacity);
        if (wasFadingOut)
            runPendingCompletions();
        return;
    }
    m_panel->setOpacity(0);
    m_panel->show();
    fadeTo(shownOpacity, Fade::in);
}

void OverlayController::hide(std::function<void()> completion)
{
    if (!m_panel || !m_panel->isVisible()) {
        if (m_panel)
            m_panel->hide();
        if (completion)
            completion();
        return;
    }
    m_pendingCompletions.push_back(std::move(completion));
    if (m_fade != Fade::out)
        fadeTo(0, Fade::out);
}

void OverlayController::fadeTo(double opacity, Fade fade)
{
    m_animation->stop();
    m_fade = fade;
    m_animation->setStartValue(m_panel->opacity());
    m_animation->setEndValue(opacity);
    m_animation->start();
}

void OverlayController::fadeEnded()
{
    const Fade fade = std::exchange(m_fade, Fade::none);
    if (fade != Fade::out)
        return;
    m_panel->hide();
    runPendingCompletions();
}

void OverlayController::runPendingCompletions()
{
    auto completions = std::exchange(m_pendingCompletions, {});
    for (auto &completion : completions) {
        if (completion)
            completion();
    }
}
