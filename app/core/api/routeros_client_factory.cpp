#include "core/errors.h"
#include "routeros_client.h"

namespace corvane {

std::unique_ptr<RouterOsClient> RouterOsClient::forProfile(const ConnectionProfile &profile,
                                                           const QString &bridgeSecret, int routerPort)
{
    Q_UNUSED(routerPort);
    requireLoopbackRelayAuthorization(profile, bridgeSecret);
    throw StateError(QStringLiteral("RouterOS inner clients are not available in this build yet"));
}

} // namespace corvane
