/*
 * Converts a sync record to and from its cloud and backup JSON, and holds the rules for which
 * version wins a merge and which workspace a record belongs to. The readers accept partial rows:
 * an absent payload comes out empty and an unreadable time as the default timestamp, which
 * remoteWins() then compares like any other. Times are written in UTC.
 */
#include "core/data/sync_entity.h"

#include "core/json_text.h"

namespace corvane {

namespace {

QString text(const QJsonObject &object, QLatin1String key)
{
    return jsonText(object.value(key));
}

Timestamp parseUtc(const QString &text, Timestamp fallback)
{
    const auto parsed = Timestamp::parse(text);
    return parsed ? parsed->toUtc() : fallback;
}

} // namespace

QJsonObject SyncEntity::toRemoteJson(const QString &workspaceId) const
{
    return QJsonObject{
        {QLatin1String("workspace_id"), workspaceId},
        {QLatin1String("entity_type"), entityType},
        {QLatin1String("entity_id"), entityId},
        {QLatin1String("payload"), payload},
        {QLatin1String("client_updated_at"), updatedAt.toUtc().toIso8601()},
        {QLatin1String("deleted"), deleted},
        {QLatin1String("device_id"), deviceId},
    };
}

SyncEntity SyncEntity::fromRemoteJson(const QJsonObject &row)
{
    SyncEntity entity;
    entity.entityType = text(row, QLatin1String("entity_type"));
    entity.entityId = text(row, QLatin1String("entity_id"));
    entity.deviceId = text(row, QLatin1String("device_id"));
    entity.payload = row.value(QLatin1String("payload")).toObject();
    QJsonValue time = row.value(QLatin1String("client_updated_at"));
    // `updated_at` stands in only when the first field is absent or null. A `client_updated_at`
    // that is present but unreadable does not fall back to it and gives the default timestamp.
    if (time.isNull() || time.isUndefined())
        time = row.value(QLatin1String("updated_at"));
    entity.updatedAt = parseUtc(jsonText(time), Timestamp());
    // Only a JSON true counts; the text `true` or the number 1 reads as not deleted.
    entity.deleted = row.value(QLatin1String("deleted")) == QJsonValue(true);
    entity.dirty = false;
    return entity;
}

QJsonObject SyncEntity::toBackupJson() const
{
    return QJsonObject{
        {QLatin1String("entityType"), entityType}, {QLatin1String("entityId"), entityId},
        {QLatin1String("payload"), payload},       {QLatin1String("updatedAt"), updatedAt.toUtc().toIso8601()},
        {QLatin1String("deleted"), deleted},       {QLatin1String("dirty"), dirty},
        {QLatin1String("deviceId"), deviceId},
    };
}

SyncEntity SyncEntity::fromBackupJson(const QJsonObject &json)
{
    SyncEntity entity;
    entity.entityType = text(json, QLatin1String("entityType"));
    entity.entityId = text(json, QLatin1String("entityId"));
    entity.deviceId = text(json, QLatin1String("deviceId"));
    entity.payload = json.value(QLatin1String("payload")).toObject();
    entity.updatedAt = parseUtc(text(json, QLatin1String("updatedAt")), Timestamp());
    entity.deleted = json.value(QLatin1String("deleted")) == QJsonValue(true);
    // Unlike the cloud row, a backup carries this flag, so a dirty record is still dirty after the
    // round trip.
    entity.dirty = json.value(QLatin1String("dirty")) == QJsonValue(true);
    return entity;
}

bool remoteWins(Timestamp remoteTime, const QString &remoteDeviceId, Timestamp localTime, const QString &localDeviceId)
{
    if (remoteTime != localTime)
        return remoteTime > localTime;
    // Both devices reach the same result: at equal times, device `a` receiving from `b` takes the
    // remote version, while `b` receiving from `a` keeps its own.
    return QString::compare(remoteDeviceId, localDeviceId, Qt::CaseSensitive) > 0;
}

bool remoteWins(const SyncEntity &remote, const SyncEntity &local)
{
    return remoteWins(remote.updatedAt, remote.deviceId, local.updatedAt, local.deviceId);
}

bool belongsToWorkspace(const QString &entityType, const QJsonObject &payload, const QString &workspaceId)
{
    if (entityType != QLatin1String("router_profile"))
        return true;
    const QString owner = jsonText(payload.value(QLatin1String("workspaceId")));
    // A profile that names no owner counts for every workspace; one naming `w1` counts for `w1`
    // and not for `w2`.
    return owner.isEmpty() || owner == workspaceId;
}

bool belongsToWorkspace(const SyncEntity &entity, const QString &workspaceId)
{
    return belongsToWorkspace(entity.entityType, entity.payload, workspaceId);
}

} // namespace corvane
