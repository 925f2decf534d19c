#pragma once

#include "core/providers/provider_container.h"

namespace corvane {

class AppearanceController;

// One per workspace id; rebuilt when it changes.
extern Provider<AppearanceController> appearanceControllerProvider;

// Gives the sync bridge the appearance keys: they travel with the account and
// the first workspace takes over those of the local scope.
void registerAppearanceSyncKeys();

} // namespace corvane
