#pragma once

#include "features/routers/ui/router_hub_screen.h"

namespace corvane {

class ProviderContainer;
class RouterHubServerOverlay;

// Makes the router screens known to the screen registry: "RouterGatewayScreen"
// and "RouterHubScreen" (the home shell's router switcher, {"popOnConnect": true}).
void registerRouterScreens();

// The pages the hub's menus open, from the screen registry and the container.
RouterHubScreen::Destinations routerHubDestinations(ProviderContainer &container);

// The router switcher: the hub in its pairing overlay, as in the gateway, so
// a router added from it is paired and the cloud's state of each is shown.
RouterHubServerOverlay *makeRouterSwitcher(ProviderContainer &container, bool popOnConnect = true);

} // namespace corvane
