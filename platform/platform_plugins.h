#pragma once

#include "platform/plugin_registry.h"

#include <QString>

namespace corvane::platform {

// Registers this operating system's plug-ins: secure storage, time zone, local
// authentication, printing and URL launching (the host's six, less deep links,
// which this desktop build does not receive), then directories, preferences,
// notifications and the system theme.
CORVANE_PLATFORM_EXPORT void registerPlatformPlugins(PluginRegistry &registry);

// Test doubles of every plug-in, with every file under `root`.
CORVANE_PLATFORM_EXPORT void registerFakePlugins(PluginRegistry &registry, const QString &root);

} // namespace corvane::platform
