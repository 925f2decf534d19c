// Relay tickets and capabilities: what the simulated relay will accept for a
// router of a workspace.
#include "testbed/cloud/simulated_cloud.h"

namespace corvane::testbed {

QJsonObject SimulatedCloud::issueRelayTicket(const Caller &caller, const QString &workspaceId, const QString &routerId)
{
    Q_UNUSED(caller);
    return {{"ticket", grants().issueTicket(workspaceId, routerId)}};
}

// Covers the routers registered in the workspace at the moment of the call and binds the result to
// the caller's session id, the same id endSession passes on. Membership is checked by handleRpc
// beforehand.
QJsonObject SimulatedCloud::issueRelayCapabilities(const Caller &caller, const QString &workspaceId)
{
    QStringList routerIds;
    for (const RouterControl &router : std::as_const(m_routers))
        if (router.workspaceId == workspaceId)
            routerIds << router.routerId;
    return grants().issueCapabilities(workspaceId, routerIds, caller.sessionId);
}

// The session object is kept and marked as revoked; the grants are told as well.
void SimulatedCloud::endSession(Session &session)
{
    session.revoked = true;
    grants().endSession(session.id);
}

void SimulatedCloud::registerRouter(const QString &workspaceId, const QString &routerId, const QString &displayName,
                                    int routerOsMajor, int controlPort)
{
    RouterControl *router = findRouter(workspaceId, routerId);
    if (!router) {
        m_routers.append(RouterControl{});
        router = &m_routers.last();
        router->workspaceId = workspaceId;
        router->routerId = routerId;
        router->createdAt = now();
    }
    // Runs for new and known routers alike, while createdAt is set once. The script comes last
    // because pairingScript reads the name, generation and port assigned just above.
    router->displayName = displayName;
    router->major = routerOsMajor;
    router->controlPort = controlPort;
    router->updatedAt = now();
    router->script = pairingScript(*router);
    Q_EMIT routerRegistered(workspaceId, routerId, routerOsMajor, controlPort);
}

} // namespace corvane::testbed
