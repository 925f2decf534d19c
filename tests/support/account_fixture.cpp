/*
 * Builds one installation of the application for tests and can start it again over the same data.
 * The constructor makes the lasting parts, the secure store and the database, then calls
 * restart(), which builds a container, replaces two of its providers and waits for the sync
 * controller to initialize. Tests then reach the controller through the current container.
 */
#include "support/account_fixture.h"

#include "core/clock.h"
#include "core/auth/router_credential_vault.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/providers/providers.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security_service.h"
#include "core/sync/sync_settings_store.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "platform/secure_key_value_store.h"
#include "widgets/ui/toast.h"

#include <QApplication>

namespace corvane::test {

AccountFixture::AccountFixture(testbed::SimulatedCloud::Options options)
    : cloud(std::move(options))
    , secureStore(std::make_shared<platform::MemorySecureStore>())
{
    database = LocalAppDatabase::openNow(platform.root.path() + QStringLiteral("/db.sqlite3"),
                                         std::make_shared<SystemClock>());
    restart();
}

// Disposes the container while the cloud and the plug-in registry are still alive, because its
// providers point at both without owning them.
AccountFixture::~AccountFixture()
{
    if (container)
        container->dispose();
}

void AccountFixture::restart()
{
    // The old container is disposed first because make_unique below builds the new one before the
    // assignment destroys the old; otherwise two live containers would briefly share the same
    // stores.
    if (container)
        container->dispose();
    container = std::make_unique<ProviderContainer>();
    composeFeatures(*container);
    // The registry is a member of the fixture, so the shared pointer gets a deleter that does
    // nothing; a normal one would delete memory it does not own.
    container->overrideWithValue(pluginRegistryProvider, std::shared_ptr<platform::PluginRegistry>(
                                                             &platform.registry, [](platform::PluginRegistry *) {}));
    // The factory captures shared copies of the store and database, but only a raw pointer to the
    // cloud, which must therefore outlive the container.
    auto store = secureStore;
    auto db = database;
    const CloudFixture *fixture = &cloud;
    container->overrideWith(syncControllerProvider, [store, db, fixture](ProviderRef &ref) {
        auto preferences = ref.read(preferencesProvider);
        auto directories = ref.read(pluginRegistryProvider)->plugin<platform::AppDirectories>();
        SyncController::Dependencies deps;
        deps.bridge = std::make_shared<LegacyDataBridge>(preferences, directories);
        std::shared_ptr<SupabaseSyncService> service = fixture->service();
        deps.service = service;
        deps.vault = std::make_shared<RouterCredentialVault>(store);
        // Hands out the database that is already open, so a restart sees the rows written before
        // it.
        deps.database = [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; };
        deps.events = ref.read(appDataEventsProvider);
        deps.settingsStore = std::make_shared<SyncSettingsStore>(store);
        deps.loginSecurity =
            std::make_shared<LoginSecurityService>(fixture->factory(), std::make_shared<SystemClock>());
        deps.secureStore = store;
        deps.preferences = preferences;
        deps.directories = directories;
        deps.timers = std::make_shared<QtTimerFactory>();
        // Only the project URL and key are taken from these settings, so no account email is
        // needed.
        const SupabaseSyncSettings project = fixture->settingsFor(QString());
        deps.defaultUrl = project.url;
        deps.defaultPublishableKey = project.publishableKey;
        return std::make_shared<SyncController>(std::move(deps), service->clock());
    });
    run(controller()->whenInitialized());
}

// Reads from the current container. A pointer fetched before restart() belongs to the disposed
// container, so fetch it again afterwards.
std::shared_ptr<SyncController> AccountFixture::controller() const
{
    return container->read(syncControllerProvider);
}

// findChildren searches all descendants but not the window itself, so toasts are found at any
// depth inside a top-level widget. Needs a running QApplication.
QStringList AccountFixture::notices()
{
    QStringList texts;
    for (QWidget *window : QApplication::topLevelWidgets())
        for (Toast *toast : window->findChildren<Toast *>())
            texts.append(toast->message());
    return texts;
}

} // namespace corvane::test
