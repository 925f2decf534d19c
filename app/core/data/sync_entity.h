#pragma once

#include "core/timestamp.h"

#include <QJsonObject>
#include <QString>

namespace corvane {

// One synchronised record: a row of the local `sync_entities` table, of the
// cloud's `sync_records` and of a backup's `database.json`.
struct SyncEntity
{
    QString entityType{};
    QString entityId{};
    QJsonObject payload{};
    Timestamp updatedAt{};
    bool deleted = false;
    bool dirty = false;
    QString deviceId{};

    // The cloud row: workspace_id, entity_type, entity_id, payload (an
    // object), client_updated_at, deleted, device_id. `dirty` is not sent.
    QJsonObject toRemoteJson(const QString &workspaceId) const;
    // Lenient reader of a cloud row; never fails. The row is clean.
    static SyncEntity fromRemoteJson(const QJsonObject &row);

    // The backup form: entityType, entityId, payload, updatedAt, deleted, dirty, deviceId.
    QJsonObject toBackupJson() const;
    // Lenient reader of the backup form. A missing or unreadable time is time
    // zero: such a row loses a merge to any dated row rather than win as new.
    static SyncEntity fromBackupJson(const QJsonObject &json);

    bool operator==(const SyncEntity &other) const = default;
};

// The merge rule: the later update time wins; on equal times the greater
// device id (ordinal comparison); equal ids keep the local version.
bool remoteWins(const SyncEntity &remote, const SyncEntity &local);
bool remoteWins(Timestamp remoteTime, const QString &remoteDeviceId, Timestamp localTime, const QString &localDeviceId);

// Whether a record may be pushed into (and counted for) the given workspace:
// a router profile whose payload names another workspace stays on this device.
bool belongsToWorkspace(const SyncEntity &entity, const QString &workspaceId);
bool belongsToWorkspace(const QString &entityType, const QJsonObject &payload, const QString &workspaceId);

} // namespace corvane
