#pragma once

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/sync/sync_status.h"
#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

class DeviceVpnSessionLifecycle;
class LocalAppDatabase;
class RouterControlCloudService;
class RouterRegistryController;
class RouterRelayCapabilityCache;
class SupabaseSyncService;

// The local database, opened on first use and closed with the container.
class LocalDatabaseHandle
{
public:
    explicit LocalDatabaseHandle(QString path);
    QCoro::Task<std::shared_ptr<LocalAppDatabase>> get();
    void dispose();

private:
    QString m_path;
    std::shared_ptr<LocalAppDatabase> m_database;
};

// Where the relay service listens and which certificates it may present.
struct RouterRelayEndpoint
{
    QString host;
    int port = 9443;
    QSslConfiguration tls;

    // The built-in settings (overridable by the environment).
    static RouterRelayEndpoint fromBuildSettings();
};

// What the router hub asks of the cloud account beyond the cloud service
// itself: the sync, the account's name, signing out and smart sign-in. The
// sync controller provides it; without one, the cloud service alone answers
// (no sync runs, sign-out closes the cloud session).
class RouterHubAccount : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual SyncStatus status() const = 0;
    virtual QCoro::Task<void> syncNow(QString reason) = 0;
    virtual QCoro::Task<void> disconnect(bool signOut) = 0;
    virtual QString currentUserName() const = 0;
    virtual QString currentUserEmail() const = 0;
    virtual bool biometricTrusted() const = 0;
    virtual bool smartLoginAvailable() const = 0;
    virtual QCoro::Task<void> setSmartLoginEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> trustCurrentDevice(QString method) = 0;

Q_SIGNALS:
    void changed();
};

// The device VPN stop path, one per container.
extern Provider<DeviceVpnSessionLifecycle> deviceVpnSessionLifecycleProvider;
// The cloud service; it stops the device VPN session before a session ends.
extern Provider<SupabaseSyncService> supabaseSyncServiceProvider;
extern Provider<LocalDatabaseHandle> localDatabaseProvider;
extern Provider<RouterRelayEndpoint> routerRelayEndpointProvider;
extern Provider<RouterRelayCapabilityCache> routerRelayCapabilityCacheProvider;
// The workspace's routers; rebuilt when the workspace id changes.
extern Provider<RouterRegistryController> routerRegistryProvider;
extern Provider<RouterControlCloudService> routerControlCloudProvider;
extern Provider<RouterHubAccount> routerHubAccountProvider;

// The app controller's client factory: a relay client for the profile's
// router in the signed-in workspace, with tickets and capabilities from the cloud.
AppController::ClientFactory routerRelayClientFactory(ProviderContainer &container);

} // namespace corvane
