#pragma once

#include "support/app_fixture.h"
#include "support/router_test_rig.h"

namespace corvane::test {

// A provider container whose app controller connects, through a loopback test
// bridge, to a simulated router: v6 over the API, v7 over REST. Every connect
// makes a new client, as a reconnect does.
struct RouterAppFixture
{
    explicit RouterAppFixture(RouterTestRig::Kind kind, int users = 300)
        : rig(kind, kind == RouterTestRig::Kind::Api ? 8728 : 80)
    {
        if (!rig.isReal()) {
            if (kind == RouterTestRig::Kind::Api)
                rig.apiRouter().setUserCount(users);
            else
                rig.restRouter().setUserCount(users);
        }
        app.container.overrideWith(appControllerProvider, [this](ProviderRef &ref) {
            return std::make_shared<AppController>(
                ref.read(secureStoreProvider),
                [this](const ConnectionProfile &) -> std::shared_ptr<RouterOsClient> {
                    if (rig.kind() == RouterTestRig::Kind::Api)
                        return std::shared_ptr<RouterOsClient>(rig.apiClient());
                    return std::shared_ptr<RouterOsClient>(rig.restClient());
                },
                *app.diagnostics);
        });
    }

    // The application goes first, and the requests it still has in flight are
    // given their answers or aborts before the router goes away: every
    // connection through the bridge has ended.
    ~RouterAppFixture()
    {
        app.container.dispose();
        if (!QTest::qWaitFor([this] { return rig.bridge().openPipes() == 0; }, 20000))
            qWarning("connections to the router were still open after the application ended");
    }

    void connect() { QVERIFY(run(app.app()->connect(rig.loopbackProfile(), QStringLiteral("router-1"), "R1"))); }
    testbed::RouterMenuStore &store()
    {
        return rig.kind() == RouterTestRig::Kind::Api ? rig.apiRouter().store() : rig.restRouter().store();
    }

    RouterTestRig rig;
    AppFixture app;
};

} // namespace corvane::test
