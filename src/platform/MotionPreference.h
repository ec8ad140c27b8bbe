#pragma once

#include <optional>

// Whether the desktop asks programs to keep motion to a minimum: GNOME's "enable-animations"
// switched off, where that setting exists. Without it, programs animate.
bool desktopPrefersReducedMotion();
// Tests pin the answer; none restores the desktop's.
void setReducedMotionOverride(std::optional<bool> reduce);
