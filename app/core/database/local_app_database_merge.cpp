// The merge of remote versions into the local rows: item by item for the
// records the sync key registry names, the whole record for the others.
#include "core/database/local_app_database.h"

#include "core/json_text.h"
#include "core/data/sync_key_registry.h"

#include <QCryptographicHash>
#include <QSqlQuery>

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

bool LocalAppDatabase::mergeRemoteNow(const SyncEntity &incoming, QList<SyncConflict> *conflicts)
{
    const QString self = deviceId();
    SyncEntity remote = incoming;
    const auto refuse = [&](const QString &reason) {
        QJsonObject details{{QStringLiteral("record"), remote.entityType + QLatin1Char('/') + remote.entityId},
                            {QStringLiteral("reason"), reason}};
        addAuditEvent(remoteRefusedAction, remote.entityId, remote.entityType, details);
    };
    // A time from the future would outweigh every later edit here and move
    // this device's clock with it: it is brought back to now, and what holds
    // it becomes this device's version, pushed so the cloud holds it too.
    const Timestamp current = now();
    const Timestamp limit = current.addMilliseconds(allowedSkewMs);
    bool clamped = false;
    remote.payload = SyncMerge::withTimesNotAfter(remote.payload, limit, current, &clamped);
    if (limit < remote.updatedAt.toUtc()) {
        refuse(QStringLiteral("وقت من المستقبل (%1) أُعيد إلى الآن.").arg(timestampText(remote.updatedAt)));
        remote.updatedAt = current;
        clamped = true;
    } else if (clamped) {
        refuse(QStringLiteral("أوقات من المستقبل في سجل التعديلات أُعيدت إلى الآن."));
    }
    if (clamped)
        remote.deviceId = self;

    const auto writeRemote = [&] {
        if (clamped) {
            const Timestamp time = nextClientTimestamp(current);
            writeRow(m_namespace, remote.entityType, remote.entityId, canonicalJson(remote.payload),
                     timestampText(time), remote.deleted, true, self);
            return true;
        }
        nextClientTimestamp(remote.updatedAt);
        writeRow(m_namespace, remote.entityType, remote.entityId, canonicalJson(remote.payload),
                 timestampText(remote.updatedAt), remote.deleted, false, remote.deviceId);
        return true;
    };
    // The stored row stands: the cloud keeps whatever was pushed last, so a
    // row that wins over another version goes to it again.
    const auto keepLocal = [&](const SyncEntity &local) {
        if (!local.dirty)
            markDirty(local.entityType, local.entityId);
        return false;
    };
    const auto rule = SyncKeyRegistry::mergeRuleFor(remote.entityType, remote.entityId);
    const auto local = getEntity(remote.entityType, remote.entityId);
    if (!local)
        return writeRemote();
    if (local->updatedAt == remote.updatedAt && local->deviceId == remote.deviceId)
        return false;
    const bool remoteNewer = remoteWins(remote, *local);
    if (!rule) {
        if (!remoteNewer)
            return keepLocal(*local);
        return writeRemote();
    }
    // A version that cannot be read item by item (cut short, nested too
    // deep, of another shape) never replaces one that can.
    const bool localReadable = local->deleted || SyncMerge::readable(*rule, local->payload);
    if (!remote.deleted && !SyncMerge::readable(*rule, remote.payload)) {
        if (!localReadable)
            return remoteNewer ? writeRemote() : false;
        refuse(QStringLiteral("نسخة لا يمكن قراءتها؛ بقيت النسخة المحلية."));
        return keepLocal(*local);
    }
    if (!localReadable)
        return writeRemote();
    if (local->deleted || remote.deleted) {
        // A deletion against a version: the later whole record decides.
        if (!remoteNewer)
            return keepLocal(*local);
        if (conflicts) {
            if (auto conflict = SyncMerge::recordConflict(*rule, *local, remote))
                conflicts->append(*conflict);
        }
        return writeRemote();
    }
    // (Compared only where a merge follows: neither side is a deletion here.)
    if (canonicalJson(SyncMerge::withoutClock(local->payload)) ==
        canonicalJson(SyncMerge::withoutClock(remote.payload)))
        return remoteNewer ? writeRemote() : keepLocal(*local);
    const auto merged = SyncMerge::merge(*rule, *local, remote);
    if (!merged)
        return remoteNewer ? writeRemote() : keepLocal(*local);
    if (conflicts)
        conflicts->append(merged->conflicts);
    if (!clamped && canonicalJson(merged->payload(remote.updatedAt, remote.deviceId)) == canonicalJson(remote.payload))
        return writeRemote();
    if (!remoteNewer &&
        canonicalJson(merged->payload(local->updatedAt, local->deviceId)) == canonicalJson(local->payload))
        return keepLocal(*local);
    // A version neither device has yet: this device's, to be pushed.
    const Timestamp time = nextClientTimestamp(std::max(current, remote.updatedAt.toUtc().addMilliseconds(1)));
    writeRow(m_namespace, remote.entityType, remote.entityId, canonicalJson(merged->payload(time, self)),
             timestampText(time), false, true, self);
    return true;
}

bool LocalAppDatabase::addConflictEvent(const SyncConflict &conflict,
                                        const std::function<QString(const QString &)> &deviceName)
{
    // The item and the two versions, by their raw stamps (names may change).
    const QStringList parts{conflict.entityType,
                            conflict.entityId,
                            conflict.item,
                            conflict.fields.join(QLatin1Char(',')),
                            timestampText(conflict.keptAt),
                            conflict.keptBy,
                            timestampText(conflict.replacedAt),
                            conflict.replacedBy,
                            conflict.replacedValue};
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(parts.join(QChar(0x1f)).toUtf8(), QCryptographicHash::Sha256).toHex());
    QSqlQuery &query = statement("SELECT 1 FROM audit_events WHERE namespace = ? AND action = ? AND entity_type = ? "
                                 "AND entity_id = ? AND details LIKE ? LIMIT 1");
    query.addBindValue(m_namespace);
    query.addBindValue(SyncMerge::conflictAction);
    query.addBindValue(conflict.entityType);
    query.addBindValue(conflict.entityId);
    query.addBindValue(QStringLiteral("%\"conflictKey\":\"") + key + QStringLiteral("\"%"));
    exec(query, "addConflictEvent");
    const bool known = fetch(query);
    query.finish();
    if (known)
        return false;
    QJsonObject details = conflict.details(deviceName);
    details.insert(QStringLiteral("conflictKey"), key);
    addAuditEvent(SyncMerge::conflictAction, conflict.entityId, conflict.entityType, details);
    return true;
}

void LocalAppDatabase::markDirty(const QString &entityType, const QString &entityId)
{
    QSqlQuery &query = statement("UPDATE sync_entities SET dirty = 1 WHERE namespace = ? AND entity_type = ? "
                                 "AND entity_id = ? AND dirty = 0");
    query.addBindValue(m_namespace);
    query.addBindValue(entityType);
    query.addBindValue(entityId);
    exec(query, "markDirty");
    noteKnownChanges(query); // the dirty flag is not part of a live row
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
