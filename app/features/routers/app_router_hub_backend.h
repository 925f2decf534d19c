/*
 * Declares the adapter between the router hub and the application's providers. The overrides fall
 * into groups: registry, connection, cloud, VPN, biometric and account or appearance. The object
 * itself adds little state, since answers are fetched from the container on demand.
 */
#pragma once

#include "features/routers/router_hub_backend.h"

#include <memory>
#include <optional>

namespace corvane {

// A forward declaration is enough because the class holds just a reference to the container.
class ProviderContainer;

// The router hub's backend over the application's providers: the router
// registry, the app controller (whose clients go through the relay), the
// router control cloud service, the cloud account, the device VPN lifecycle,
// the appearance controller, the account's pictures on this device and the
// platform's local authentication.
class AppRouterHubBackend : public RouterHubBackend
{
    Q_OBJECT
public:
    // The container is kept by reference and used by nearly every method, so it has to outlive
    // this object.
    explicit AppRouterHubBackend(ProviderContainer &container, QObject *parent = nullptr);

    std::shared_ptr<const Clock> clock() const override;

    bool registryLoading() const override;
    std::optional<QString> registryError() const override;
    QList<ManagedRouter> routers() const override;
    QCoro::Task<std::optional<QString>> passwordFor(QString routerId) override;
    QCoro::Task<bool> hasPassword(QString routerId) override;
    QCoro::Task<void> savePassword(QString routerId, QString password) override;
    QCoro::Task<void> upsert(ManagedRouter router, std::optional<QString> password) override;
    QCoro::Task<void> remove(ManagedRouter router) override;
    QCoro::Task<void> markConnected(ManagedRouter router) override;
    QCoro::Task<void> reloadRegistry() override;

    // This name and disconnect() below hide QObject::connect and QObject::disconnect inside the
    // class. Code here that wires signals has to write the QObject:: prefix.
    QCoro::Task<bool> connect(ConnectionProfile profile, QString routerId, QString routerName) override;
    ConnectFailure lastConnectFailure() const override;
    std::optional<QString> connectedRouterId() const override;
    std::optional<ConnectionProfile> storedProfile() const override;
    QCoro::Task<void> disconnect(bool forget) override;

    bool cloudReady() const override;
    bool syncRunning() const override;
    QCoro::Task<void> syncNow(QString reason) override;
    QCoro::Task<void> updateRegistrationMetadataIfNeeded(ManagedRouter before, ManagedRouter after) override;
    QCoro::Task<void> disconnectAccount(bool signOut) override;

    QCoro::Task<void> stopDeviceVpn() override;

    QCoro::Task<bool> biometricSupported() override;
    QCoro::Task<bool> authenticateBiometric(QString reason) override;
    // Describes the latest authenticateBiometric() call; a failing biometricSupported() does not
    // set it.
    std::optional<QString> biometricLastError() const override { return m_biometricError; }
    bool biometricTrusted() const override;
    bool smartLoginOn() const override;
    QCoro::Task<void> setSmartLoginEnabled(bool enabled) override;
    QCoro::Task<void> trustCurrentDeviceForBiometric() override;

    QString accountName() const override;
    QString accountEmail() const override;
    QImage avatarImage() const override;
    SyncStatus syncStatus() const override;
    AppThemeMode themeMode() const override;
    QCoro::Task<void> setThemeMode(AppThemeMode mode) override;

private:
    ProviderContainer &m_container;
    // Empty before the first check and after a successful one. It can also be empty after a failed
    // check if the service gave no reason.
    std::optional<QString> m_biometricError;
};

} // namespace corvane
