#pragma once

#include "platform/KeyMonitor.h"

#include <map>

// Key monitors without a display: the test types events by hand. Like the real platform, an
// event goes to the global monitors when there are any, otherwise to the local ones.
class FakeKeyMonitorPlatform final : public KeyMonitorPlatform
{
public:
    bool globalAllowed = true;

    bool isGlobalMonitoringAvailable() override { return globalAllowed; }
    std::optional<Handle> addGlobalMonitor(Handler handler) override
    {
        if (!globalAllowed)
            return std::nullopt;
        m_global.emplace(m_next, std::move(handler));
        return m_next++;
    }
    Handle addLocalMonitor(Handler handler) override
    {
        m_local.emplace(m_next, std::move(handler));
        return m_next++;
    }
    void removeMonitor(Handle handle) override
    {
        m_global.erase(handle);
        m_local.erase(handle);
        m_intercepting.erase(handle);
    }
    bool interceptAllowed = true;
    std::optional<Handle> addInterceptingMonitor(InterceptHandler handler) override
    {
        if (!interceptAllowed)
            return std::nullopt;
        m_intercepting.emplace(m_next, std::move(handler));
        return m_next++;
    }
    int interceptingCount() const { return int(m_intercepting.size()); }

    // An event sent to our own windows: the intercepting monitors decide first; whether it was
    // consumed. An event that goes on reaches the other monitors as type() delivers it.
    bool send(const KeyEvent &event)
    {
        const auto handlers = m_intercepting;
        bool consumed = false;
        for (const auto &[handle, handler] : handlers)
            consumed = handler(event) || consumed;
        if (!consumed)
            type(event);
        return consumed;
    }

    int globalCount() const { return int(m_global.size()); }
    int localCount() const { return int(m_local.size()); }

    void type(const KeyEvent &event)
    {
        const auto handlers = m_global.empty() ? m_local : m_global;
        for (const auto &[handle, handler] : handlers)
            handler(event);
    }
    void flags(quint64 modifiers) { type({KeyEvent::Type::flagsChanged, 0, modifiers}); }
    void keyDown(quint16 keyCode, quint64 modifiers) { type({KeyEvent::Type::keyDown, keyCode, modifiers}); }

private:
    Handle m_next = 1;
    std::map<Handle, Handler> m_global;
    std::map<Handle, Handler> m_local;
    std::map<Handle, InterceptHandler> m_intercepting;
};
