/*
 * Builds an application that is already connected when the constructor returns, so a benchmark can
 * start measuring at once. The plug-ins, the diagnostics and the recipe for the controller go into
 * the container first; the controller is then read from it, left to settle, and connected. A
 * failed connection ends the process, so code holding an instance need not check for it.
 */
#pragma once

#include "bench/bench_relay_peers.h"
#include "bench/bench_support.h"
#include "core/api/router_relay_client.h"
#include "core/app_controller.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/providers/providers.h"
#include "platform/platform_plugins.h"
#include "platform/plugin_registry.h"

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace corvane::bench {

// The application's providers over fake platform plug-ins, with an app
// controller whose router clients reach the simulated router through the
// relay as the real program's do, connected to the v7 (or v6) router.
struct AppOverRelay
{
    // Members go away from the bottom up: the container first, while the diagnostics, peers and
    // registry its providers point into still exist.
    QTemporaryDir home;
    platform::PluginRegistry registry;
    PeersOnThread peers;
    std::shared_ptr<AppDiagnostics> diagnostics = std::make_shared<AppDiagnostics>();
    ProviderContainer container;

    explicit AppOverRelay(int userCount, const std::function<void(RelayPeers &)> &seed = {}, bool v6 = false)
        : peers(userCount, seed)
    {
        platform::registerFakePlugins(registry, home.path());
        // The registry is a member, so the shared pointer gets a deleter that does nothing; the
        // default one would delete it a second time.
        container.overrideWithValue(pluginRegistryProvider, std::shared_ptr<platform::PluginRegistry>(
                                                                &registry, [](platform::PluginRegistry *) {}));
        container.overrideWithValue(diagnosticsProvider, diagnostics);
        container.overrideWith(appControllerProvider, [this](ProviderRef &ref) {
            return std::make_shared<AppController>(
                ref.read(secureStoreProvider),
                [this](const ConnectionProfile &profile) -> std::shared_ptr<RouterOsClient> {
                    auto client = std::make_shared<RelayRouterOsClient>(profile, peers.relayConfig());
                    client->setDiagnostics(diagnostics.get());
                    return client;
                },
                *diagnostics);
        });
        auto app = container.read(appControllerProvider);
        // Sleeps between events instead of spinning; connecting waits until the controller has
        // finished its own start.
        while (app->busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!await(app->connect(peers.profile(v6), RelayPeers::routerId, QStringLiteral("R1"))))
            qFatal("cannot connect through the relay");
    }
};

} // namespace corvane::bench
