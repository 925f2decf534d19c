#pragma once

#include "features/routers/ui/router_hub_screen.h"

namespace corvane {

class ProviderContainer;

// Makes the router screens known to the screen registry: "RouterGatewayScreen"
// and "RouterHubScreen" (the home shell's router switcher, {"popOnConnect": true}).
void registerRouterScreens();

// The pages the hub's menus open, from the screen registry and the container.
RouterHubScreen::Destinations routerHubDestinations(ProviderContainer &container);

// The router switcher: the hub without the pairing overlay.
RouterHubScreen *makeRouterSwitcher(ProviderContainer &container, bool popOnConnect = true);

} // namespace corvane
