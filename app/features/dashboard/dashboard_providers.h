#pragma once

#include "core/providers/provider_container.h"

namespace corvane {

class RouterLiveDashboardController;

// The live view of the active router client; made again (the old one disposed)
// whenever the client changes. Without a client its read fails with a state error.
extern Provider<RouterLiveDashboardController> liveRouterDashboardProvider;

} // namespace corvane
