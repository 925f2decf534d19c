/*
 * Fills a menu store with the network side of a small router. addNetworkMenus asks the store for
 * its version once and registers the VPN interface that fits it, then the routes, the firewall
 * filter and the IP services for both versions. Each call hands over a path, a list of field names
 * and the starting rows, which two helpers build for the filter and the services.
 */
#include "testbed/routeros/router_network_menus.h"

#include "testbed/routeros/router_menu_store.h"

namespace corvane::testbed {

namespace {

using Row = RouterMenuStore::Row;

// The lambda gives each service the same five keys, with disabled and invalid as the texts true
// and false, like the flags of the other menus. www, ssh, api and winbox start enabled; telnet,
// ftp and the two TLS variants start disabled.
QList<Row> services(bool v6)
{
    const auto service = [](const char *name, const char *port, const char *address, bool disabled) {
        return Row{{"name", QString::fromLatin1(name)},
                   {"port", QString::fromLatin1(port)},
                   {"address", QString::fromLatin1(address)},
                   {"disabled", disabled ? QStringLiteral("true") : QStringLiteral("false")},
                   {"invalid", QStringLiteral("false")}};
    };
    QList<Row> rows{service("telnet", "23", "", true),
                    service("ftp", "21", "", true),
                    service("www", "80", "192.168.88.0/24", false),
                    service("ssh", "22", "", false),
                    service("www-ssl", "443", "192.168.88.0/24", true),
                    service("api", "8728", "192.168.88.0/24", false),
                    service("winbox", "8291", "192.168.88.0/24", false),
                    service("api-ssl", "8729", "192.168.88.0/24", true)};
    if (!v6)
        rows[2].insert(QStringLiteral("certificate"), QStringLiteral("none"));
    return rows;
}

// RouterOS reads a chain from the top and the first matching accept or drop decides, so the order
// is part of the data. ICMP from outside the LAN list is accepted by the third rule; with the !LAN
// drop ahead of it, the same packet would be dropped.
QList<Row> filterRules()
{
    return {Row{{"chain", "input"},
                {"action", "accept"},
                {"connection-state", "established,related,untracked"},
                {"comment", "defconf: accept established,related,untracked"},
                {"disabled", "false"}},
            Row{{"chain", "input"},
                {"action", "drop"},
                {"connection-state", "invalid"},
                {"comment", "defconf: drop invalid"},
                {"disabled", "false"}},
            Row{{"chain", "input"},
                {"action", "accept"},
                {"protocol", "icmp"},
                {"comment", "defconf: accept ICMP"},
                {"disabled", "false"}},
            Row{{"chain", "input"},
                {"action", "drop"},
                {"in-interface-list", "!LAN"},
                {"comment", "defconf: drop all not coming from LAN"},
                {"disabled", "false"}},
            Row{{"chain", "forward"},
                {"action", "fasttrack-connection"},
                {"connection-state", "established,related"},
                {"comment", "defconf: fasttrack"},
                {"disabled", "false"}}};
}

} // namespace

void addNetworkMenus(RouterMenuStore &store)
{
    const bool v6 = store.isV6();
    const QStringList interfaceFields{"name", "comment", "disabled"};
    if (v6) {
        store.addMenu(QStringLiteral("/interface/ovpn-client"),
                      interfaceFields + QStringList{"connect-to", "port", "user"},
                      {Row{{"name", "cv-vpn"},
                           {"comment", "CV-VPN-MANAGED"},
                           {"connect-to", "vpn.corvane.test"},
                           {"port", "1194"},
                           {"user", "router-testbed-v6"},
                           {"disabled", "false"},
                           {"running", "true"}}});
    } else {
        // The seeded row also carries public-key and running, which the field list leaves out, so
        // a row can hold keys that the list does not name.
        store.addMenu(QStringLiteral("/interface/wireguard"), interfaceFields + QStringList{"listen-port", "mtu"},
                      {Row{{"name", "cv-vpn"},
                           {"comment", "CV-VPN-MANAGED"},
                           {"listen-port", "13231"},
                           {"mtu", "1420"},
                           {"public-key", "q3FzW2lH0l0d2bYpD0tP6Zx3Y0m1Jm2sVh0k3n4b5cE="},
                           {"disabled", "false"},
                           {"running", "true"}}});
        // interface must repeat the name of the WireGuard row above, cv-vpn, since that text ties
        // the peer to its interface. The peer's key comes from the header constant, so code that
        // includes the header can compare against the same value.
        store.addMenu(QStringLiteral("/interface/wireguard/peers"),
                      {"interface", "comment", "public-key", "allowed-address", "endpoint-address", "endpoint-port",
                       "persistent-keepalive", "disabled"},
                      {Row{{"interface", "cv-vpn"},
                           {"comment", "CV-VPN-MANAGED"},
                           {"public-key", QString::fromLatin1(testbedGatewayRouterKey)},
                           {"allowed-address", "10.9.0.1/32"},
                           {"endpoint-address", "vpn.corvane.test"},
                           {"endpoint-port", "51820"},
                           {"persistent-keepalive", "25s"},
                           {"disabled", "false"}}});
    }
    // The default route is static with distance 1, while the LAN route is dynamic with distance 0,
    // as RouterOS shows a connected network. dynamic is a key of the rows but not of the field
    // list.
    store.addMenu(QStringLiteral("/ip/route"), {"dst-address", "gateway", "comment", "distance", "disabled"},
                  {Row{{"dst-address", "0.0.0.0/0"},
                       {"gateway", "192.168.1.1"},
                       {"distance", "1"},
                       {"disabled", "false"},
                       {"dynamic", "false"}},
                   Row{{"dst-address", "192.168.88.0/24"},
                       {"gateway", "bridge"},
                       {"distance", "0"},
                       {"disabled", "false"},
                       {"dynamic", "true"}}});
    store.addMenu(QStringLiteral("/ip/firewall/filter"),
                  {"chain", "action", "in-interface", "in-interface-list", "src-address", "dst-address", "protocol",
                   "dst-port", "connection-state", "comment", "disabled", "place-before"},
                  filterRules());
    store.addMenu(QStringLiteral("/ip/service"), {"address", "port", "disabled"}, services(v6));
}

} // namespace corvane::testbed
