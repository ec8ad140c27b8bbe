// The engine's process-wide instances and how they reach one another.
#include "engine/HotkeyManager.h"
#include "engine/MenuBarIconState.h"
#include "engine/OverlayController.h"
#include "engine/PointerTarget.h"
#include "engine/ShortcutStore.h"

HotkeyManager &HotkeyManager::shared()
{
    // Created with new and never deleted, so no destructor runs at exit; it is built on the first
    // call from the key monitor, the shortcut store and the real actions.
    static HotkeyManager *manager =
        new HotkeyManager(KeyMonitorPlatform::instance(), ShortcutStore::shared(), Actions::real());
    return *manager;
}

HotkeyManager::Actions HotkeyManager::Actions::real()
{
    // Every action goes through the shared MenuBarIconState, and the window counts as open in any
    // mode other than idle.
    return Actions{
        .isAnswerWindowOpen = [] { return MenuBarIconState::shared().mode() != MenuBarIconMode::idle; },
        .open = [] { MenuBarIconState::shared().open(); },
        .dismiss = [] { MenuBarIconState::shared().dismiss(); },
        .pointerTarget = [] { return ::pointerTarget(); },
        .run = [](const OpenAIClient::CaptureTarget &target) { MenuBarIconState::shared().run(target); },
    };
}

OverlayController &OverlayController::shared()
{
    // Never deleted, in the same way; the controller keeps pointers to the shared icon state and
    // shortcut store.
    static OverlayController *controller =
        new OverlayController(&MenuBarIconState::shared(), &ShortcutStore::shared());
    return *controller;
}
