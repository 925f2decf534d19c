/*
 * Picks the inner client for a loopback profile. The relay check runs first and throws on a
 * mismatch, so neither client class is constructed from a profile or secret that fails it.
 */
#include "core/api/api_router_os_client.h"
#include "core/api/rest_router_os_client.h"
#include "core/api/routeros_client.h"

namespace corvane {

std::unique_ptr<RouterOsClient> RouterOsClient::forProfile(const ConnectionProfile &profile,
                                                           const QString &bridgeSecret, int routerPort)
{
    requireLoopbackRelayAuthorization(profile, bridgeSecret);
    if (profile.transport() == RouterOsTransport::api)
        return std::make_unique<ApiRouterOsClient>(profile, bridgeSecret, routerPort);
    return std::make_unique<RestRouterOsClient>(profile, bridgeSecret, routerPort);
}

} // namespace corvane
