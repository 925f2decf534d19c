// The merge of remote versions into the local rows: item by item for the
// records the sync key registry names, the whole record for the others.
#include "core/database/local_app_database.h"

#include "core/json_text.h"
#include "core/data/sync_key_registry.h"

namespace corvane {

namespace {

QString timestampText(Timestamp time)
{
    return time.toUtc().toIso8601();
}

} // namespace

void LocalAppDatabase::writeStamped(const SyncMergeRule &rule, const QString &entityType, const QString &entityId,
                                    const QJsonObject &payload, Timestamp time, bool deleted,
                                    const std::optional<SyncEntity> &previous)
{
    const QString self = deviceId();
    // A deletion changes no item: the tombstone keeps the last payload and its clock.
    QJsonObject stored = payload;
    if (deleted && previous && previous->payload.contains(SyncMerge::clockKey))
        stored.insert(SyncMerge::clockKey, previous->payload.value(SyncMerge::clockKey));
    else if (!deleted)
        stored = SyncMerge::stamp(rule, payload, previous, time, self);
    writeRow(m_namespace, entityType, entityId, canonicalJson(stored), timestampText(time), deleted, true, self);
}

bool LocalAppDatabase::mergeRemoteNow(const SyncEntity &remote, QList<SyncConflict> *conflicts)
{
    const auto writeRemote = [&] {
        nextClientTimestamp(remote.updatedAt);
        writeRow(m_namespace, remote.entityType, remote.entityId, canonicalJson(remote.payload),
                 timestampText(remote.updatedAt), remote.deleted, false, remote.deviceId);
        return true;
    };
    const auto rule = SyncKeyRegistry::mergeRuleFor(remote.entityType, remote.entityId);
    if (!rule) {
        if (storedRowWins(remote.entityType, remote.entityId, remote.updatedAt, remote.deviceId))
            return false;
        return writeRemote();
    }
    const auto local = getEntity(remote.entityType, remote.entityId);
    if (!local)
        return writeRemote();
    if (local->updatedAt == remote.updatedAt && local->deviceId == remote.deviceId)
        return false;
    const bool remoteNewer = remoteWins(remote, *local);
    if (local->deleted || remote.deleted) {
        // A deletion against a version: the later whole record decides.
        if (!remoteNewer)
            return false;
        if (conflicts) {
            if (auto conflict = SyncMerge::recordConflict(*rule, *local, remote))
                conflicts->append(*conflict);
        }
        return writeRemote();
    }
    if (canonicalJson(SyncMerge::withoutClock(local->payload)) ==
        canonicalJson(SyncMerge::withoutClock(remote.payload)))
        return remoteNewer ? writeRemote() : false;
    const auto merged = SyncMerge::merge(*rule, *local, remote);
    if (!merged)
        return remoteNewer ? writeRemote() : false;
    if (conflicts)
        conflicts->append(merged->conflicts);
    if (canonicalJson(merged->payload(remote.updatedAt, remote.deviceId)) == canonicalJson(remote.payload))
        return writeRemote();
    if (!remoteNewer &&
        canonicalJson(merged->payload(local->updatedAt, local->deviceId)) == canonicalJson(local->payload))
        return false;
    // A version neither device has yet: this device's, to be pushed.
    const QString self = deviceId();
    const Timestamp time = nextClientTimestamp(std::max(now(), remote.updatedAt.toUtc().addMilliseconds(1)));
    writeRow(m_namespace, remote.entityType, remote.entityId, canonicalJson(merged->payload(time, self)),
             timestampText(time), false, true, self);
    return true;
}

QCoro::Task<bool> LocalAppDatabase::mergeRemote(SyncEntity remote)
{
    co_return mergeRemoteNow(remote);
}

int LocalAppDatabase::mergeRemoteEntities(const QList<SyncEntity> &remotes)
{
    int written = 0;
    transaction([&] {
        for (const SyncEntity &remote : remotes) {
            if (mergeRemoteNow(remote))
                ++written;
        }
    });
    return written;
}

} // namespace corvane
