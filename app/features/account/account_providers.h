#pragma once

#include "core/providers/provider_container.h"

namespace corvane {

class AccountMediaController;
class BiometricAuthService;

// The fingerprint / Windows Hello check; one per run.
extern Provider<BiometricAuthService> biometricAuthProvider;
// The account's pictures on this device; one per workspace id.
extern Provider<AccountMediaController> accountMediaControllerProvider;

} // namespace corvane
