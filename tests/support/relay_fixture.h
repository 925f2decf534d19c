#pragma once

#include "core/api/router_relay_config.h"
#include "testbed/relay/relay_grants.h"
#include "testbed/relay/relay_server.h"

#include <QJsonValue>
#include <QtTest>

#include <optional>

namespace corvane::test {

// The simulated relay on a free loopback port with its grants, and relay
// client settings for one router of one workspace that use them: a ticket
// from the grants on every call, and no capability unless one is set.
struct RelayFixture
{
    QString workspaceId = QStringLiteral("5b0e4c1e-8f5a-4d7e-9a51-0c2f3b6d7e81");
    QString routerId = QStringLiteral("9d7c1a2b-3e4f-4a5b-8c6d-7e8f9a0b1c2d");
    QString sessionId = QStringLiteral("1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
    testbed::RelayGrants grants;
    testbed::RelayServer relay{grants};

    // What the callbacks give; empty optionals mean "ask the grants".
    std::optional<QString> ticketOverride;
    std::optional<QString> capability;
    bool ticketFails = false;
    int ticketsAsked = 0;
    int capabilitiesAsked = 0;

    RelayFixture()
    {
        if (!relay.listen(0))
            qFatal("relay: %s", qPrintable(relay.errorString()));
    }

    // Routes the router's port to a local peer.
    void route(int targetPort, quint16 localPort)
    {
        relay.addRoute(routerId, targetPort, QStringLiteral("127.0.0.1"), localPort, workspaceId);
    }

    QString issueCapability()
    {
        return grants.issueCapability(workspaceId, routerId, sessionId, grants.now().addSecs(3600),
                                      testbed::RelayGrants::CapabilityForm::V2);
    }

    RouterRelayConfig config()
    {
        RouterRelayConfig c;
        c.relayHost = QStringLiteral("127.0.0.1");
        c.relayPort = relay.port();
        c.workspaceId = workspaceId;
        c.routerId = routerId;
        c.issueTicket = [this]() -> QCoro::Task<QString> {
            ++ticketsAsked;
            if (ticketFails)
                throw std::runtime_error("cloud unavailable");
            co_return ticketOverride ? *ticketOverride : grants.issueTicket(workspaceId, routerId);
        };
        c.loadCapability = [this]() -> QCoro::Task<std::optional<QString>> {
            ++capabilitiesAsked;
            // A copy: QCoro moves from an lvalue given to co_return.
            std::optional<QString> answer = capability;
            co_return answer;
        };
        c.tls = RouterRelayConfig::tlsConfigurationTrusting(relay.caBundlePath());
        return c;
    }
};

} // namespace corvane::test
