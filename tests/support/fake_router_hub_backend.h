/*
 * Keeps a router registry, its passwords and one connection in memory, and answers the hub from
 * public fields a test fills in. Commands write a line to `log` before they act or throw, so a
 * failed one is listed too; queries, the theme change and the biometric calls leave no line. No
 * task suspends, so its effects are in place when the call returns.
 */
#pragma once

#include "core/errors.h"
#include "features/routers/router_hub_backend.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <deque>

namespace corvane::test {

// Records every call in order; answers from scripted values.
class FakeRouterHubBackend : public RouterHubBackend
{
public:
    QStringList log;
    QList<ManagedRouter> stored;
    QMap<QString, QString> passwords;
    // Looked up, not used up: a password in here is accepted again on later attempts.
    std::deque<QString> acceptedPasswords; // the router accepts these
    bool relayDown = false;
    std::optional<QString> connected;
    bool ready = true;
    std::optional<QString> metadataRefusal;
    std::optional<CloudException> metadataFailure; // the cloud's own refusal
    std::optional<CloudException> removeFailure;
    ConnectFailure failure;

    bool loading = false;
    std::optional<QString> loadError;
    std::optional<ConnectionProfile> legacyProfile;
    QString name;
    QString email = QStringLiteral("owner@example.net");
    QImage avatar;
    SyncStatus status;
    AppThemeMode theme = AppThemeMode::light;

    std::shared_ptr<const Clock> clock() const override { return m_clock; }
    bool registryLoading() const override { return loading; }
    std::optional<QString> registryError() const override { return loadError; }
    QList<ManagedRouter> routers() const override { return stored; }
    QCoro::Task<std::optional<QString>> passwordFor(QString id) override
    {
        // An empty stored password is returned as an empty string here, while hasPassword()
        // reports it as missing.
        co_return passwords.contains(id) ? std::optional<QString>(passwords.value(id)) : std::nullopt;
    }
    QCoro::Task<bool> hasPassword(QString id) override { co_return !passwords.value(id).isEmpty(); }
    QCoro::Task<void> savePassword(QString id, QString password) override
    {
        log << QStringLiteral("savePassword ") + password;
        passwords.insert(id, password);
        co_return;
    }
    QCoro::Task<void> upsert(ManagedRouter router, std::optional<QString> password) override
    {
        // The " pw=" part shows whether a password was passed at all, so an empty one still logs
        // "upsert Office pw=" for a router named Office.
        log << QStringLiteral("upsert ") + router.name() + (password ? QStringLiteral(" pw=") + *password : QString());
        // No password or an empty one leaves the saved one in place.
        if (password && !password->isEmpty())
            passwords.insert(router.id(), *password);
        // Removing the old entry first keeps one router per id. The updated router goes to the
        // end, so an edit can change the order of routers().
        stored.removeIf([&](const ManagedRouter &r) { return r.id() == router.id(); });
        stored.append(router);
        co_return;
    }
    QCoro::Task<void> remove(ManagedRouter router) override
    {
        log << QStringLiteral("remove ") + router.name();
        // Thrown before the list changes, so the router is still there after a failed removal. A
        // successful one leaves `passwords` as it is.
        if (removeFailure)
            throw *removeFailure;
        stored.removeIf([&](const ManagedRouter &r) { return r.id() == router.id(); });
        co_return;
    }
    QCoro::Task<void> markConnected(ManagedRouter router) override
    {
        log << QStringLiteral("markConnected ") + router.name();
        co_return;
    }
    QCoro::Task<void> reloadRegistry() override
    {
        log << QStringLiteral("reload");
        co_return;
    }
    QCoro::Task<bool> connect(ConnectionProfile profile, QString id, QString) override
    {
        log << QStringLiteral("connect ") + profile.password();
        // Checked before the password, so with the relay down even a wrong password gives
        // RELAY-404. A failed attempt of either kind leaves `connected` as it was.
        if (relayDown) {
            failure = {QStringLiteral("الراوتر غير متصل بالخادم."), QStringLiteral("RELAY-404")};
            co_return false;
        }
        // The password in the profile is what counts; the saved ones in `passwords` are not
        // consulted.
        if (std::find(acceptedPasswords.begin(), acceptedPasswords.end(), profile.password()) ==
            acceptedPasswords.end()) {
            // The REST interface's refusal: no code, classified by its 401.
            failure = {QStringLiteral("بيانات الدخول غير صحيحة أو صلاحية REST API غير متاحة للحساب."), std::nullopt,
                       FailureKind::credentialsRejected};
            co_return false;
        }
        connected = id;
        // Clears the refusal of an earlier attempt, so lastConnectFailure() does not report it
        // after a success.
        failure = {};
        co_return true;
    }
    ConnectFailure lastConnectFailure() const override { return failure; }
    std::optional<QString> connectedRouterId() const override { return connected; }
    std::optional<ConnectionProfile> storedProfile() const override { return legacyProfile; }
    QCoro::Task<void> disconnect(bool forget) override
    {
        // The flag is written as a number: forgetting gives "disconnect 1", keeping gives
        // "disconnect 0".
        log << QStringLiteral("disconnect %1").arg(forget);
        connected.reset();
        co_return;
    }
    bool cloudReady() const override { return ready; }
    bool syncRunning() const override { return false; }
    QCoro::Task<void> syncNow(QString reason) override
    {
        log << QStringLiteral("sync ") + reason;
        co_return;
    }
    QCoro::Task<void> updateRegistrationMetadataIfNeeded(ManagedRouter, ManagedRouter after) override
    {
        log << QStringLiteral("metadata ") + after.name();
        // The two fields let a test raise either exception type. With both set, the StateError
        // wins.
        if (metadataRefusal)
            throw StateError(*metadataRefusal);
        if (metadataFailure)
            throw *metadataFailure;
        co_return;
    }
    QCoro::Task<void> disconnectAccount(bool signOut) override
    {
        log << QStringLiteral("account %1").arg(signOut);
        co_return;
    }
    QCoro::Task<void> stopDeviceVpn() override
    {
        log << QStringLiteral("vpn stop");
        co_return;
    }
    QCoro::Task<bool> biometricSupported() override { co_return false; }
    QCoro::Task<bool> authenticateBiometric(QString) override { co_return false; }
    std::optional<QString> biometricLastError() const override { return std::nullopt; }
    bool biometricTrusted() const override { return false; }
    bool smartLoginOn() const override { return false; }
    // The value is dropped, so smartLoginOn() stays false after switching it on.
    QCoro::Task<void> setSmartLoginEnabled(bool) override { co_return; }
    QCoro::Task<void> trustCurrentDeviceForBiometric() override { co_return; }
    QString accountName() const override { return name; }
    QString accountEmail() const override { return email; }
    QImage avatarImage() const override { return avatar; }
    SyncStatus syncStatus() const override { return status; }
    AppThemeMode themeMode() const override { return theme; }
    QCoro::Task<void> setThemeMode(AppThemeMode mode) override
    {
        // Set before the signal, so a slot that reads themeMode() gets the new theme. The other
        // methods here change their fields without emitting changed().
        theme = mode;
        Q_EMIT changed();
        co_return;
    }

private:
    std::shared_ptr<const Clock> m_clock = std::make_shared<SystemClock>();
};

} // namespace corvane::test
