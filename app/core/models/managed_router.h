#pragma once

#include "core/models/connection_profile.h"
#include "core/timestamp.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane {

// One router of the workspace's registry: identity, display name, connection
// settings and times, never the password. Kept as a `router_profile` sync
// entity whose payload is toSyncPayload(). An immutable value.
class ManagedRouter
{
public:
    // What the router editor asks for a new router.
    struct NewRouter
    {
        QString name{};
        QString host{};
        int port = 80;
        QString username{};
        RouterOsGeneration generation = RouterOsGeneration::v7;
        RouterOsTransport transport = RouterOsTransport::rest;
        bool useTls = false;
        bool allowSelfSigned = false;
        QString certificateSha256{};
        QString legacyCustomer{};
    };

    // Fields to change in copyWith; an empty optional keeps the old value.
    struct Changes
    {
        std::optional<QString> workspaceId{};
        std::optional<QString> name{};
        std::optional<QString> host{};
        std::optional<int> port{};
        std::optional<QString> username{};
        std::optional<RouterOsGeneration> generation{};
        std::optional<RouterOsTransport> transport{};
        std::optional<bool> useTls{};
        std::optional<bool> allowSelfSigned{};
        std::optional<QString> certificateSha256{};
        std::optional<QString> legacyCustomer{};
        std::optional<bool> controlModeConfirmed{};
        std::optional<Timestamp> lastConnectedAt{};
    };

    ManagedRouter() = default;

    // A new record with a fresh id, confirmed control mode and both times `now`.
    static ManagedRouter create(const NewRouter &fields, Timestamp now);
    // The id and creation time never change; updatedAt always becomes `now`;
    // lastConnectedAt can be set but not cleared.
    ManagedRouter copyWith(const Changes &changes, Timestamp now) const;

    // Reads a payload leniently: every missing or odd value has a fallback
    // (a missing time is `now`, the time of reading).
    static ManagedRouter fromSyncPayload(const QJsonObject &payload, Timestamp now);
    QJsonObject toSyncPayload() const;

    ConnectionProfile toConnectionProfile(const QString &password) const;

    // Whether `id` has the form of the ids the registry hands out (a UUID in
    // its 36-character text form). Ids from other devices are checked with it
    // before they become part of a secure-storage key.
    static bool isRegistryId(const QString &id);

    const QString &id() const { return m_id; }
    const QString &workspaceId() const { return m_workspaceId; }
    const QString &name() const { return m_name; }
    const QString &host() const { return m_host; }
    int port() const { return m_port; }
    const QString &username() const { return m_username; }
    RouterOsGeneration generation() const { return m_generation; }
    RouterOsTransport transport() const { return m_transport; }
    bool useTls() const { return m_useTls; }
    bool allowSelfSigned() const { return m_allowSelfSigned; }
    const QString &certificateSha256() const { return m_certificateSha256; }
    const QString &legacyCustomer() const { return m_legacyCustomer; }
    Timestamp createdAt() const { return m_createdAt; }
    Timestamp updatedAt() const { return m_updatedAt; }
    const std::optional<Timestamp> &lastConnectedAt() const { return m_lastConnectedAt; }
    bool controlModeConfirmed() const { return m_controlModeConfirmed; }

    // The same rules as the connection profile's.
    RouterOsConnectionMode connectionMode() const;
    QString serviceName() const;
    bool isSupportedControlMode() const;
    QString endpoint() const;

    bool operator==(const ManagedRouter &other) const = default;

private:
    QString m_id;
    QString m_workspaceId;
    QString m_name;
    QString m_host;
    int m_port = 80;
    QString m_username;
    RouterOsGeneration m_generation = RouterOsGeneration::v7;
    RouterOsTransport m_transport = RouterOsTransport::rest;
    bool m_useTls = false;
    bool m_allowSelfSigned = false;
    QString m_certificateSha256;
    QString m_legacyCustomer = QStringLiteral("admin");
    Timestamp m_createdAt;
    Timestamp m_updatedAt;
    std::optional<Timestamp> m_lastConnectedAt;
    bool m_controlModeConfirmed = false;
};

} // namespace corvane
