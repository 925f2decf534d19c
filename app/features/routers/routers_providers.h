#pragma once

#include "core/providers/provider_container.h"

namespace corvane {

class CloudSessionEndHooks;
class DeviceVpnSessionLifecycle;
class RouterHubAccount;

// The device VPN stop path, one per container.
extern Provider<DeviceVpnSessionLifecycle> deviceVpnSessionLifecycleProvider;
extern Provider<RouterHubAccount> routerHubAccountProvider;

// The routers' part of ending a cloud session: the device VPN session stops first.
void addRoutersSessionEndHooks(ProviderRef &ref, CloudSessionEndHooks &hooks);

} // namespace corvane
