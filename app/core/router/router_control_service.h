#pragma once

#include "core/errors.h"
#include "core/models/managed_router.h"
#include "core/timestamp.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class SupabaseSyncService;

// One row of the workspace's router control list.
struct RouterControlState
{
    QString routerId;
    bool online = false;

    static RouterControlState fromJson(const QJsonObject &json);
};

// A pairing script the cloud made for a router.
struct RouterPairingPackage
{
    QString script;                     // as it came, shown to the operator
    Timestamp createdAt;                // local time
    std::optional<Timestamp> expiresAt; // local time
    std::optional<bool> persistent;

    static RouterPairingPackage fromJson(const QJsonObject &json);
    // Only a persistent script without expiry is accepted.
    static RouterPairingPackage fromPersistentJson(const QJsonObject &json);
};

// The router has no pairing script yet.
class RouterPairingScriptMissingException : public StateError
{
public:
    RouterPairingScriptMissingException();
};

// The application's client of the cloud RPCs that register routers with the
// relay service: control states, pairing scripts and registration data.
class RouterControlCloudService
{
public:
    explicit RouterControlCloudService(SupabaseSyncService *cloud);

    QCoro::Task<QList<RouterControlState>> listStates();
    // The router's pairing script, made by the cloud when there is none.
    QCoro::Task<RouterPairingPackage> ensurePairingScript(ManagedRouter router);
    // The router's existing pairing script; never makes one.
    QCoro::Task<RouterPairingPackage> readPairingScript(ManagedRouter router);
    QCoro::Task<void> updateRegistrationMetadata(ManagedRouter router);
    // The cloud session the requests run on (none once it is gone).
    SupabaseSyncService *syncService() const;

private:
    SupabaseSyncService &cloud() const;
    QPointer<SupabaseSyncService> m_cloud;
};

// Runs `ensureCurrent`, then the request, then `ensureCurrent` again: a package
// fetched while the account, workspace or router changed is dropped.
QCoro::Task<RouterPairingPackage>
withCurrentRouterPairingContext(std::function<void()> ensureCurrent,
                                std::function<QCoro::Task<RouterPairingPackage>()> request);

// Whether an edit of a router must be told to the cloud (name, port or
// connection mode changed). A changed id or generation is refused.
bool needsRouterControlMetadataSync(const ManagedRouter &previous, const ManagedRouter &next);

} // namespace corvane
