#include "platform/X11KeyMonitor.h"

#include "platform/DisplaySession.h"
#include "platform/KeyCodes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

// Xlib's event-type macros clash with QEvent's enumerators.
constexpr int xKeyPress = KeyPress;
constexpr int xKeyRelease = KeyRelease;
#undef KeyPress
#undef KeyRelease

#include <atomic>
#include <future>
#include <thread>

namespace {

// Keys without a place in the program's key table still need a code of their own that no table
// key has, so that they match nothing by accident.
quint16 keyCodeOfX11Key(unsigned x11Keycode)
{
    return KeyCodes::virtualFromX11(x11Keycode).value_or(quint16(0x8000 | x11Keycode));
}

KeyMonitorPlatform *installedPlatform = nullptr;

// Errors of the few RECORD requests we check by hand; Xlib's default handler would exit.
int recordErrorCount = 0;
int countError(Display *, XErrorEvent *)
{
    ++recordErrorCount;
    return 0;
}

Display *openDisplay(const QByteArray &name)
{
    return XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

X11KeyTranslator::ModifierMap modifierMapOf(Display *display, unsigned *lockingMasks)
{
    X11KeyTranslator::ModifierMap map{};
    *lockingMasks = 0x2; // LockMask
    XModifierKeymap *modmap = XGetModifierMapping(display);
    if (!modmap)
        return X11KeyTranslator::standardModifierMap();
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    for (int index = 0; index < 8; ++index) {
        for (int i = 0; i < modmap->max_keypermod; ++i) {
            const KeyCode code = modmap->modifiermap[index * modmap->max_keypermod + i];
            if (code == 0)
                continue;
            map[code] |= 1u << index;
            if (numLock != 0 && code == numLock)
                *lockingMasks |= 1u << index;
        }
    }
    XFreeModifiermap(modmap);
    return map;
}

X11KeyTranslator makeTranslator(X11KeyTranslator::ModifierMap map, unsigned lockingMasks)
{
    return X11KeyTranslator(map, lockingMasks, &keyCodeOfX11Key, &KeyCodes::modifierFlagsFromX11State);
}

// A translator for the key events Qt delivers to our own windows, with the server's modifier map
// when Qt runs on X.
X11KeyTranslator ownWindowsTranslator(const QByteArray &displayName)
{
    unsigned lockingMasks = X11KeyTranslator::standardLockingMasks;
    X11KeyTranslator::ModifierMap map = X11KeyTranslator::standardModifierMap();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (Display *display = openDisplay(displayName)) {
            map = modifierMapOf(display, &lockingMasks);
            XCloseDisplay(display);
        }
    }
    return makeTranslator(map, lockingMasks);
}

// A RECORD context is the capability the global monitor needs; creating one is the test.
XRecordContext createKeyContext(Display *control)
{
    // Asked first: on a server without RECORD, XRecordQueryVersion has Xlib print
    // 'extension "RECORD" missing' to standard error, at every look.
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(control, "RECORD", &opcode, &firstEvent, &firstError))
        return 0;
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(control, &major, &minor))
        return 0;
    XRecordRange *range = XRecordAllocRange();
    if (!range)
        return 0;
    range->device_events.first = xKeyPress;
    range->device_events.last = xKeyRelease;
    XRecordClientSpec clients = XRecordAllClients;
    recordErrorCount = 0;
    XErrorHandler previous = XSetErrorHandler(&countError);
    XRecordContext context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
    XSync(control, False);
    XSetErrorHandler(previous);
    XFree(range);
    if (recordErrorCount > 0)
        return 0;
    return context;
}

} // namespace

KeyMonitorPlatform &KeyMonitorPlatform::instance()
{
    static X11KeyMonitorPlatform defaultPlatform;
    return installedPlatform ? *installedPlatform : defaultPlatform;
}

void KeyMonitorPlatform::setInstance(KeyMonitorPlatform *platform)
{
    installedPlatform = platform;
}

// One recording: two connections (the recording blocks its own), the context, the thread, and
// the main-thread object that receives the recorded keys.
class X11RecordSession
{
public:
    static std::unique_ptr<X11RecordSession> start(const QByteArray &displayName,
                                                   KeyMonitorPlatform::Handler handler)
    {
        XInitThreads();
        std::unique_ptr<X11RecordSession> session(new X11RecordSession);
        session->m_control = openDisplay(displayName);
        if (!session->m_control)
            return nullptr;
        session->m_data = openDisplay(displayName);
        if (!session->m_data)
            return nullptr;
        session->m_context = createKeyContext(session->m_control);
        if (!session->m_context)
            return nullptr;
        unsigned lockingMasks = 0;
        const auto map = modifierMapOf(session->m_control, &lockingMasks);
        session->m_translator = std::make_unique<X11KeyTranslator>(makeTranslator(map, lockingMasks));
        session->m_handler = std::move(handler);
        session->m_receiver = std::make_unique<QObject>();
        session->m_running = true;
        X11RecordSession *self = session.get();
        std::future<bool> started = self->m_started.get_future();
        session->m_thread = std::thread([self] {
            const Status status = XRecordEnableContext(self->m_data, self->m_context,
                                                       &X11RecordSession::intercept,
                                                       reinterpret_cast<XPointer>(self));
            self->m_running = false;
            self->markStarted(status != 0);
        });
        // A disable sent before the recording has begun is lost and would leave the thread
        // blocked for ever: wait until the server confirms that it records.
        if (!started.get()) {
            session->m_thread.join();
            return nullptr;
        }
        return session;
    }

    ~X11RecordSession()
    {
        if (m_thread.joinable()) {
            XRecordDisableContext(m_control, m_context);
            XSync(m_control, False);
            m_thread.join();
        }
        if (m_context)
            XRecordFreeContext(m_control, m_context);
        if (m_data)
            XCloseDisplay(m_data);
        if (m_control)
            XCloseDisplay(m_control);
    }

    bool isRunning() const { return m_running; }

private:
    X11RecordSession() = default;

    // Runs on the recording thread: no Qt object is touched here beyond posting to the receiver.
    static void intercept(XPointer closure, XRecordInterceptData *data)
    {
        auto *self = reinterpret_cast<X11RecordSession *>(closure);
        if (data->category == XRecordStartOfData)
            self->markStarted(true);
        if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
            const auto *event = reinterpret_cast<const xEvent *>(data->data);
            const int type = event->u.u.type & 0x7f;
            if (type == xKeyPress || type == xKeyRelease) {
                const unsigned keycode = event->u.u.detail;
                const unsigned state = event->u.keyButtonPointer.state;
                const quint32 time = event->u.keyButtonPointer.time;
                const bool press = type == xKeyPress;
                QMetaObject::invokeMethod(
                    self->m_receiver.get(),
                    [self, keycode, press, state, time] { self->deliver(keycode, press, state, time); },
                    Qt::QueuedConnection);
            }
        }
        XRecordFreeData(data);
    }

    void markStarted(bool started)
    {
        if (!m_startReported.exchange(true))
            m_started.set_value(started);
    }

    void deliver(unsigned keycode, bool press, unsigned state, quint32 time)
    {
        if (auto event = m_translator->translate(keycode, press, state)) {
            event->time = time;
            m_handler(*event);
        }
    }

    Display *m_control = nullptr;
    Display *m_data = nullptr;
    XRecordContext m_context = 0;
    std::unique_ptr<X11KeyTranslator> m_translator;
    KeyMonitorPlatform::Handler m_handler;
    std::unique_ptr<QObject> m_receiver;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_startReported{false};
    std::promise<bool> m_started;
    std::thread m_thread;
};

// Sees each key event once, at the window it was sent to (not again as Qt passes it on to a
// widget or an item).
class LocalKeyFilter final : public QObject
{
public:
    LocalKeyFilter(X11KeyMonitorPlatform *platform, X11KeyTranslator translator)
        : m_platform(platform)
        , m_translator(std::move(translator))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Qt's xcb and Wayland backends report the X keycode and the X modifier state from
            // before the event; a key without a keycode (made up by a program) is not a key press.
            if (key->nativeScanCode() != 0) {
                if (auto translated = m_translator.translate(
                        key->nativeScanCode(), event->type() == QEvent::KeyPress, key->nativeModifiers())) {
                    translated->time = quint32(key->timestamp());
                    m_platform->deliverLocal(*translated);
                }
            }
        }
        return false;
    }

private:
    X11KeyMonitorPlatform *m_platform;
    X11KeyTranslator m_translator;
};

// Sees each key event of our own windows before the windows and the filters installed before it.
class InterceptingKeyFilter final : public QObject
{
public:
    InterceptingKeyFilter(X11KeyTranslator translator, KeyMonitorPlatform::InterceptHandler handler)
        : m_translator(std::move(translator))
        , m_handler(std::move(handler))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWindowType())
            return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!m_handler || key->nativeScanCode() == 0)
            return false;
        if (type == QEvent::ShortcutOverride) {
            // Qt asks before a key press whether a shortcut may take it; a key that is going to be
            // consumed must reach us as a key press, not trigger a shortcut.
            if (isModifierKey(key->nativeScanCode()))
                return false;
            event->accept();
            return true;
        }
        auto translated =
            m_translator.translate(key->nativeScanCode(), type == QEvent::KeyPress, key->nativeModifiers());
        if (!translated)
            return false;
        // Qt on X gives the server's time of the event.
        translated->time = quint32(key->timestamp());
        // The handler may remove this filter; nothing of it is used afterwards.
        const auto handler = m_handler;
        return handler(*translated);
    }

    // Lets every later event pass, from now until the filter is deleted.
    void disarm()
    {
        m_handler = {};
        QCoreApplication::instance()->removeEventFilter(this);
    }

private:
    bool isModifierKey(quint32 x11Keycode) const
    {
        X11KeyTranslator probe = m_translator;
        const auto translated = probe.translate(x11Keycode, true, 0);
        return translated && translated->type == KeyEvent::Type::flagsChanged;
    }

    X11KeyTranslator m_translator;
    KeyMonitorPlatform::InterceptHandler m_handler;
};

X11KeyMonitorPlatform::X11KeyMonitorPlatform(QByteArray displayName)
    : m_displayName(std::move(displayName))
{
}

X11KeyMonitorPlatform::~X11KeyMonitorPlatform() = default;

bool X11KeyMonitorPlatform::isGlobalMonitoringAvailable()
{
    if (isWaylandSession())
        return false;
    XInitThreads();
    Display *control = openDisplay(m_displayName);
    if (!control)
        return false;
    const XRecordContext context = createKeyContext(control);
    if (context)
        XRecordFreeContext(control, context);
    XCloseDisplay(control);
    return context != 0;
}

std::optional<KeyMonitorPlatform::Handle> X11KeyMonitorPlatform::addGlobalMonitor(Handler handler)
{
    if (isWaylandSession())
        return std::nullopt;
    auto session = X11RecordSession::start(m_displayName, std::move(handler));
    if (!session)
        return std::nullopt;
    const Handle handle = m_nextHandle++;
    m_global.emplace(handle, std::move(session));
    return handle;
}

KeyMonitorPlatform::Handle X11KeyMonitorPlatform::addLocalMonitor(Handler handler)
{
    if (!m_filter && QCoreApplication::instance())
        m_filter = std::make_unique<LocalKeyFilter>(this, ownWindowsTranslator(m_displayName));
    const Handle handle = m_nextHandle++;
    m_local.emplace(handle, std::move(handler));
    return handle;
}

std::optional<KeyMonitorPlatform::Handle> X11KeyMonitorPlatform::addInterceptingMonitor(InterceptHandler handler)
{
    if (!QCoreApplication::instance())
        return std::nullopt;
    const Handle handle = m_nextHandle++;
    m_intercepting.emplace(
        handle, std::make_unique<InterceptingKeyFilter>(ownWindowsTranslator(m_displayName), std::move(handler)));
    return handle;
}

void X11KeyMonitorPlatform::removeMonitor(Handle handle)
{
    m_global.erase(handle);
    m_local.erase(handle);
    // Removed from within its own handler, the filter goes once the event has been decided.
    if (auto it = m_intercepting.find(handle); it != m_intercepting.end()) {
        it->second->disarm();
        it->second.release()->deleteLater();
        m_intercepting.erase(it);
    }
}

bool X11KeyMonitorPlatform::isRecording() const
{
    for (const auto &[handle, session] : m_global) {
        if (session->isRunning())
            return true;
    }
    return false;
}

void X11KeyMonitorPlatform::deliverLocal(const KeyEvent &event)
{
    if (isRecording())
        return;
    // A handler may remove monitors; walk a copy.
    const auto handlers = m_local;
    for (const auto &[handle, handler] : handlers)
        handler(event);
}
