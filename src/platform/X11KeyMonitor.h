#pragma once

#include "platform/KeyMonitor.h"
#include "platform/X11KeyTranslator.h"

#include <QByteArray>

#include <map>
#include <memory>

class X11RecordSession;
class LocalKeyFilter;
class InterceptingKeyFilter;

// Key monitors on X11. The global monitor records the key events of every client with the RECORD
// extension, on a thread of its own, and hands them to the main thread; nothing is grabbed, so
// every key still reaches the focused program. The local monitor watches the key events that Qt
// delivers to our own windows. RECORD also sees the keys typed into our own windows, so while a
// global monitor runs the local monitors stay silent: each key press is reported exactly once, in
// the order the server saw it.
class X11KeyMonitorPlatform final : public KeyMonitorPlatform
{
public:
    // `displayName`: the X display to record; empty means $DISPLAY.
    explicit X11KeyMonitorPlatform(QByteArray displayName = {});
    ~X11KeyMonitorPlatform() override;

    bool isGlobalMonitoringAvailable() override;
    std::optional<Handle> addGlobalMonitor(Handler handler) override;
    Handle addLocalMonitor(Handler handler) override;
    void removeMonitor(Handle handle) override;
    // An application-wide event filter of its own, installed last so that it runs before the other
    // filters and before the windows; it consumes only what its handler says.
    std::optional<Handle> addInterceptingMonitor(InterceptHandler handler) override;

    // Whether a global monitor is recording now (it stops by itself if the server goes away).
    bool isRecording() const;

private:
    friend class LocalKeyFilter;
    void deliverLocal(const KeyEvent &event);

    QByteArray m_displayName;
    Handle m_nextHandle = 1;
    std::map<Handle, std::unique_ptr<X11RecordSession>> m_global;
    std::map<Handle, Handler> m_local;
    std::unique_ptr<LocalKeyFilter> m_filter;
    std::map<Handle, std::unique_ptr<InterceptingKeyFilter>> m_intercepting;
};
