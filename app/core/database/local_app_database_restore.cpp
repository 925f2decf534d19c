// Restores and namespace copies: an export read back in (merged or in place
// of what is there), a namespace copied from the live file and written back
// in short pieces beside the program's own writes, undone when it cannot
// finish, and the rows of an older build adopted into this device's namespace.
#include "core/database/local_app_database.h"

#include "core/database/local_app_database_rows.h"
#include "core/data/sync_key_registry.h"
#include "core/json_text.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

#include <chrono>
#include <thread>

namespace corvane {

using namespace database_rows;

namespace {

// Key of the app_meta entry that marks a restore as done. writeRestorePieces writes it in the
// transaction of the last rows, undoUnfinishedRestores decides by its presence between forgetting
// and undoing, and forgetRestore deletes it last.
QString restoreDoneKey(const QString &restoreId)
{
    return QStringLiteral("restore_done::") + restoreId;
}

// A restore's piece runs this long at most before the writers that wait go in.
constexpr qint64 restorePieceMs = 8;

} // namespace

// --- an export read back ---

QJsonObject LocalAppDatabase::parseExport(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw ArgumentError(QStringLiteral("ملف database.json ليس JSON صالحًا: ") + error.errorString());
    // Valid JSON need not be an object: the text [1, 2] parses without an error and is refused
    // here.
    if (!document.isObject())
        throw ArgumentError(QStringLiteral("ملف database.json لا يحوي كائن JSON."));
    return document.object();
}

// Returns how many records changed in content, not how many rows were written: a replacing import
// also rewrites rows that end up the same. With replace, the namespace becomes what the export
// holds; without it, the export is merged into what is there. Both output pointers may be null,
// and changedRecords gets one entry for each counted change.
int LocalAppDatabase::importJsonNow(const QJsonObject &exported, bool replace, int *changedPreferenceRows,
                                    QList<std::pair<QString, QString>> *changedRecords)
{
    // Check the whole export before anything is touched.
    const QJsonValue list = exported.value(QLatin1String("entities"));
    if (!list.isArray())
        throw ArgumentError(QStringLiteral("ملف database.json لا يحوي قائمة الكيانات (entities)."));
    const Timestamp start = now();
    QList<SyncEntity> imported;
    // Elements that are not objects, or that lack a type or an id, are passed over without failing
    // the import, and they do not appear in the returned count.
    for (const QJsonValue &element : list.toArray()) {
        if (!element.isObject())
            continue;
        SyncEntity entity = SyncEntity::fromBackupJson(element.toObject());
        if (entity.entityType.isEmpty() || entity.entityId.isEmpty())
            continue;
        imported.append(std::move(entity));
    }

    int changed = 0;
    const auto countChange = [&](const SyncEntity &entity) {
        ++changed;
        if (changedRecords)
            changedRecords->append({entity.entityType, entity.entityId});
    };
    transaction([&] {
        if (changedRecords)
            changedRecords->clear();
        const QList<SyncEntity> before = allEntities(true);
        // The values point into `before`, which therefore has to stay unmodified until the
        // transaction's work ends.
        QHash<QString, const SyncEntity *> previous;
        for (const SyncEntity &entity : before)
            previous.insert(importKey(entity.entityType, entity.entityId), &entity);
        // Whether writing `payload` / `deleted` changes what the row held.
        const auto changes = [&](const QString &key, const QJsonObject &payload, bool deleted) {
            // A deletion of a row that was not there changes nothing, and neither does a deletion
            // of a row already deleted, even if the payloads differ. A live record without an
            // earlier row is a change.
            const SyncEntity *old = previous.value(key);
            if (!old)
                return !deleted;
            return old->deleted != deleted || (!deleted && old->payload != payload);
        };
        QSet<QString> importKeys;
        for (const SyncEntity &entity : std::as_const(imported))
            importKeys.insert(importKey(entity.entityType, entity.entityId));
        QHash<QString, Timestamp> localTimes;
        if (replace) {
            // After this the old rows exist only in `before` and the tables built from it, so
            // everything below that compares with the earlier state has to use those and not the
            // database.
            QSqlQuery &clear = statement("DELETE FROM sync_entities WHERE namespace = ?");
            clear.addBindValue(m_namespace);
            exec(clear, "importJson");
        } else {
            for (const SyncEntity &entity : before)
                localTimes.insert(importKey(entity.entityType, entity.entityId), entity.updatedAt);
        }
        QHash<QString, SyncEntity> beforeRows;
        for (const SyncEntity &entity : before)
            beforeRows.insert(importKey(entity.entityType, entity.entityId), entity);
        const QString self = deviceId();
        // One time for every row: rows stamped one after another would run
        // ahead of the clock (seconds for thousands of rows), and a write made
        // meanwhile here, or another computer's edit made just after, would
        // lose to the backup's older copy.
        const Timestamp stamp = nextClientTimestamp(start);
        const auto stamped = [&] { return stamp; };
        for (const SyncEntity &entity : std::as_const(imported)) {
            const QString key = importKey(entity.entityType, entity.entityId);
            // Only some records have a rule for merging item by item. The others, and records with
            // a rule but no earlier row, are handled as whole records further down.
            const auto rule = SyncKeyRegistry::mergeRuleFor(entity.entityType, entity.entityId);
            const auto prior = beforeRows.constFind(key);
            if (rule && prior != beforeRows.constEnd()) {
                if (replace) {
                    // The record becomes the backup's, item by item: what it
                    // lacks is removed on every device.
                    if (prior->deleted != entity.deleted || canonicalJson(SyncMerge::withoutClock(prior->payload)) !=
                                                                canonicalJson(SyncMerge::withoutClock(entity.payload)))
                        countChange(entity);
                    // Written even when nothing visible changed, because the delete above already
                    // took the row. The earlier row is passed along from memory for the same
                    // reason.
                    writeStamped(*rule, entity.entityType, entity.entityId, SyncMerge::withoutClock(entity.payload),
                                 stamp, entity.deleted, *prior);
                    continue;
                }
                // If either side is deleted there are no two sets of items to join, so the record
                // falls through to the comparison of whole records by time.
                if (!prior->deleted && !entity.deleted) {
                    // Merged: what either holds stays, the later change of an item wins.
                    // A backup made before records kept a clock cannot tell what
                    // it lacks from what was removed: it removes nothing.
                    SyncEntity incoming = entity;
                    if (!incoming.payload.value(SyncMerge::clockKey).isObject())
                        incoming.payload.insert(SyncMerge::clockKey, QJsonObject());
                    if (const auto merged = SyncMerge::merge(*rule, *prior, incoming)) {
                        // The merged payload is rendered with the earlier row's own time and
                        // device, so that a merge which brought nothing new gives the same text
                        // and the row is left alone. Rendering it with the new stamp could make it
                        // differ without any change in content.
                        if (canonicalJson(merged->payload(prior->updatedAt, prior->deviceId)) ==
                            canonicalJson(prior->payload))
                            continue;
                        // The merged record is live, carries the new stamp and this device's id,
                        // and is marked dirty so that it waits to be pushed.
                        writeRow(m_namespace, entity.entityType, entity.entityId,
                                 canonicalJson(merged->payload(stamp, self)), timestampText(stamp), false, true, self);
                        countChange(entity);
                        continue;
                    }
                }
            }
            if (!replace) {
                // The backup has to be strictly later to win. With a local row of 10:00:05, a
                // backup row of 10:00:05 is skipped and one of 10:00:06 goes on to be written.
                const auto local = localTimes.constFind(key);
                if (local != localTimes.constEnd() && !(*local < entity.updatedAt))
                    continue;
            }
            // Worked out before the write, and counted only if captureStamped also reports true.
            const bool change = changes(key, entity.payload, entity.deleted);
            if (captureStamped(entity.entityType, entity.entityId, entity.payload, entity.deleted, stamped) && change)
                countChange(entity);
        }
        if (replace) {
            // Rows the backup lacks are written back as deleted instead of staying absent, so that
            // the removal is itself a record. If A and B were live, C was deleted and the backup
            // holds only A, then B and C are both written as deleted, but only B counts as a
            // change.
            for (const SyncEntity &entity : before) {
                if (importKeys.contains(importKey(entity.entityType, entity.entityId)))
                    continue;
                captureStamped(entity.entityType, entity.entityId, entity.payload, true, stamped);
                if (!entity.deleted)
                    countChange(entity);
            }
        }
        // Has to run inside the transaction, after the last write, since it reads the table again
        // and compares it with `before`.
        if (changedPreferenceRows)
            *changedPreferenceRows = changedRowsOf(QStringLiteral("preference"), before);
    });
    return changed;
}

// Counts the rows of one type that now read differently than in `before`. It walks the rows stored
// now, so a row missing from the table altogether is not counted; a replacing import leaves
// deleted rows in place, which keeps those in view.
int LocalAppDatabase::changedRowsOf(const QString &entityType, const QList<SyncEntity> &before)
{
    // What a reader sees of a row: its payload without the clock, or nothing once deleted.
    const auto seen = [](const SyncEntity &entity) {
        return entity.deleted ? QString() : canonicalJson(SyncMerge::withoutClock(entity.payload));
    };
    QHash<QString, QString> earlier;
    for (const SyncEntity &entity : before)
        if (entity.entityType == entityType)
            earlier.insert(entity.entityId, seen(entity));
    int changed = 0;
    // A key without an earlier row yields a null string, the same as a deleted row does. A row
    // that is new and already deleted therefore adds 0, while a new live row adds 1.
    for (const SyncEntity &entity : entitiesByType(entityType, true))
        changed += earlier.value(entity.entityId) != seen(entity);
    return changed;
}

// The export is taken by value so that the coroutine's frame owns it. The body awaits nothing, so
// the import runs through in one go.
QCoro::Task<int> LocalAppDatabase::importJson(QJsonObject exported, bool replace)
{
    co_return importJsonNow(exported, replace);
}

// --- a restore beside the program's own writes ---

namespace {

// While it lives, `database` writes a restore's pieces: the file's other
// writers wait for the piece that runs, and go first between pieces.
class PieceWriter
{
public:
    // Registers the restore as running, which makes undoUnfinishedRestores pass it over, and
    // raises the flag and the counter for the writer's lifetime. The flag is a plain bool: two
    // writers on the same one must not overlap, or the first to end would clear it for both.
    PieceWriter(LocalAppDatabase::WriteGate &gate, bool &writesPieces, const QString &restoreId)
        : m_gate(gate)
        , m_writesPieces(writesPieces)
    {
        {
            const std::lock_guard lock(m_gate.runningMutex);
            m_gate.running.insert(restoreId);
        }
        m_writesPieces = true;
        ++m_gate.restores;
    }
    // The id stays in `running` on purpose: a restore whose rows are written still has its undo
    // entries. undoRestore and forgetRestore take the id out once those are gone.
    ~PieceWriter()
    {
        --m_gate.restores;
        m_writesPieces = false;
    }
    PieceWriter(const PieceWriter &) = delete;
    PieceWriter &operator=(const PieceWriter &) = delete;

    // Looks once a millisecond until no writer is waiting, then takes the write mutex. The caller
    // must keep the returned lock for the whole piece and drop it before asking for the next,
    // which gives the other writers their turn. A writer that arrives after the check simply
    // competes for the mutex.
    std::unique_lock<std::mutex> nextPiece()
    {
        while (m_gate.waiting.load() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::unique_lock(m_gate.mutex);
    }

private:
    LocalAppDatabase::WriteGate &m_gate;
    bool &m_writesPieces;
};

} // namespace

// Fills this database with one namespace of the live file, twice: sync_entities is the working
// copy that an import may change, and restore_before keeps the state at the time of copying.
// rowsChangedSinceCopy later finds the import's effect by comparing the two. Ends with this object
// switched to the copied namespace.
void LocalAppDatabase::copyNamespaceFrom(const QString &livePath, const QString &nameSpace)
{
    {
        QSqlQuery attach(m_db);
        attach.prepare(QStringLiteral("ATTACH DATABASE ? AS live"));
        attach.addBindValue(livePath);
        exec(attach, "copyNamespace");
    }
    // The result is not checked, so a failed detach cannot replace the exception being passed on.
    // It runs after COMMIT or ROLLBACK, because SQLite will not detach a database that an open
    // transaction is still using.
    const auto detach = [&] {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("DETACH DATABASE live"));
    };
    try {
        // A deferred transaction: it writes this file alone and only reads
        // the other (an immediate one would hold that one too).
        execScript(QStringLiteral("BEGIN"));
        try {
            // Built from the text that creates sync_entities, so both tables have the same columns
            // and one column list serves both copies.
            execScript(QString::fromLatin1(createSyncEntities)
                           .replace(QLatin1String("sync_entities"), QLatin1String("restore_before")));
            const QString columns =
                QStringLiteral("namespace, entity_type, entity_id, payload, updated_at, deleted, dirty, device_id");
            // Both copies read the live file within one transaction and so see the same state. A
            // write landing between two separate reads would later look like a change made by the
            // import.
            for (const QString &table : {QStringLiteral("sync_entities"), QStringLiteral("restore_before")}) {
                QSqlQuery copy(m_db);
                copy.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) SELECT %2 FROM live.sync_entities "
                                            "WHERE namespace = ?")
                                 .arg(table, columns));
                copy.addBindValue(nameSpace);
                exec(copy, "copyNamespace");
            }
            // With the device's id copied, deviceId() finds it here and does not make up a new
            // one, so rows changed in the copy carry the same device as in the live file.
            QSqlQuery meta(m_db);
            meta.prepare(QStringLiteral("INSERT OR REPLACE INTO app_meta (key, value) SELECT key, value FROM "
                                        "live.app_meta WHERE key = 'device_id' OR key = ?"));
            meta.addBindValue(QStringLiteral("workspace::") + nameSpace + QStringLiteral("::last_client_timestamp"));
            exec(meta, "copyNamespace");
            execScript(QStringLiteral("COMMIT"));
        } catch (...) {
            QSqlQuery rollback(m_db);
            rollback.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    } catch (...) {
        detach();
        throw;
    }
    detach();
    // The statements above changed app_meta without going through setMeta, so its cached values
    // are dropped by hand. An unsaved client time left behind would be written over the copied one
    // at the next getMeta of such a key.
    m_deviceId.reset();
    m_lastClientTimes.clear();
    m_unsavedClientTimes.clear();
    setNamespace(nameSpace);
}

// Lists the rows that are new or differ from restore_before in any compared column. IS NOT is used
// because it also compares NULL: NULL against a text counts as different and NULL against NULL as
// equal, where <> would give NULL and drop the row.
QList<LocalAppDatabase::StoredRow> LocalAppDatabase::rowsChangedSinceCopy()
{
    QSqlQuery &query =
        statement("SELECT s.entity_type, s.entity_id, s.payload, s.updated_at, s.deleted, s.dirty, s.device_id, "
                  "b.entity_id IS NOT NULL, b.updated_at, b.deleted, b.device_id "
                  "FROM sync_entities s LEFT JOIN restore_before b ON b.namespace = s.namespace "
                  "AND b.entity_type = s.entity_type AND b.entity_id = s.entity_id WHERE s.namespace = ? AND "
                  "(b.entity_id IS NULL OR b.payload IS NOT s.payload OR b.updated_at IS NOT s.updated_at "
                  "OR b.deleted IS NOT s.deleted OR b.dirty IS NOT s.dirty OR b.device_id IS NOT s.device_id)");
    query.addBindValue(m_namespace);
    exec(query, "rowsChangedSinceCopy");
    QList<StoredRow> rows;
    while (fetch(query)) {
        StoredRow row{query.value(0).toString(), query.value(1).toString(),        query.value(2).toString(),
                      query.value(3).toString(), query.value(4).toLongLong() == 1, query.value(5).toLongLong() == 1,
                      query.value(6).toString()};
        row.fromCopy = true;
        // Only the time, the deleted mark and the device of the copied row are kept, with an empty
        // payload, for stillReads to check against the live row. `copied` stays unset if the key
        // had no row when the copy was taken.
        if (query.value(7).toLongLong() == 1)
            row.copied = SyncEntity{row.entityType,
                                    row.entityId,
                                    {},
                                    parseStoredTime(query.value(8).toString()),
                                    query.value(9).toLongLong() == 1,
                                    false,
                                    query.value(10).toString()};
        rows.append(std::move(row));
    }
    query.finish();
    return rows;
}

// Decides what a restore writes for one row: the row as it is, a merged version, or nothing. It
// has to run inside the transaction that does the write, so that the live row it judges by is the
// one being replaced. Rows that did not come from a copy are returned without a check.
std::optional<LocalAppDatabase::StoredRow> LocalAppDatabase::restoredRow(const StoredRow &row)
{
    if (!row.fromCopy || stillReads(row.entityType, row.entityId, row.copied))
        return row;
    // Written since the copy was taken (a key that had no row then may have
    // one now): the restore's version meets what the row holds now as
    // another device's would, item by item where the record merges so,
    // else the later whole record; neither side is lost unseen.
    const SyncEntity restored{
        row.entityType, row.entityId, parseObject(row.payload), parseStoredTime(row.updatedAt), row.deleted,
        true,           row.deviceId};
    const RemoteMerge plan = planRemoteMerge(restored, getEntity(row.entityType, row.entityId));
    const QString self = deviceId();
    for (const SyncConflict &conflict : plan.conflicts)
        addConflictEvent(conflict, [&self](const QString &id) {
            return id == self ? QStringLiteral("هذا الجهاز") : QStringLiteral("جهاز آخر");
        });
    switch (plan.outcome) {
    case RemoteMerge::Outcome::nothing:
    case RemoteMerge::Outcome::keepLocal: return std::nullopt;
    // The row keeps its own time and device here; the time returned by the call is not used.
    case RemoteMerge::Outcome::takeRemote: nextClientTimestamp(restored.updatedAt); return row;
    case RemoteMerge::Outcome::writeMerged: {
        nextClientTimestamp(plan.time);
        // A merge is a new version made here, so it takes the plan's time and this device's id,
        // and is dirty so that it gets pushed.
        StoredRow merged = row;
        merged.payload = plan.text;
        merged.updatedAt = timestampText(plan.time);
        merged.deleted = false;
        merged.dirty = true;
        merged.deviceId = self;
        return merged;
    }
    }
    return std::nullopt;
}

// Writes the rows in short transactions and releases the write mutex between them. Each row's
// earlier content goes into restore_undo in the same transaction as the row, so a restore that
// stops midway can be taken back exactly as far as it came. `last` runs in the final transaction,
// before the done mark.
void LocalAppDatabase::writeRestorePieces(const QString &restoreId, const QList<StoredRow> &rows,
                                          const std::function<void()> &last)
{
    PieceWriter writer(*m_gate, m_writesPieces, restoreId);
    qsizetype next = 0;
    // The body runs once even for an empty list, so `last` is still called and the restore is
    // still marked as done.
    do {
        const auto piece = writer.nextPiece();
        QElapsedTimer clock;
        clock.start();
        transaction([&] {
            // The time is checked between rows, so a piece can overrun by the row begun last. With
            // rows of 3 ms each, rows start at 0, 3 and 6 ms and the piece ends at about 9 ms.
            for (; next < rows.size() && (clock.elapsed() < restorePieceMs || next == 0); ++next) {
                const auto written = restoredRow(rows.at(next));
                if (!written)
                    continue;
                const StoredRow &row = *written;
                QSqlQuery &before =
                    statement("SELECT payload, updated_at, deleted, dirty, device_id FROM "
                              "sync_entities WHERE namespace = ? AND entity_type = ? AND entity_id = ?");
                before.addBindValue(m_namespace);
                before.addBindValue(row.entityType);
                before.addBindValue(row.entityId);
                exec(before, "restore");
                const bool had = fetch(before);
                QSqlQuery &undo = statement(
                    "INSERT INTO restore_undo (restore_id, seq, namespace, entity_type, entity_id, had_row, payload, "
                    "updated_at, deleted, dirty, device_id, written_at, written_by) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
                undo.addBindValue(restoreId);
                // The index in `rows` serves as the sequence number. Skipped rows leave gaps,
                // which do not matter: undoing needs only the order and a number that is unique
                // within the restore.
                undo.addBindValue(qint64(next));
                undo.addBindValue(m_namespace);
                undo.addBindValue(row.entityType);
                undo.addBindValue(row.entityId);
                undo.addBindValue(had ? 1 : 0);
                // `before` must stay on its row until these five values are bound, so it is
                // finished only afterwards. A key without a row gets five NULLs and had_row 0,
                // which tells undoing to delete the row.
                for (int column = 0; column < 5; ++column)
                    undo.addBindValue(had ? before.value(column) : QVariant());
                before.finish();
                // The time and device being written are how undoRestoreRows later recognises the
                // row as still the restore's own.
                undo.addBindValue(row.updatedAt);
                undo.addBindValue(row.deviceId);
                exec(undo, "restore");
                writeRow(m_namespace, row.entityType, row.entityId, row.payload, row.updatedAt, row.deleted, row.dirty,
                         row.deviceId);
            }
            if (next == rows.size()) {
                if (last)
                    last();
                // Done: from here on it is never taken back.
                writeMeta(restoreDoneKey(restoreId), QStringLiteral("1"));
            }
        });
    } while (next < rows.size());
}

// Takes back at most `limit` entries and returns how many it handled, including those whose row
// was left alone; 0 means none remain. The caller provides the transaction.
int LocalAppDatabase::undoRestoreRows(const QString &restoreId, int limit)
{
    // Newest first: a row written twice gets back what it held first.
    QSqlQuery &query = statement("SELECT seq, namespace, entity_type, entity_id, had_row, payload, updated_at, "
                                 "deleted, dirty, device_id, written_at, written_by FROM restore_undo "
                                 "WHERE restore_id = ? ORDER BY seq DESC LIMIT ?");
    query.addBindValue(restoreId);
    query.addBindValue(limit);
    exec(query, "undoRestore");
    struct Undo
    {
        qint64 seq;
        QString nameSpace, type, id;
        bool had;
        QString payload, updatedAt;
        bool deleted, dirty;
        QString deviceId, writtenAt, writtenBy;
    };
    // The entries are collected first and the query finished, because the loop below deletes from
    // the table it reads.
    QList<Undo> undos;
    while (fetch(query)) {
        undos.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                      query.value(3).toString(), query.value(4).toLongLong() == 1, query.value(5).toString(),
                      query.value(6).toString(), query.value(7).toLongLong() == 1, query.value(8).toLongLong() == 1,
                      query.value(9).toString(), query.value(10).toString(), query.value(11).toString()});
    }
    query.finish();
    for (const Undo &undo : std::as_const(undos)) {
        // A row written again since the restore wrote it keeps that write.
        QSqlQuery &current = statement("SELECT updated_at, device_id FROM sync_entities WHERE namespace = ? "
                                       "AND entity_type = ? AND entity_id = ?");
        current.addBindValue(undo.nameSpace);
        current.addBindValue(undo.type);
        current.addBindValue(undo.id);
        exec(current, "undoRestore");
        // Both the time and the device must match; a row that is gone is not ours either. This
        // check relies on the descending order: if entries 3 and 7 wrote the same row, undoing 7
        // puts back what 3 wrote, and only then does entry 3 match and get undone.
        const bool ours = fetch(current) && current.value(0).toString() == undo.writtenAt &&
                          current.value(1).toString() == undo.writtenBy;
        current.finish();
        if (ours && undo.had) {
            writeRow(undo.nameSpace, undo.type, undo.id, undo.payload, undo.updatedAt, undo.deleted, undo.dirty,
                     undo.deviceId);
        } else if (ours) {
            QSqlQuery &remove = statement("DELETE FROM sync_entities WHERE namespace = ? AND entity_type = ? "
                                          "AND entity_id = ?");
            remove.addBindValue(undo.nameSpace);
            remove.addBindValue(undo.type);
            remove.addBindValue(undo.id);
            exec(remove, "undoRestore");
        }
        // The entry goes even if the row was left alone, otherwise undoRestore would keep finding
        // it and its loop would not end.
        QSqlQuery &done = statement("DELETE FROM restore_undo WHERE restore_id = ? AND seq = ?");
        done.addBindValue(restoreId);
        done.addBindValue(undo.seq);
        exec(done, "undoRestore");
    }
    return int(undos.size());
}

// Undoes in transactions of up to 500 entries until one finds none: 1200 entries take passes of
// 500, 500, 200 and 0. The restore counts as running until then.
void LocalAppDatabase::undoRestore(const QString &restoreId)
{
    {
        PieceWriter writer(*m_gate, m_writesPieces, restoreId);
        for (;;) {
            const auto piece = writer.nextPiece();
            int undone = 0;
            transaction([&] { undone = undoRestoreRows(restoreId, 500); });
            if (undone == 0)
                break;
        }
    }
    const std::lock_guard lock(m_gate->runningMutex);
    m_gate->running.remove(restoreId);
}

// Drops the undo entries first and the done mark after them. If this is cut short, the mark is
// still there and undoUnfinishedRestores forgets the rest; with the mark gone first, it would undo
// a finished restore.
void LocalAppDatabase::forgetRestore(const QString &restoreId)
{
    {
        PieceWriter writer(*m_gate, m_writesPieces, restoreId);
        for (;;) {
            const auto piece = writer.nextPiece();
            // The limit sits in a subquery because SQLite accepts LIMIT directly on a DELETE only
            // when built with that option.
            QSqlQuery &query = statement("DELETE FROM restore_undo WHERE rowid IN (SELECT rowid FROM restore_undo "
                                         "WHERE restore_id = ? LIMIT 5000)");
            query.addBindValue(restoreId);
            exec(query, "forgetRestore");
            if (query.numRowsAffected() <= 0)
                break;
        }
        QSqlQuery &done = statement("DELETE FROM app_meta WHERE key = ?");
        done.addBindValue(restoreDoneKey(restoreId));
        exec(done, "forgetRestore");
    }
    const std::lock_guard lock(m_gate->runningMutex);
    m_gate->running.remove(restoreId);
}

void LocalAppDatabase::undoUnfinishedRestores()
{
    // A restore cut short (the program ended midway) is taken back whole;
    // one that was done lets go of what it replaced.
    QStringList unfinished;
    {
        QSqlQuery &query = statement("SELECT DISTINCT restore_id FROM restore_undo");
        exec(query, "undoUnfinishedRestores");
        while (fetch(query))
            unfinished.append(query.value(0).toString());
        query.finish();
    }
    for (const QString &restoreId : std::as_const(unfinished)) {
        {
            // The lock covers just this check. undoRestore and forgetRestore lock the same mutex
            // themselves, and a std::mutex locked twice by one thread would hang.
            const std::lock_guard lock(m_gate->runningMutex);
            if (m_gate->running.contains(restoreId))
                continue;
        }
        if (getMeta(restoreDoneKey(restoreId)))
            forgetRestore(restoreId);
        else
            undoRestore(restoreId);
    }
}

// Moves the rows of the two old namespaces into the current one and returns how many were written,
// which can be fewer than were found. If the current namespace is itself one of the two, there is
// nothing to move, and the delete at the end would take its rows.
int LocalAppDatabase::adoptLocalNamespaces()
{
    if (m_namespace == localNamespace || m_namespace == legacyNamespace)
        return 0;
    struct OldRow
    {
        QString entityType;
        QString entityId;
        QString payload;
        Timestamp updatedAt;
        bool deleted;
        QString deviceId;
    };
    QList<OldRow> rows;
    {
        // Oldest first, so that if both old namespaces hold the same key, the later version meets
        // the earlier one already adopted.
        QSqlQuery &query = statement("SELECT entity_type, entity_id, payload, updated_at, deleted, device_id "
                                     "FROM sync_entities WHERE namespace IN ('legacy', 'local') "
                                     "ORDER BY updated_at ASC");
        exec(query, "adoptLocalNamespaces");
        while (fetch(query)) {
            rows.append({query.value(0).toString(), query.value(1).toString(),
                         query.value(2).isNull() ? QStringLiteral("{}") : query.value(2).toString(),
                         parseStoredTime(query.value(3).toString()), query.value(4).toLongLong() == 1,
                         query.value(5).toString()});
        }
        query.finish();
    }
    if (rows.isEmpty())
        return 0;

    int adopted = 0;
    transaction([&] {
        for (OldRow &row : rows) {
            if (row.entityType.isEmpty() || row.entityId.isEmpty())
                continue;
            // A row that loses to the one already stored is not copied, and goes with the delete
            // below.
            if (storedRowWins(row.entityType, row.entityId, row.updatedAt, row.deviceId))
                continue;
            if (row.entityType == routerProfileType) {
                QJsonParseError error{};
                const QJsonDocument document = QJsonDocument::fromJson(row.payload.toUtf8(), &error);
                if (error.error == QJsonParseError::NoError && document.isObject()) {
                    QJsonObject payload = document.object();
                    // A router profile with no owner, or owned by one of the old namespaces, is
                    // given the current one, since pendingCount leaves out profiles that belong to
                    // another workspace. One that names any other workspace keeps it, and a
                    // payload that does not parse as an object is adopted as it stands.
                    const QString owner = jsonText(payload.value(QLatin1String("workspaceId"))).trimmed();
                    if (owner.isEmpty() || owner == localNamespace || owner == legacyNamespace) {
                        payload.insert(QLatin1String("workspaceId"), m_namespace);
                        row.payload = canonicalJson(payload);
                    }
                }
            }
            // The row keeps its original time and device, but is marked dirty so that it is pushed
            // from its new namespace.
            writeRow(m_namespace, row.entityType, row.entityId, row.payload, timestampText(row.updatedAt), row.deleted,
                     true, row.deviceId);
            ++adopted;
        }
        // In the same transaction as the copies, so a failure cannot leave the old rows deleted
        // without the new ones written.
        execScript(QStringLiteral("DELETE FROM sync_entities WHERE namespace IN ('legacy', 'local')"));
        for (const char *sql : {"UPDATE audit_events SET namespace = ? WHERE namespace IN ('legacy', 'local')",
                                "UPDATE backup_history SET namespace = ? WHERE namespace IN ('legacy', 'local')"}) {
            QSqlQuery &move = statement(sql);
            move.addBindValue(m_namespace);
            exec(move, "adoptLocalNamespaces");
        }
    });
    return adopted;
}

} // namespace corvane
