#pragma once

#include "engine/Shortcut.h"

#include <QMenu>
#include <QObject>

#include <functional>

class MenuBarIconState;
class ShortcutStore;
class QAction;

// The tray icon's menu: open or close the answer window (with the reveal shortcut), open the
// main window, quit. It reads the answer session and the shortcut store and calls their
// operations; it keeps no state of its own.
class MenuBarContent final : public QObject
{
    Q_OBJECT
public:
    MenuBarContent(MenuBarIconState &menuBar, ShortcutStore &store, std::function<void()> openMainWindow,
                   std::function<void()> quitApp, QObject *parent = nullptr);
    ~MenuBarContent() override;

    QMenu *menu() { return &m_menu; }

    // "Open Answer Window (⌃⌥⌘)" while no window is shown, "Close Answer Window (…)" otherwise.
    static QString answerWindowItemTitle(bool windowIsOpen, const Shortcut &reveal);

private:
    void update();

    MenuBarIconState &m_menuBar;
    ShortcutStore &m_store;
    QMenu m_menu;
    QAction *m_answerWindowItem = nullptr;
};
