/*
 * Forwards the router hub's requests to the application's services, looking each one up in the
 * ProviderContainer at the moment of the call instead of keeping it. Changes in five watched
 * providers are merged into the single signal changed(). Most methods pass arguments and results
 * straight through; the exceptions filter a result, skip a needless cloud call or remember why a
 * biometric check failed. Asynchronous methods let exceptions from the services reach the awaiting
 * caller, apart from one cloud error code that is treated as success.
 */
#include "features/routers/app_router_hub_backend.h"

#include "features/account/account_media_controller.h"
#include "features/account/account_providers.h"
#include "features/account/biometric_auth_service.h"

#include "core/app_controller.h"
#include "core/corrected_clock.h"
#include "core/errors.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/router/router_control_service.h"
#include "core/router/router_registry_controller.h"
#include "core/sync/supabase_sync_service.h"
#include "features/appearance/appearance_providers.h"
#include "features/routers/device_vpn_session_lifecycle.h"
#include "platform/plugin_registry.h"
#include "features/routers/router_hub_account.h"
#include "features/routers/routers_providers.h"

namespace corvane {

namespace {

// The cloud's answer when it holds no registration for the router.
const QString notRegisteredCode = QStringLiteral("P0002");

} // namespace

// The signal says that something changed but not what, so a receiver has to read again whatever it
// shows. A provider that is read in this class but not listed here, such as the sync service
// behind cloudReady(), does not raise changed() through this constructor.
AppRouterHubBackend::AppRouterHubBackend(ProviderContainer &container, QObject *parent)
    : RouterHubBackend(parent)
    , m_container(container)
{
    const auto again = [this] { Q_EMIT changed(); };
    container.watch(routerRegistryProvider, this, again);
    container.watch(appControllerProvider, this, again);
    container.watch(routerHubAccountProvider, this, again);
    container.watch(appearanceControllerProvider, this, again);
    container.watch(accountMediaControllerProvider, this, again);
}

std::shared_ptr<const Clock> AppRouterHubBackend::clock() const
{
    return m_container.read(clockProvider);
}

bool AppRouterHubBackend::registryLoading() const
{
    return m_container.read(routerRegistryProvider)->loading();
}

std::optional<QString> AppRouterHubBackend::registryError() const
{
    return m_container.read(routerRegistryProvider)->lastError();
}

QList<ManagedRouter> AppRouterHubBackend::routers() const
{
    return m_container.read(routerRegistryProvider)->routers();
}

// Arguments are taken by value because a coroutine can still be running after the caller's own
// strings are gone. The local keeps what read() returned in the coroutine frame while the call is
// suspended. The other asynchronous methods follow the same pattern.
QCoro::Task<std::optional<QString>> AppRouterHubBackend::passwordFor(QString routerId)
{
    auto registry = m_container.read(routerRegistryProvider);
    co_return co_await registry->passwordFor(routerId);
}

QCoro::Task<bool> AppRouterHubBackend::hasPassword(QString routerId)
{
    auto registry = m_container.read(routerRegistryProvider);
    co_return co_await registry->hasPassword(routerId);
}

QCoro::Task<void> AppRouterHubBackend::savePassword(QString routerId, QString password)
{
    auto registry = m_container.read(routerRegistryProvider);
    co_await registry->savePassword(routerId, password);
}

// An absent password and an empty one are different values; both are passed on unchanged, so the
// registry decides what each of them means.
QCoro::Task<void> AppRouterHubBackend::upsert(ManagedRouter router, std::optional<QString> password)
{
    auto registry = m_container.read(routerRegistryProvider);
    co_await registry->upsert(router, password);
}

QCoro::Task<void> AppRouterHubBackend::remove(ManagedRouter router)
{
    auto registry = m_container.read(routerRegistryProvider);
    co_await registry->remove(router);
}

QCoro::Task<void> AppRouterHubBackend::markConnected(ManagedRouter router)
{
    auto registry = m_container.read(routerRegistryProvider);
    co_await registry->markConnected(router);
}

QCoro::Task<void> AppRouterHubBackend::reloadRegistry()
{
    auto registry = m_container.read(routerRegistryProvider);
    co_await registry->reload();
}

// The result tells only whether the connection succeeded. The reason for a false is read
// afterwards through lastConnectFailure().
QCoro::Task<bool> AppRouterHubBackend::connect(ConnectionProfile profile, QString routerId, QString routerName)
{
    auto app = m_container.read(appControllerProvider);
    co_return co_await app->connect(profile, routerId, routerName);
}

// Collects text, code and kind from the controller's present state, not from a particular attempt.
// Read it right after connect() has returned false, before another attempt can replace it.
RouterHubBackend::ConnectFailure AppRouterHubBackend::lastConnectFailure() const
{
    auto app = m_container.read(appControllerProvider);
    return {app->lastError(), app->lastErrorCode(), app->lastErrorKind()};
}

// A router counts as connected only while the controller has a client. If an active router id is
// still set but the client is gone, the answer is nullopt.
std::optional<QString> AppRouterHubBackend::connectedRouterId() const
{
    auto app = m_container.read(appControllerProvider);
    return app->client() ? app->activeRouterId() : std::nullopt;
}

// There is no client check here, unlike in connectedRouterId(), so a profile can be returned while
// nothing is connected.
std::optional<ConnectionProfile> AppRouterHubBackend::storedProfile() const
{
    return m_container.read(appControllerProvider)->profile();
}

QCoro::Task<void> AppRouterHubBackend::disconnect(bool forget)
{
    auto app = m_container.read(appControllerProvider);
    co_await app->disconnect(forget);
}

bool AppRouterHubBackend::cloudReady() const
{
    return m_container.read(supabaseSyncServiceProvider)->isReady();
}

// Derived from syncStatus(), so the busy flag and the displayed status come from the same source.
bool AppRouterHubBackend::syncRunning() const
{
    return syncStatus().busy();
}

QCoro::Task<void> AppRouterHubBackend::syncNow(QString reason)
{
    auto account = m_container.read(routerHubAccountProvider);
    co_await account->syncNow(reason);
}

// Does nothing when the comparison finds no difference that matters to the cloud. Otherwise it
// sends the new state; the old one serves only for that comparison.
QCoro::Task<void> AppRouterHubBackend::updateRegistrationMetadataIfNeeded(ManagedRouter before, ManagedRouter after)
{
    if (!needsRouterControlMetadataSync(before, after))
        co_return;
    auto service = m_container.read(routerControlCloudProvider);
    try {
        co_await service->updateRegistrationMetadata(after);
    } catch (const CloudException &error) {
        // A router that was never registered has nothing to update: its first
        // pairing script registers it with the data it has then.
        if (error.code() != notRegisteredCode)
            throw;
    }
}

QCoro::Task<void> AppRouterHubBackend::disconnectAccount(bool signOut)
{
    auto account = m_container.read(routerHubAccountProvider);
    co_await account->disconnect(signOut);
}

// Waits behind stops requested earlier. If the stop itself fails, the exception reaches the
// caller, which therefore must not go on as if the VPN were down.
QCoro::Task<void> AppRouterHubBackend::stopDeviceVpn()
{
    auto lifecycle = m_container.read(deviceVpnSessionLifecycleProvider);
    co_await lifecycle->invalidateAndStop();
}

QCoro::Task<bool> AppRouterHubBackend::biometricSupported()
{
    auto biometric = m_container.read(biometricAuthProvider);
    co_return co_await biometric->supported();
}

// Clears the previous error before prompting, so a success, or a prompt still open, never shows
// the reason of an older failure. The service's error is copied only when the check returns false.
QCoro::Task<bool> AppRouterHubBackend::authenticateBiometric(QString reason)
{
    // The one check of the person at the machine, with its texts and rules
    // (one prompt at a time, the window brought back after it).
    m_biometricError.reset();
    auto biometric = m_container.read(biometricAuthProvider);
    const bool verified = co_await biometric->authenticate(std::move(reason));
    if (!verified)
        m_biometricError = biometric->lastError();
    co_return verified;
}

bool AppRouterHubBackend::biometricTrusted() const
{
    return m_container.read(routerHubAccountProvider)->biometricTrusted();
}

// The answer comes from smartLoginAvailable(), not from the value last passed to
// setSmartLoginEnabled(), so the two need not agree.
bool AppRouterHubBackend::smartLoginOn() const
{
    return m_container.read(routerHubAccountProvider)->smartLoginAvailable();
}

QCoro::Task<void> AppRouterHubBackend::setSmartLoginEnabled(bool enabled)
{
    auto account = m_container.read(routerHubAccountProvider);
    co_await account->setSmartLoginEnabled(enabled);
}

// The fixed text tells the account by which means the device became trusted.
QCoro::Task<void> AppRouterHubBackend::trustCurrentDeviceForBiometric()
{
    auto account = m_container.read(routerHubAccountProvider);
    co_await account->trustCurrentDevice(QStringLiteral("biometric"));
}

QString AppRouterHubBackend::accountName() const
{
    return m_container.read(routerHubAccountProvider)->currentUserName();
}

QString AppRouterHubBackend::accountEmail() const
{
    return m_container.read(routerHubAccountProvider)->currentUserEmail();
}

// The picture comes from the media controller, while name and email come from the account, which
// is why the constructor watches both providers.
QImage AppRouterHubBackend::avatarImage() const
{
    return m_container.read(accountMediaControllerProvider)->avatarImage();
}

SyncStatus AppRouterHubBackend::syncStatus() const
{
    return m_container.read(routerHubAccountProvider)->status();
}

AppThemeMode AppRouterHubBackend::themeMode() const
{
    return m_container.read(appearanceControllerProvider)->themeMode();
}

QCoro::Task<void> AppRouterHubBackend::setThemeMode(AppThemeMode mode)
{
    auto appearance = m_container.read(appearanceControllerProvider);
    co_await appearance->setThemeMode(mode);
}

} // namespace corvane
