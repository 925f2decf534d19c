/*
 * Checks that closing the cloud session reaches the routers' VPN lifecycle through the hook that
 * composeFeatures adds. The same steps run in a composed and a bare container, and the lifecycle's
 * generation tells whether a stop took place.
 */
#include "core/diagnostics/app_diagnostics.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/sync/supabase_sync_service.h"
#include "features/routers/device_vpn_session_lifecycle.h"
#include "features/routers/routers_providers.h"
#include "main/app_composition.h"

#include "support/test_support.h"

#include <QtTest>

using namespace corvane;

class TestAppComposition : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Ending the cloud session stops the device VPN session first in a composed
    // container, and in a bare one (core alone) nothing of the routers runs.
    void cloudSessionEndStopsTheDeviceVpn_data()
    {
        QTest::addColumn<bool>("composed");
        // One number serves two checks: the count of registered hooks and the generation after the
        // close, 1 and 1 or 0 and 0.
        QTest::addColumn<int>("stops");
        QTest::newRow("composed") << true << 1;
        QTest::newRow("core alone") << false << 0;
    }
    void cloudSessionEndStopsTheDeviceVpn()
    {
        QFETCH(bool, composed);
        QFETCH(int, stops);
        test::FakePlatform platform;
        ProviderContainer container;
        if (composed)
            composeFeatures(container);
        // The registry is a member of platform, so the shared pointer gets a deleter that does
        // nothing; platform is declared first and outlives the container.
        container.overrideWithValue(pluginRegistryProvider, std::shared_ptr<platform::PluginRegistry>(
                                                                &platform.registry, [](platform::PluginRegistry *) {}));
        container.overrideWithValue(diagnosticsProvider, std::make_shared<AppDiagnostics>());
        auto cloud = container.read(supabaseSyncServiceProvider);
        auto lifecycle = container.read(deviceVpnSessionLifecycleProvider);
        QCOMPARE(container.read(cloudSessionEndHooksProvider)->size(), std::size_t(stops));
        test::run(cloud->close(false));
        QCOMPARE(lifecycle->generation(), stops);
        container.dispose();
    }
};

QTEST_GUILESS_MAIN(TestAppComposition)
#include "tst_app_composition.moc"
