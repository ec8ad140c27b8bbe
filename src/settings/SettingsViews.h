#pragma once

class QQmlEngine;

// What an engine needs before it shows the settings views: their C++ types and the Remix Icon
// images ("image://remixicon/…"). Safe to call more than once, for the same or another engine.
namespace SettingsViews {
void prepareEngine(QQmlEngine &engine);
}
