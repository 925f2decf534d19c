/*
 * Composes the application's features in a provider container and replaces the outer edges with
 * test doubles, so that the real app controller runs against scripted routers. When the controller
 * connects, its factory makes a client from the profile and `routerInfo`, lets `script` prepare it
 * and keeps it in `clients`. Both are read at that moment, so a test sets them before it calls
 * connectRouter().
 */
#pragma once

#include "core/app_controller.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/providers/providers.h"
#include "core/providers/sync_state_source.h"
#include "core/storage/secure_connection_store.h"
#include "main/app_composition.h"
#include "platform/secure_key_value_store.h"

#include "support/scripted_router_client.h"
#include "support/test_support.h"

namespace corvane::test {

// A provider container over fake plug-ins with a settable sync state, its own
// diagnostics log and an app controller whose clients are scripted.
struct AppFixture
{
    AppFixture()
    {
        composeFeatures(container);
        // The registry is a member of `platform`, so the shared pointer gets a deleter that does
        // nothing.
        container.overrideWithValue(pluginRegistryProvider, std::shared_ptr<platform::PluginRegistry>(
                                                                &platform.registry, [](platform::PluginRegistry *) {}));
        container.overrideWithValue<SyncStateSource>(syncStateProvider, sync);
        container.overrideWithValue(diagnosticsProvider, diagnostics);
        container.overrideWith(appControllerProvider, [this](ProviderRef &ref) {
            return std::make_shared<AppController>(
                ref.read(secureStoreProvider),
                [this](const ConnectionProfile &profile) -> std::shared_ptr<RouterOsClient> {
                    auto client = std::make_shared<ScriptedRouterClient>(profile, routerInfo);
                    if (script)
                        script(*client);
                    // The list shares ownership, so a test can still inspect a client after the
                    // controller has let go of it.
                    clients.append(client);
                    return client;
                },
                *diagnostics);
        });
    }
    // The overrides use members declared after the container, which are destroyed before it.
    // Disposing here ends the providers while those members still exist.
    ~AppFixture() { container.dispose(); }

    std::shared_ptr<AppController> app()
    {
        auto controller = container.read(appControllerProvider);
        // A timeout only warns, and the caller gets the controller although it is still busy.
        if (controller->busy() && !QTest::qWaitFor([&] { return !controller->busy(); }, 30000))
            qWarning("the app controller is still busy");
        return controller;
    }
    // Connects the app controller to a scripted router.
    void connectRouter(const QString &host, RouterOsGeneration generation, const QString &id, const QString &name = {})
    {
        QVERIFY(run(app()->connect(confirmedProfile(host, generation, id), id, name)));
    }
    // The cast holds because the controller's factory makes nothing but scripted clients. Without
    // a client the result is null.
    ScriptedRouterClient *activeClient() { return static_cast<ScriptedRouterClient *>(app()->client().get()); }

    FakePlatform platform;
    ProviderContainer container;
    std::shared_ptr<ManualSyncState> sync = std::make_shared<ManualSyncState>();
    std::shared_ptr<AppDiagnostics> diagnostics = std::make_shared<AppDiagnostics>();
    QVariantMap routerInfo{{QStringLiteral("version"), QStringLiteral("7.15.2")},
                           {QStringLiteral("board-name"), QStringLiteral("RB5009UG+S+")}};
    std::function<void(ScriptedRouterClient &)> script;
    QList<std::shared_ptr<ScriptedRouterClient>> clients;
};

} // namespace corvane::test
