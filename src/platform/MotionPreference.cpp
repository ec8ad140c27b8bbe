// GLib's headers use `signals` as a plain identifier: include them before Qt.
#include <gio/gio.h>

#include "platform/MotionPreference.h"

namespace {
std::optional<bool> &reducedMotionOverride()
{
    static std::optional<bool> value;
    return value;
}
} // namespace

bool desktopPrefersReducedMotion()
{
    if (reducedMotionOverride())
        return *reducedMotionOverride();
    // Looked up first: GSettings aborts the process on a schema or key it does not know.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return false;
    bool reduce = false;
    if (g_settings_schema_has_key(schema, "enable-animations")) {
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        reduce = !g_settings_get_boolean(settings, "enable-animations");
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return reduce;
}

void setReducedMotionOverride(std::optional<bool> reduce)
{
    reducedMotionOverride() = reduce;
}
