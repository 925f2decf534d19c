#pragma once

namespace corvane::testbed {

class RouterMenuStore;

// The public key for routers of the simulated VPN management gateway; the
// managed WireGuard peer of the simulated v7 router carries it.
inline constexpr const char *testbedGatewayRouterKey = "ZSnHvIQu7XNOMUQSTlAovlSII+fp4akLiyzhVAc34xA=";

// The interface, routing, firewall and IP service menus of a simulated
// router, seeded as a small office router that an administrator prepared for
// device VPN access: the managed VPN interface ("cv-vpn", comment
// "CV-VPN-MANAGED": WireGuard with its managed peer on v7, an OpenVPN client
// on v6), a default route, the usual input and forward rules, and the IP
// services with the API, web and WinBox restricted to the LAN.
void addNetworkMenus(RouterMenuStore &store);

} // namespace corvane::testbed
