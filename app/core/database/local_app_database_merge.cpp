// The merge of remote versions into the local rows: item by item for the
// records the sync key registry names, the whole record for the others.
#include "core/database/local_app_database.h"

#include "core/json_text.h"
#include "core/data/sync_key_registry.h"
#include "core/routeros_time.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

#include <functional>
#include <optional>
#include <utility>

namespace corvane {

namespace {

QString timestampText(Timestamp time)
{
    return time.toUtc().toIso8601();
}

// Works through `count` items beside the file's other writers: plans a batch
// (a few milliseconds of work, or one large item) without holding the file,
// then commits it in one short transaction. `commit` gives false for an item
// whose row another writer wrote meanwhile: it is planned again from what the
// row holds now. An item `plan` gives none for has nothing to write.
template<typename Plan>
void inBatches(LocalAppDatabase &database, qsizetype count, const std::function<std::optional<Plan>(qsizetype)> &plan,
               const std::function<bool(const Plan &)> &commit)
{
    qsizetype next = 0;
    QList<qsizetype> again;
    while (next < count || !again.isEmpty()) {
        QList<std::pair<qsizetype, Plan>> batch;
        QElapsedTimer planning;
        planning.start();
        while ((!again.isEmpty() || next < count) &&
               (batch.isEmpty() || planning.elapsed() < LocalAppDatabase::batchMs)) {
            const qsizetype index = again.isEmpty() ? next++ : again.takeFirst();
            if (auto planned = plan(index))
                batch.append({index, std::move(*planned)});
        }
        if (batch.isEmpty())
            continue;
        database.transaction([&] {
            for (const auto &[index, planned] : std::as_const(batch))
                if (!commit(planned))
                    again.append(index);
        });
    }
}

} // namespace

QString LocalAppDatabase::stampedText(const SyncMergeRule &rule, const QJsonObject &payload, Timestamp time,
                                      bool deleted, const std::optional<SyncEntity> &previous,
                                      qsizetype *droppedTombstones)
{
    if (droppedTombstones)
        *droppedTombstones = 0;
    // A deletion changes no item: the tombstone keeps the last payload and its clock.
    // A row stamped here while this clock ran ahead (before it was set
    // right) hands no time from the future on to the items this write keeps.
    std::optional<SyncEntity> base = previous;
    const Timestamp current = now();
    if (base && current.addMilliseconds(allowedSkewMs) < base->updatedAt.toUtc())
        base->payload =
            SyncMerge::withTimesNotAfter(base->payload, current.addMilliseconds(allowedSkewMs), current, nullptr);
    QJsonObject stored = payload;
    if (deleted && base && base->payload.contains(SyncMerge::clockKey))
        stored.insert(SyncMerge::clockKey, base->payload.value(SyncMerge::clockKey));
    else if (!deleted)
        stored = SyncMerge::stamp(rule, payload, base, time, deviceId(), droppedTombstones);
    return canonicalJson(stored);
}

void LocalAppDatabase::writeStamped(const SyncMergeRule &rule, const QString &entityType, const QString &entityId,
                                    const QJsonObject &payload, Timestamp time, bool deleted,
                                    const std::optional<SyncEntity> &previous)
{
    qsizetype dropped = 0;
    writeRow(m_namespace, entityType, entityId, stampedText(rule, payload, time, deleted, previous, &dropped),
             timestampText(time), deleted, true, deviceId());
    addTombstonesDroppedEvent(entityType, entityId, dropped);
}

void LocalAppDatabase::addTombstonesDroppedEvent(const QString &entityType, const QString &entityId, qsizetype count)
{
    if (count <= 0)
        return;
    QString record = SyncKeyRegistry::kindLabel(entityType, entityId).value_or(QString());
    if (record.isEmpty())
        record = entityType + QLatin1Char('/') + entityId;
    const QJsonObject details{
        {QStringLiteral("record"), record},
        {QStringLiteral("dropped"), qint64(count)},
        {QStringLiteral("message"), QStringLiteral("حُذفت آثار %1 عنصرًا محذوفًا قديمًا من «%2» (يُحتفظ بأحدث %3 فقط)؛ "
                                                   "قد يعيدها جهاز لم يزامن منذ حذفها.")
                                        .arg(count)
                                        .arg(record)
                                        .arg(SyncMerge::keptTombstones)}};
    addAuditEvent(tombstonesDroppedAction, entityId, entityType, details);
}

int LocalAppDatabase::captureEntitiesBeside(const QList<Capture> &captures)
{
    deviceId(); // (its first reading may write it)
    struct Planned
    {
        const Capture *capture = nullptr;
        // A record with a merge rule, stamped ahead: the row it was stamped
        // from and the time and text it was stamped with.
        std::optional<SyncMergeRule> rule{};
        std::optional<SyncEntity> stored{};
        Timestamp time{};
        QString text{};
        qsizetype droppedTombstones = 0;
    };
    int written = 0;
    inBatches<Planned>(
        *this, captures.size(),
        [&](qsizetype index) -> std::optional<Planned> {
            Planned planned;
            planned.capture = &captures.at(index);
            const Capture &capture = *planned.capture;
            planned.rule = SyncKeyRegistry::mergeRuleFor(capture.entityType, capture.entityId);
            if (!planned.rule)
                return planned;
            const QJsonObject plain = SyncMerge::withoutClock(capture.payload);
            planned.stored = getEntity(capture.entityType, capture.entityId);
            if (planned.stored && planned.stored->deleted == capture.deleted &&
                sameCanonicalJson(planned.stored->payload, plain, SyncMerge::clockKey))
                return std::nullopt;
            planned.time = clientTimestampAfter(changeTime(capture.changedAt));
            planned.text = stampedText(*planned.rule, plain, planned.time, capture.deleted, planned.stored,
                                       &planned.droppedTombstones);
            return planned;
        },
        [&](const Planned &planned) {
            const Capture &capture = *planned.capture;
            if (!planned.rule) {
                written += captureEntityNow(capture.entityType, capture.entityId, capture.payload, capture.changedAt,
                                            capture.deleted)
                               ? 1
                               : 0;
                return true;
            }
            // Written meanwhile by another writer: stamped again from that row.
            if (!stillReads(capture.entityType, capture.entityId, planned.stored))
                return false;
            // At the time it was stamped with (see `commitRemoteMerge`).
            nextClientTimestamp(planned.time);
            writeRow(m_namespace, capture.entityType, capture.entityId, planned.text, timestampText(planned.time),
                     capture.deleted, true, deviceId());
            addTombstonesDroppedEvent(capture.entityType, capture.entityId, planned.droppedTombstones);
            ++written;
            return true;
        });
    return written;
}

int LocalAppDatabase::captureRemovalsBeside(const QString &entityType, const QSet<QString> &kept,
                                            std::optional<Timestamp> changedAt)
{
    QList<Capture> removals;
    for (const LivePayload &row : livePayloadsByType(entityType)) {
        if (kept.contains(row.entityId))
            continue;
        removals.append({entityType, row.entityId, QJsonDocument::fromJson(row.payload).object(), changedAt, true});
    }
    return removals.isEmpty() ? 0 : captureEntitiesBeside(removals);
}

LocalAppDatabase::RemoteMerge LocalAppDatabase::planRemoteMerge(const SyncEntity &incoming,
                                                                const std::optional<SyncEntity> &local)
{
    const QString self = deviceId();
    RemoteMerge plan;
    plan.local = local;
    plan.remote = incoming;
    SyncEntity &remote = plan.remote;
    const auto refuse = [&](const QString &reason) {
        // The version as it came (its times may be brought back below).
        if (plan.refusals.isEmpty())
            plan.versionKey =
                QStringList{incoming.entityType, incoming.entityId, timestampText(incoming.updatedAt),
                            incoming.deviceId,
                            QString::fromLatin1(
                                QCryptographicHash::hash(QJsonDocument(incoming.payload).toJson(QJsonDocument::Compact),
                                                         QCryptographicHash::Sha256)
                                    .toHex())}
                    .join(QChar(0x1f));
        plan.refusals.append(reason);
    };
    const Timestamp current = now();
    const Timestamp limit = current.addMilliseconds(allowedSkewMs);
    // The row is that version already; one this device stamped while its
    // clock ran ahead (before it was set right) is stamped again with its
    // times brought back, so that the cloud holds a version every device takes.
    const bool same = local && local->updatedAt == remote.updatedAt && local->deviceId == remote.deviceId;
    const bool ownFromFuture = same && local->deviceId == self && limit < local->updatedAt.toUtc();
    if (same && !ownFromFuture)
        return plan;
    const auto rule = SyncKeyRegistry::mergeRuleFor(remote.entityType, remote.entityId);
    // Beyond what any record here holds: never taken, and the row here
    // stands as it is (pushed back, it would come again from the device that
    // holds the version, and again).
    if (const auto reason = SyncMerge::beyondBounds(rule, remote.entityId, remote.deviceId, remote.payload)) {
        refuse(*reason);
        plan.beyondBounds = true;
        return plan;
    }
    // A time from the future would outweigh every later edit here and move
    // this device's clock with it: it is brought back to now, and what holds
    // it becomes this device's version, pushed so the cloud holds it too.
    plan.current = current;
    bool clamped = false;
    remote.payload = SyncMerge::withTimesNotAfter(remote.payload, limit, current, &clamped);
    if (limit < remote.updatedAt.toUtc()) {
        refuse(QStringLiteral("وقت من المستقبل (%1) أُعيد إلى الآن.").arg(timestampText(remote.updatedAt)));
        remote.updatedAt = current;
        clamped = true;
    } else if (clamped) {
        refuse(QStringLiteral("أوقات من المستقبل في سجل التعديلات أُعيدت إلى الآن."));
    }
    // (Its device stays: the items its clock does not name changed with the
    // record, on that device, and are merged as that device's changes.)
    plan.clamped = clamped;
    if (ownFromFuture) {
        plan.outcome = RemoteMerge::Outcome::takeRemote;
        plan.text = canonicalJson(remote.payload);
        return plan;
    }
    // What the row holds already, only with times from the future: nothing
    // to write nor push (stamped again here, it would go back to the device
    // whose clock runs ahead, which holds it as newer, and come back again).
    if (clamped && local && local->deleted == remote.deleted &&
        sameCanonicalJson(local->payload, remote.payload, SyncMerge::clockKey))
        return plan;

    const auto writeRemote = [&] {
        plan.outcome = RemoteMerge::Outcome::takeRemote;
        // Brought back, it is written as this device's version: its items
        // keep the device that changed them (and the time, brought back),
        // or another device's customer would pass here for one this device
        // made, and a change of it made apart for a later one of its own.
        if (clamped && rule)
            remote.payload = SyncMerge::withItemStamps(*rule, remote.payload, remote.updatedAt, remote.deviceId);
        plan.text = canonicalJson(remote.payload);
        return std::move(plan);
    };
    // The stored row stands: the cloud keeps whatever was pushed last, so a
    // row that wins over another version goes to it again.
    const auto keepLocal = [&] {
        plan.outcome = RemoteMerge::Outcome::keepLocal;
        return std::move(plan);
    };
    if (!local)
        return writeRemote();
    const bool remoteNewer = remoteWins(remote, *local);
    // The same content where the row holds times from the future (stamped
    // by a clock that ran ahead): the other version, or the row would win
    // for as long and be pushed over every copy of it, and come back.
    const auto fromFuture = [&](const SyncEntity &row) {
        bool ahead = limit < row.updatedAt.toUtc();
        if (!ahead)
            SyncMerge::withTimesNotAfter(row.payload, limit, current, &ahead);
        return ahead;
    };
    if (!remoteNewer && local->deleted == remote.deleted &&
        sameCanonicalJson(local->payload, remote.payload, SyncMerge::clockKey) && fromFuture(*local))
        return writeRemote();
    if (!rule) {
        if (!remoteNewer)
            return keepLocal();
        return writeRemote();
    }
    // A version that cannot be read item by item (cut short, nested too
    // deep, of another shape) never replaces one that can.
    const bool localReadable = local->deleted || SyncMerge::readable(*rule, local->payload);
    if (!remote.deleted && !SyncMerge::readable(*rule, remote.payload)) {
        if (!localReadable)
            return remoteNewer ? writeRemote() : std::move(plan);
        refuse(QStringLiteral("نسخة لا يمكن قراءتها؛ بقيت النسخة المحلية."));
        return keepLocal();
    }
    if (!localReadable)
        return writeRemote();
    if (local->deleted || remote.deleted) {
        // A deletion against a version: the later whole record decides.
        if (!remoteNewer)
            return keepLocal();
        if (auto conflict = SyncMerge::recordConflict(*rule, *local, remote))
            plan.conflicts.append(*conflict);
        return writeRemote();
    }
    // (Compared only where a merge follows: neither side is a deletion here.)
    if (sameCanonicalJson(local->payload, remote.payload, SyncMerge::clockKey))
        return remoteNewer ? writeRemote() : keepLocal();
    auto merged = SyncMerge::merge(*rule, *local, remote);
    if (!merged)
        return remoteNewer ? writeRemote() : keepLocal();
    plan.conflicts.append(merged->conflicts);
    if (!clamped && sameCanonicalJson(merged->payload(remote.updatedAt, remote.deviceId), remote.payload))
        return writeRemote();
    if (!remoteNewer && sameCanonicalJson(merged->payload(local->updatedAt, local->deviceId), local->payload))
        return keepLocal();
    // A version neither device has yet: this device's, to be pushed.
    plan.outcome = RemoteMerge::Outcome::writeMerged;
    plan.time = clientTimestampAfter(std::max(current, remote.updatedAt.toUtc().addMilliseconds(1)));
    // (Times from the future the row held stay here: pushed, they would be
    // brought back on every other device.)
    QJsonObject payload = merged->payload(plan.time, self, &plan.droppedTombstones);
    // The merge's items are let go before the text is written: a long list
    // (a large workspace's customers) is not held a third time meanwhile.
    merged.reset();
    plan.text = canonicalJson(SyncMerge::withTimesNotAfter(payload, limit, current, nullptr));
    return plan;
}

bool LocalAppDatabase::commitRemoteMerge(const RemoteMerge &plan, QList<SyncConflict> *conflicts)
{
    const SyncEntity &remote = plan.remote;
    for (const QString &reason : plan.refusals)
        addRefusalEvent(remote, plan.versionKey, reason);
    if (plan.beyondBounds)
        rememberRefused(remote);
    if (conflicts)
        conflicts->append(plan.conflicts);
    const QString self = deviceId();
    switch (plan.outcome) {
    case RemoteMerge::Outcome::nothing: return false;
    case RemoteMerge::Outcome::keepLocal:
        if (!plan.local->dirty)
            markDirty(plan.local->entityType, plan.local->entityId);
        return false;
    case RemoteMerge::Outcome::takeRemote:
        if (plan.clamped) {
            const Timestamp time = nextClientTimestamp(plan.current);
            writeRow(m_namespace, remote.entityType, remote.entityId, plan.text, timestampText(time), remote.deleted,
                     true, self);
            return true;
        }
        nextClientTimestamp(remote.updatedAt);
        writeRow(m_namespace, remote.entityType, remote.entityId, plan.text, timestampText(remote.updatedAt),
                 remote.deleted, false, remote.deviceId);
        return true;
    case RemoteMerge::Outcome::writeMerged:
        // The time it was planned with: later than all the row held (it has
        // not moved since), though other rows may have taken later times
        // meanwhile; the clock goes on from it.
        nextClientTimestamp(plan.time);
        writeRow(m_namespace, remote.entityType, remote.entityId, plan.text, timestampText(plan.time), false, true,
                 self);
        addTombstonesDroppedEvent(remote.entityType, remote.entityId, plan.droppedTombstones);
        return true;
    }
    return false;
}

bool LocalAppDatabase::addRefusalEvent(const SyncEntity &remote, const QString &versionKey, const QString &reason)
{
    // Once for each version refused (the cloud sends it again every sync);
    // an id too long to keep is named by its beginning.
    const auto shortened = [](const QString &text) {
        return text.size() > SyncMerge::maxIdLength ? text.left(64) + QStringLiteral("…") : text;
    };
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash((versionKey + QChar(0x1f) + reason).toUtf8(), QCryptographicHash::Sha256).toHex());
    QSqlQuery &query = statement("SELECT 1 FROM audit_events WHERE namespace = ? AND action = ? AND entity_type = ? "
                                 "AND entity_id = ? AND details LIKE ? LIMIT 1");
    query.addBindValue(m_namespace);
    query.addBindValue(remoteRefusedAction);
    query.addBindValue(shortened(remote.entityType));
    query.addBindValue(shortened(remote.entityId));
    query.addBindValue(QStringLiteral("%\"refusalKey\":\"") + key + QStringLiteral("\"%"));
    exec(query, "addRefusalEvent");
    const bool known = fetch(query);
    query.finish();
    if (known)
        return false;
    const QJsonObject details{
        {QStringLiteral("record"), shortened(remote.entityType) + QLatin1Char('/') + shortened(remote.entityId)},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("refusalKey"), key}};
    addAuditEvent(remoteRefusedAction, shortened(remote.entityId), shortened(remote.entityType), details);
    return true;
}

QString LocalAppDatabase::refusedMark(const SyncEntity &remote)
{
    // (Its stamp names a version; the sizes tell apart another content a
    // broken device pushed under the same stamp. An id or device of any
    // length is hashed, never kept.)
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&](const QString &text) {
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(text.constData()), text.size() * 2));
        hash.addData(QByteArrayView("\x1f", 1));
    };
    add(remote.entityType);
    add(remote.entityId);
    add(timestampText(remote.updatedAt));
    add(remote.deviceId);
    add(remote.deleted ? QStringLiteral("1") : QStringLiteral("0"));
    for (auto it = remote.payload.begin(); it != remote.payload.end(); ++it) {
        const QJsonValue value = it.value();
        const qsizetype size = value.isString()   ? value.toString().size()
                               : value.isArray()  ? value.toArray().size()
                               : value.isObject() ? value.toObject().size()
                                                  : -1;
        add(it.key() + QLatin1Char(':') + QString::number(size));
    }
    return QString::fromLatin1(hash.result().toHex().left(32));
}

QStringList LocalAppDatabase::refusedMarks()
{
    QStringList marks;
    const QJsonArray stored =
        QJsonDocument::fromJson(getWorkspaceMeta(QStringLiteral("refused_versions")).value_or(QString()).toUtf8())
            .array();
    for (const QJsonValue &mark : stored)
        if (mark.isString())
            marks.append(mark.toString());
    return marks;
}

void LocalAppDatabase::rememberRefused(const SyncEntity &remote)
{
    QStringList marks = refusedMarks();
    const QString mark = refusedMark(remote);
    if (marks.contains(mark))
        return;
    marks.append(mark);
    if (marks.size() > keptRefusedVersions)
        marks = marks.mid(marks.size() - keptRefusedVersions);
    setWorkspaceMeta(
        QStringLiteral("refused_versions"),
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(marks)).toJson(QJsonDocument::Compact)));
}

QList<SyncEntity> LocalAppDatabase::withoutRefusedVersions(QList<SyncEntity> remotes)
{
    const QStringList known = refusedMarks();
    if (known.isEmpty())
        return remotes;
    const QSet<QString> marks(known.cbegin(), known.cend());
    remotes.removeIf([&](const SyncEntity &remote) { return marks.contains(refusedMark(remote)); });
    return remotes;
}

bool LocalAppDatabase::mergeRemoteNow(const SyncEntity &incoming, QList<SyncConflict> *conflicts)
{
    if (withoutRefusedVersions({incoming}).isEmpty())
        return false;
    const auto local = getEntity(incoming.entityType, incoming.entityId);
    return commitRemoteMerge(planRemoteMerge(incoming, local), conflicts);
}

std::optional<LocalAppDatabase::StoredStamp> LocalAppDatabase::storedStamp(const QString &entityType,
                                                                           const QString &entityId)
{
    QSqlQuery &query = statement("SELECT updated_at, device_id, deleted FROM sync_entities WHERE namespace = ? "
                                 "AND entity_type = ? AND entity_id = ?");
    query.addBindValue(m_namespace);
    query.addBindValue(entityType);
    query.addBindValue(entityId);
    exec(query, "storedStamp");
    std::optional<StoredStamp> stamp;
    if (fetch(query))
        stamp = StoredStamp{query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong() == 1};
    query.finish();
    return stamp;
}

bool LocalAppDatabase::stillReads(const QString &entityType, const QString &entityId,
                                  const std::optional<SyncEntity> &row)
{
    // Looked up by the key itself: a key that had no row has none only
    // while nothing was written under it since.
    const auto stamp = storedStamp(entityType, entityId);
    if (!row || !stamp)
        return !row && !stamp;
    const auto stored = parseIsoTime(stamp->updatedAt, UnzonedTime::local);
    return stored && stored->toUtc() == row->updatedAt.toUtc() && stamp->deviceId == row->deviceId &&
           stamp->deleted == row->deleted;
}

QSet<LocalAppDatabase::EntityKey> LocalAppDatabase::mergeRemoteBeside(const QList<SyncEntity> &remotes,
                                                                      QList<SyncConflict> *conflicts,
                                                                      QHash<EntityKey, SyncEntity> *before)
{
    deviceId(); // (its first reading may write it)
    const QList<SyncEntity> taken = withoutRefusedVersions(remotes);
    QSet<EntityKey> written;
    inBatches<RemoteMerge>(
        *this, taken.size(),
        [&](qsizetype index) -> std::optional<RemoteMerge> {
            const SyncEntity &remote = taken.at(index);
            return planRemoteMerge(remote, getEntity(remote.entityType, remote.entityId));
        },
        [&](const RemoteMerge &plan) {
            // A row written meanwhile (an edit here, or a first write under
            // a key that had none) is merged again from what it holds now.
            if (!stillReads(plan.remote.entityType, plan.remote.entityId, plan.local))
                return false;
            const EntityKey key{plan.remote.entityType, plan.remote.entityId};
            if (commitRemoteMerge(plan, conflicts)) {
                written.insert(key);
                if (before && plan.local && !before->contains(key))
                    before->insert(key, *plan.local);
            }
            return true;
        });
    return written;
}

void LocalAppDatabase::captureOverBase(const QString &entityType, const QString &entityId, const QJsonObject &payload,
                                       const std::optional<SyncEntity> &base, std::optional<Timestamp> changedAt,
                                       QList<SyncConflict> *conflicts, std::optional<SyncEntity> *made)
{
    const auto rule = SyncKeyRegistry::mergeRuleFor(entityType, entityId);
    if (!rule) {
        captureEntityNow(entityType, entityId, payload, changedAt);
        return;
    }
    const QString self = deviceId();
    const QJsonObject plain = SyncMerge::withoutClock(payload);
    const Timestamp wanted = changeTime(changedAt);
    for (;;) {
        const auto current = getEntity(entityType, entityId);
        // (Without a base the record did not exist here before: the edit is
        // a record of its own, made apart from what the merge brought.)
        if (!current || current->deleted || (base && base->deleted) ||
            (base && current->updatedAt == base->updatedAt && current->deviceId == base->deviceId)) {
            captureEntityNow(entityType, entityId, payload, changedAt);
            if (made)
                *made = getEntity(entityType, entityId);
            return;
        }
        // The edit as the version it is, then merged item by item with the row.
        // Times from the future the base holds (stamped by a clock that ran
        // ahead) are brought back to now, as those of a version from
        // elsewhere are: carried on, they would outweigh every later edit.
        // (A save made from an earlier one that was merged already: over
        // what the earlier one made. Over `base` again, an entry the earlier
        // save added would be one this save made anew, later than the
        // merged one and of this device: its members that the merge brought
        // from elsewhere would replace this save's without a record.)
        std::optional<SyncEntity> from = made && *made ? **made : base;
        if (from) {
            const Timestamp present = now();
            const Timestamp limit = present.addMilliseconds(allowedSkewMs);
            from->payload = SyncMerge::withTimesNotAfter(from->payload, limit, present, nullptr);
            if (limit < from->updatedAt.toUtc())
                from->updatedAt = present;
        }
        const Timestamp planned = clientTimestampAfter(wanted);
        QList<SyncConflict> found;
        const SyncEntity edit{entityType, entityId, SyncMerge::stamp(*rule, plain, from, planned, self), planned, false,
                              true,       self};
        const auto merged = SyncMerge::merge(*rule, *current, edit);
        if (merged)
            found = merged->conflicts;
        const QJsonObject result = merged ? merged->payload(planned, self) : edit.payload;
        // What the row holds already (the edit, once its times were brought
        // back, changes nothing): nothing is stamped again nor pushed.
        const bool unchanged = sameCanonicalJson(result, current->payload, SyncMerge::clockKey);
        const QString text = canonicalJson(result);
        bool moved = false;
        transaction([&] {
            if (!stillReads(entityType, entityId, current)) {
                moved = true;
                return;
            }
            if (unchanged)
                return;
            nextClientTimestamp(planned);
            writeRow(m_namespace, entityType, entityId, text, timestampText(planned), false, true, self);
        });
        if (moved)
            continue;
        if (made)
            *made = edit;
        if (conflicts)
            conflicts->append(found);
        return;
    }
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
