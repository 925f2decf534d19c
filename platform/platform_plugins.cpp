/*
 * Fills a plug-in registry with one implementation for each platform interface. One function
 * registers the desktop's services, the other registers fakes and fixed values for the same nine
 * interfaces, so code that asks the registry for an interface works with either set. The secret
 * store is the one plug-in whose real backend is settled later, on first use.
 */
#include "platform/platform_plugins.h"

#include "platform/app_directories.h"
#include "platform/auto_secure_store.h"
#include "platform/local_authentication.h"
#include "platform/preferences_store.h"
#include "platform/print_service.h"
#include "platform/system_theme.h"
#include "platform/time_zone_provider.h"
#include "platform/timed_notification_service.h"
#include "platform/url_launcher.h"

#include "platform/fake/fake_plugins.h"

#if defined(Q_OS_WIN)
#error "The Windows plug-ins live in platform/win32 and are not part of this build."
#else
#include "platform/linux/dbus_notification_service.h"
#include "platform/linux/desktop_url_launcher.h"
#include "platform/linux/keychain_secure_store.h"
#include "platform/linux/portal_system_theme.h"
#include "platform/linux/qt_print_service.h"
#include "platform/linux/standard_app_directories.h"
#include "platform/linux/system_time_zone_provider.h"
#endif

namespace corvane::platform {

namespace {
// Shared by the probe and the store, so the probe tests the very service that will hold the
// secrets.
const QString kKeychainService = QStringLiteral("Corvane");
} // namespace

void registerPlatformPlugins(PluginRegistry &registry)
{
    auto directories = std::make_shared<StandardAppDirectories>();
    // Asking for the path also tries to create the folder, ahead of the two stores that keep their
    // files in it.
    const QString support = directories->applicationSupportDir();

    // Nothing is probed here; the lambda runs on the first storage call. It captures nothing, so
    // its coroutine does not depend on the closure while it is suspended.
    registry.registerPlugin<SecureKeyValueStore>(std::make_shared<AutoSecureStore>(
        []() -> QCoro::Task<std::unique_ptr<SecureKeyValueStore>> {
            if (co_await KeychainSecureStore::probe(kKeychainService))
                co_return std::make_unique<KeychainSecureStore>(kKeychainService);
            // A null store tells AutoSecureStore to take the file named below.
            co_return std::unique_ptr<SecureKeyValueStore>{};
        },
        support + QStringLiteral("/secure_store.json")));
    registry.registerPlugin<TimeZoneProvider>(std::make_shared<SystemTimeZoneProvider>());
    registry.registerPlugin<LocalAuthentication>(std::make_shared<UnavailableLocalAuthentication>());
    registry.registerPlugin<PrintService>(std::make_shared<QtPrintService>());
    registry.registerPlugin<UrlLauncher>(std::make_shared<DesktopUrlLauncher>());

    // The same object that supplied the support path, so users of this plug-in get the folder the
    // stores use.
    registry.registerPlugin<AppDirectories>(directories);
    registry.registerPlugin<PreferencesStore>(
        std::make_shared<PreferencesStore>(support + QStringLiteral("/shared_preferences.json")));
    registry.registerPlugin<NotificationService>(std::make_shared<DBusNotificationService>());
    // The constructor queries the settings portal, so registration can wait up to half a second
    // here.
    registry.registerPlugin<SystemTheme>(std::make_shared<PortalSystemTheme>());
}

void registerFakePlugins(PluginRegistry &registry, const QString &root)
{
    auto directories = std::make_shared<RootedAppDirectories>(root);
    registry.registerPlugin<SecureKeyValueStore>(std::make_shared<MemorySecureStore>());
    // A fixed zone keeps results independent of the machine's own setting.
    registry.registerPlugin<TimeZoneProvider>(std::make_shared<FixedTimeZoneProvider>("Asia/Baghdad"));
    // Starts out unavailable, like the real set's implementation, until its field is changed.
    registry.registerPlugin<LocalAuthentication>(std::make_shared<FakeLocalAuthentication>());
    registry.registerPlugin<PrintService>(std::make_shared<FakePrintService>());
    registry.registerPlugin<UrlLauncher>(std::make_shared<FakeUrlLauncher>());
    registry.registerPlugin<AppDirectories>(directories);
    // The same class as in the real set, given a path from the rooted directories instead of the
    // user's data folder.
    registry.registerPlugin<PreferencesStore>(std::make_shared<PreferencesStore>(
        directories->applicationSupportDir() + QStringLiteral("/shared_preferences.json")));
    registry.registerPlugin<NotificationService>(std::make_shared<RecordingNotificationService>());
    registry.registerPlugin<SystemTheme>(std::make_shared<FixedSystemTheme>(false));
}

} // namespace corvane::platform
