#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "core/models/connection_profile.h"
#include "core/models/managed_router.h"
#include "core/sync/sync_status.h"
#include "features/appearance/appearance_controller.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// What the router hub needs of the application's services: the router
// registry, the app controller, the cloud account and sync, the device VPN
// lifecycle and the biometric check. The application's implementation is
// built over the provider container; tests give their own.
class RouterHubBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~RouterHubBackend() override = default;

    // How the last connection attempt failed: its own message, its code and
    // its kind (as classified where it was raised).
    struct ConnectFailure
    {
        std::optional<QString> message;
        std::optional<QString> code;
        FailureKind kind = FailureKind::unknown;
    };

    // The program's clock: a router saved or imported is stamped by it.
    virtual std::shared_ptr<const Clock> clock() const = 0;

    // Router registry.
    virtual bool registryLoading() const = 0;
    virtual std::optional<QString> registryError() const = 0;
    virtual QList<ManagedRouter> routers() const = 0;
    virtual QCoro::Task<std::optional<QString>> passwordFor(QString routerId) = 0;
    virtual QCoro::Task<bool> hasPassword(QString routerId) = 0;
    virtual QCoro::Task<void> savePassword(QString routerId, QString password) = 0;
    virtual QCoro::Task<void> upsert(ManagedRouter router, std::optional<QString> password) = 0;
    virtual QCoro::Task<void> remove(ManagedRouter router) = 0;
    virtual QCoro::Task<void> markConnected(ManagedRouter router) = 0;
    virtual QCoro::Task<void> reloadRegistry() = 0;

    // The active router connection.
    virtual QCoro::Task<bool> connect(ConnectionProfile profile, QString routerId, QString routerName) = 0;
    virtual ConnectFailure lastConnectFailure() const = 0;
    // The id of the connected router: only while a client is open.
    virtual std::optional<QString> connectedRouterId() const = 0;
    // The profile the connection store holds (the earlier connection), if any.
    virtual std::optional<ConnectionProfile> storedProfile() const = 0;
    virtual QCoro::Task<void> disconnect(bool forget) = 0;

    // Cloud account and sync.
    virtual bool cloudReady() const = 0;
    virtual bool syncRunning() const = 0;
    // Single-flight; never fails (the sync reports through its status).
    virtual QCoro::Task<void> syncNow(QString reason) = 0;
    // Updates the router's cloud registration when its name, port or control
    // mode changed; refuses a changed generation. Throws on refusal.
    virtual QCoro::Task<void> updateRegistrationMetadataIfNeeded(ManagedRouter before, ManagedRouter after) = 0;
    // Closes the cloud session: a full sign-out or a lock.
    virtual QCoro::Task<void> disconnectAccount(bool signOut) = 0;

    // Device VPN.
    virtual QCoro::Task<void> stopDeviceVpn() = 0;

    // Biometric sign-in.
    virtual QCoro::Task<bool> biometricSupported() = 0;
    virtual QCoro::Task<bool> authenticateBiometric(QString reason) = 0;
    virtual std::optional<QString> biometricLastError() const = 0;
    virtual bool biometricTrusted() const = 0;
    virtual bool smartLoginOn() const = 0;
    virtual QCoro::Task<void> setSmartLoginEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> trustCurrentDeviceForBiometric() = 0;

    // What the top bar shows of the account.
    virtual QString accountName() const = 0;
    virtual QString accountEmail() const = 0;
    // The account's picture on this device, decoded; null when there is none.
    virtual QImage avatarImage() const = 0;
    virtual SyncStatus syncStatus() const = 0;
    virtual AppThemeMode themeMode() const = 0;
    virtual QCoro::Task<void> setThemeMode(AppThemeMode mode) = 0;

Q_SIGNALS:
    // Something the hub shows changed.
    void changed();
};

} // namespace corvane
