#pragma once

#include "core/api/api_router_os_client.h"
#include "core/api/rest_router_os_client.h"
#include "support/loopback_test_bridge.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"

#include <memory>

namespace corvane::test {

// A router reached through a loopback test bridge: the simulated one, or a
// real RouterOS router named by CORVANE_TEST_ROUTEROS_API (host:port) or
// CORVANE_TEST_ROUTEROS_REST (base URL), with CORVANE_TEST_ROUTEROS_USER and
// CORVANE_TEST_ROUTEROS_PASSWORD.
class RouterTestRig
{
public:
    enum class Kind { Api, Rest };
    explicit RouterTestRig(Kind kind, int routerPort = 8728);

    bool isReal() const { return m_real; }
    Kind kind() const { return m_kind; }
    testbed::SimulatedApiRouter &apiRouter() { return *m_api; }
    testbed::SimulatedRestRouter &restRouter() { return *m_rest; }
    LoopbackTestBridge &bridge() { return *m_bridge; }
    int routerPort() const { return m_routerPort; }

    // The loopback profile an inner client is made with.
    ConnectionProfile loopbackProfile() const;
    std::unique_ptr<ApiRouterOsClient> apiClient(const RouterApiTimeouts &timeouts = {}) const;
    std::unique_ptr<RestRouterOsClient> restClient(const RestClientTimeouts &timeouts = {}) const;

private:
    Kind m_kind;
    int m_routerPort;
    bool m_real = false;
    QString m_user;
    QString m_password;
    std::unique_ptr<testbed::SimulatedApiRouter> m_api;
    std::unique_ptr<testbed::SimulatedRestRouter> m_rest;
    std::unique_ptr<LoopbackTestBridge> m_bridge;
};

} // namespace corvane::test

// Skips a test that scripts the simulated router when a real one is used.
#define CORVANE_SIMULATED_ONLY(rig)                                                                                    \
    do {                                                                                                               \
        if ((rig).isReal())                                                                                            \
            QSKIP("scripts the simulated router");                                                                     \
    } while (false)
