#pragma once

// What the desktop host hands the app library. Both sides are built together
// from one tree, so C++ types may cross; the entry itself has C linkage so the
// host can find it by name.

class QWidget;

namespace corvane::platform {
class PluginRegistry;
class BinaryMessenger;
} // namespace corvane::platform

struct CorvaneHostServices
{
    int abiVersion;                                // CORVANE_HOST_ABI_VERSION
    corvane::platform::PluginRegistry *plugins;    // the platform plug-ins, owned by the host
    corvane::platform::BinaryMessenger *messenger; // channels to the host, owned by the host
    QWidget *contentArea;                          // the window's content; the app builds its root into it
};

#define CORVANE_HOST_ABI_VERSION 1
#define CORVANE_APP_ENTRY_SYMBOL "corvane_app_main"

// Returns 0 when the root was built; anything else means the app could not start.
extern "C" {
typedef int (*CorvaneAppEntry)(const CorvaneHostServices *services);
}
