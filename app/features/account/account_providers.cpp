/*
 * Defines how the account feature's shared objects are built from the platform plugins, the
 * preferences and the sync state.
 */
#include "features/account/account_providers.h"

#include "core/providers/providers.h"
#include "core/providers/sync_state_source.h"
#include "features/account/account_media_controller.h"
#include "features/account/biometric_auth_service.h"
#include "platform/app_directories.h"
#include "platform/local_authentication.h"
#include "platform/method_channel.h"
#include "platform/plugin_registry.h"

namespace corvane {

// The messenger is passed as a plain pointer, which hands over no ownership.
Provider<BiometricAuthService> biometricAuthProvider("biometricAuthProvider", [](ProviderRef &ref) {
    return std::make_shared<BiometricAuthService>(
        ref.read(pluginRegistryProvider)->plugin<platform::LocalAuthentication>(),
        ref.read(hostMessengerProvider).get());
});

Provider<AccountMediaController> accountMediaControllerProvider("accountMediaControllerProvider", [](ProviderRef &ref) {
    // The controller derives its folder and keys from this id once, at construction, so another
    // workspace needs another controller.
    const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
    return std::make_shared<AccountMediaController>(
        ref.read(preferencesProvider), ref.read(pluginRegistryProvider)->plugin<platform::AppDirectories>(),
        workspaceId);
});

} // namespace corvane
