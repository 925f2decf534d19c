#pragma once

#include "core/data/sync_entity.h"
#include "core/errors.h"
#include "core/data/sync_merge.h"
#include "core/timestamp.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

class QSqlQuery;

namespace corvane {

class Clock;

namespace platform {
class AppDirectories;
}

// The local SQLite file could not be opened or a statement failed. The
// message names what failed and carries SQLite's own text.
class DatabaseError : public CorvaneError
{
public:
    using CorvaneError::CorvaneError;
};

// The one local SQLite store of an installation: the sync entities of every
// namespace (the signed-in workspace's id, `local` while signed out, `legacy`
// for rows of the layout before namespaces), a key-value meta table, the audit
// log and the backup history. Every value that reaches SQL is bound, never
// spliced into the statement. The connection belongs to the thread that
// opened the database and is used only there.
class LocalAppDatabase
{
public:
    static inline const QString localNamespace = QStringLiteral("local");
    static inline const QString legacyNamespace = QStringLiteral("legacy");
    static constexpr int schemaVersion = 2;
    static constexpr int auditEventLimit = 1000;

    // Opens `database/corvane.sqlite3` under the application-support folder
    // (made when missing) and brings its layout up to date.
    static QCoro::Task<std::shared_ptr<LocalAppDatabase>> open(const platform::AppDirectories &directories,
                                                               std::shared_ptr<const Clock> clock);
    // The same on a given file path.
    static QCoro::Task<std::shared_ptr<LocalAppDatabase>> openFile(QString path, std::shared_ptr<const Clock> clock);
    // The synchronous core of both.
    static std::shared_ptr<LocalAppDatabase> openNow(const QString &path, std::shared_ptr<const Clock> clock);

    ~LocalAppDatabase();
    LocalAppDatabase(const LocalAppDatabase &) = delete;
    LocalAppDatabase &operator=(const LocalAppDatabase &) = delete;

    void close();
    bool isOpen() const;

    const QString &path() const { return m_path; }
    const QString &currentNamespace() const { return m_namespace; }
    // The trimmed workspace id; `local` when it is blank.
    void setNamespace(const QString &workspaceId);

    // --- meta ---
    std::optional<QString> getMeta(const QString &key);
    void setMeta(const QString &key, const QString &value);
    // Removes the row of `key`, if there is one.
    void removeMeta(const QString &key);
    // On `workspace::<current namespace>::<shortKey>`.
    std::optional<QString> getWorkspaceMeta(const QString &shortKey);
    void setWorkspaceMeta(const QString &shortKey, const QString &value);
    // This installation's id; made (a random UUID) when missing or empty.
    QString deviceId();

    // --- entities of the current namespace ---
    // Local write of one entity: dirty, this device's id, a fresh time from the
    // client clock. An unchanged payload and deleted flag write nothing.
    QCoro::Task<void> captureEntity(QString entityType, QString entityId, QJsonObject payload,
                                    std::optional<Timestamp> changedAt = std::nullopt, bool deleted = false);
    // Synchronous form; returns whether a row was written.
    bool captureEntityNow(const QString &entityType, const QString &entityId, const QJsonObject &payload,
                          std::optional<Timestamp> changedAt = std::nullopt, bool deleted = false);
    // A local write the caller knows to be a change (a new row, or a payload
    // it has just read and altered): written without comparing to the stored row.
    void captureChangedEntityNow(const QString &entityType, const QString &entityId, const QJsonObject &payload,
                                 std::optional<Timestamp> changedAt = std::nullopt);

    struct Capture
    {
        QString entityType{};
        QString entityId{};
        QJsonObject payload{};
        std::optional<Timestamp> changedAt{};
        bool deleted = false;
    };
    // Many local writes in one transaction; returns how many rows were written.
    int captureEntities(const QList<Capture> &captures);
    // The same local writes beside the program's other writers of the file
    // (a worker's own connection): a record with a merge rule is stamped from
    // the row as read, without holding the file, and written a short
    // transaction at a time where the row still reads as it did (stamped
    // again from the new row otherwise). Returns how many rows were written.
    int captureEntitiesBeside(const QList<Capture> &captures);
    // The live rows of a type written by the capture of a whole list: each
    // live row of `entityType` not in `kept` becomes a deletion (at
    // `changedAt`), beside the other writers as above.
    int captureRemovalsBeside(const QString &entityType, const QSet<QString> &kept, std::optional<Timestamp> changedAt);

    std::optional<SyncEntity> getEntity(const QString &entityType, const QString &entityId);
    // Newest first, then by id.
    QList<SyncEntity> entitiesByType(const QString &entityType, bool includeDeleted = true);
    // The same reads in a named namespace (a store that keeps its own
    // workspace id reads its rows whatever namespace is current).
    std::optional<SyncEntity> getEntityIn(const QString &nameSpace, const QString &entityType, const QString &entityId);
    QList<SyncEntity> entitiesByTypeIn(const QString &nameSpace, const QString &entityType, bool includeDeleted = true);
    // The payloads (UTF-8 JSON text) of the live rows of a type in the same
    // order, read without building whole entities: the fast path of
    // whole-table loads.
    struct LivePayload
    {
        QString entityId;
        QByteArray payload;
    };
    QList<LivePayload> livePayloadsByType(const QString &entityType);
    // A number that changes whenever the live rows of a type in the current
    // namespace may have changed, through this object or any other writer of
    // the file; an unchanged number means unchanged rows. Numbers are never
    // reused, by this or another database, so a cache keyed by them cannot mix
    // two files or two namespaces.
    quint64 entityTypeVersion(const QString &entityType);
    // The ids of the rows of a type written since `version` (a number the
    // call above gave, asked again just before); none when that cannot be
    // told, because something else may have changed them.
    std::optional<QStringList> entityIdsWrittenSince(const QString &entityType, quint64 version) const;
    // By type, then id.
    QList<SyncEntity> allEntities(bool includeDeleted = true);
    // The rows of one type, tombstones included, by id: that type's part of `allEntities`.
    QList<SyncEntity> entitiesOfTypeById(const QString &entityType);
    // Oldest first, tombstones included.
    QList<SyncEntity> dirtyEntities();
    // The changes of the operator that wait to be pushed into the current
    // workspace: the rows written, and the entries of lists changed since the
    // last sync, taken together when made within `oneChangeMs` of each other
    // (the rows one change writes). A router record that names another
    // workspace stays on this device and is not counted.
    int pendingCount();
    static constexpr qint64 oneChangeMs = 250;
    // Clears the dirty flag of each row whose stored time still equals the
    // entity's, in one transaction.
    void markClean(const QList<SyncEntity> &entities);

    // Writes what a remote version brings; returns whether the row was
    // written. A record made of items (the sync key registry's merge rules)
    // merges item by item: the row becomes the remote version when that holds
    // everything, else a merged version of this device, dirty so that it is
    // pushed; the items both devices changed apart go into `conflicts`. Any
    // other record is replaced when the remote version wins (later time, or
    // equal time and a greater device id); the row is then clean. Where the
    // stored row wins over a remote version that differs, it is marked dirty,
    // so that the cloud (which keeps the last push it got) gets it back.
    // What arrives is untrusted: a version that cannot be read item by item
    // never replaces one that can, and times past now (and `allowedSkewMs`)
    // are brought back to now and the version becomes this device's; both
    // are recorded in the audit log (`remoteRefusedAction`).
    QCoro::Task<bool> mergeRemote(SyncEntity remote);
    bool mergeRemoteNow(const SyncEntity &remote, QList<SyncConflict> *conflicts = nullptr);
    // Many merges in one transaction; returns how many were written.
    int mergeRemoteEntities(const QList<SyncEntity> &remotes);

    using EntityKey = QPair<QString, QString>; // (entity type, entity id)
    // The same merges beside the program's other writers of the file (a
    // worker's own connection): each version is merged from the row as read,
    // without holding the file, and the results are written a short
    // transaction at a time, each only where the row still reads as it did;
    // a row written meanwhile (an edit here) is merged again from what it
    // holds now, so such a write is never overwritten. Returns the rows
    // written; `before` learns each one's row as it was before (none for a
    // row that did not exist).
    QSet<EntityKey> mergeRemoteBeside(const QList<SyncEntity> &remotes, QList<SyncConflict> *conflicts = nullptr,
                                      QHash<EntityKey, SyncEntity> *before = nullptr);
    // A version refused for going beyond the bounds is remembered (by its
    // type, id, stamp and the sizes of its members, never its content): when
    // it comes again it is passed over before its payload is read at all.
    // `remotes` without the versions refused before.
    QList<SyncEntity> withoutRefusedVersions(QList<SyncEntity> remotes);
    // Refused versions remembered at most (the latest are kept).
    static constexpr qsizetype keptRefusedVersions = 200;
    // A batch of merges is planned for about this long before it is written.
    static constexpr qint64 batchMs = 8;
    // A local write made from `base` (the row as it was when the value was
    // read) after the row moved on (a merge wrote it since): stamped over
    // `base` and merged with the row as it is now, so that neither the edit
    // nor what the merge brought is lost; without a base (the record did not
    // exist when the value was read) the edit is a record of its own, merged
    // likewise. Without a merge rule the edit is written as any local write.
    // Conflicts go into `conflicts`. `made`, when given, holds the version an
    // earlier save of the record made of `base` (none before the first) and
    // learns the one this save makes: a save made from an earlier one is
    // stamped over what that one made, so that its change of an entry the
    // earlier save added is a change of that entry, not an entry made anew.
    void captureOverBase(const QString &entityType, const QString &entityId, const QJsonObject &payload,
                         const std::optional<SyncEntity> &base, std::optional<Timestamp> changedAt,
                         QList<SyncConflict> *conflicts = nullptr, std::optional<SyncEntity> *made = nullptr);

    // Opens another connection of this file, with its clock and current
    // namespace, on the thread that calls the opener (a worker's): the opener
    // may be called on any thread.
    std::function<std::shared_ptr<LocalAppDatabase>()> opener() const;

    static constexpr qint64 allowedSkewMs = 5 * 60 * 1000;
    // What the program's clock (the one this file was opened with, which
    // holds the correction) is corrected by, as last kept here: a restart
    // starts corrected, and a change of it moves what this device stamped
    // ahead of now (`bringBackOwnTimes`). Milliseconds, negative when this
    // computer's clock runs ahead. Kept in the file for every connection of it.
    qint64 clockCorrectionMs() const;
    void setClockCorrectionMs(qint64 correction);
    // The time of the clock this file was opened with: the time sync stamps with.
    Timestamp now() const;
    static inline const QString clockCorrectionKey = QStringLiteral("clock_correction_ms");
    // How far the times this device stamped while its clock ran ahead are to
    // be moved back (what the correction moved since), until they are.
    static inline const QString clockShiftKey = QStringLiteral("clock_shift_pending_ms");
    // The rows not pushed yet that hold times this device stamped beyond
    // now (and `allowedSkewMs`) before its clock was found off: those times
    // are moved as the correction moved since, so that no time from the
    // future leaves this device (another device would bring it back to its
    // own now, later than what this one changed since). How many rows moved.
    int bringBackOwnTimes();
    static inline const QString remoteRefusedAction = QStringLiteral("sync_remote_refused");
    // A write of a record let go of its oldest tombstones for the bound on
    // them: a device that still holds such an entry may bring it back.
    static inline const QString tombstonesDroppedAction = QStringLiteral("sync_tombstones_dropped");

    // --- audit log and backup history ---
    // Writes a conflict into the audit log once: a conflict already recorded
    // for the same item and the same two versions is not written again.
    // Returns whether it was written. `deviceName` names a device id.
    bool addConflictEvent(const SyncConflict &conflict, const std::function<QString(const QString &)> &deviceName);
    void addAuditEvent(const QString &action, const QString &entityId, const QString &entityType,
                       const QJsonObject &details = {});
    // At most the 1000 newest of the namespace, newest first: id, action,
    // entityType, entityId, details (object), createdAt (text), deviceId.
    QList<QJsonObject> loadAuditEvents();
    void addBackupHistory(const QString &checksum, const QString &destination, const QString &fileName,
                          const QString &filePath, const QString &id, qint64 sizeBytes);

    // --- whole namespaces ---
    // The `database.json` member of a backup archive.
    QJsonObject exportJson();
    // Writes the exported entities into the current namespace as fresh local
    // changes, all stamped with one time from the client clock (never ahead
    // of it however many rows there are, so that whatever is written after
    // the import began is later); replace mode also turns every entity the
    // export lacks into a tombstone. The export is checked whole first and the import runs in one
    // transaction: an unusable export or a failure midway leaves the namespace
    // as it was.
    // Returns how many records it changed: written with another payload or
    // deletion flag than they had, or removed by a replace.
    QCoro::Task<int> importJson(QJsonObject exported, bool replace);
    // `changedPreferenceRows`, when given, learns how many of the records
    // changed are the rows of preferences (settings, counted as such).
    // With `changedRecords`, the type and id of each record it changed.
    int importJsonNow(const QJsonObject &exported, bool replace, int *changedPreferenceRows = nullptr,
                      QList<std::pair<QString, QString>> *changedRecords = nullptr);
    // Reads `database.json` bytes; fails with a clear error when they are not
    // a JSON object.
    static QJsonObject parseExport(const QByteArray &bytes);

    // --- a restore beside the program's own writes ---
    // One row of the current namespace as stored.
    struct StoredRow
    {
        QString entityType{};
        QString entityId{};
        QString payload{};
        QString updatedAt{};
        bool deleted = false;
        bool dirty = false;
        QString deviceId{};
        // What the live row held when the restore copied it (`copied` none:
        // there was no row), given by `rowsChangedSinceCopy`: such a row is
        // written only where the live row still reads so, and merged with
        // what the live row holds otherwise.
        bool fromCopy = false;
        std::optional<SyncEntity> copied{};
    };
    // On a copy (a file of its own): takes in the rows of `nameSpace`, this
    // device's id and the client clocks of the file at `livePath`, read
    // without holding it, and makes `nameSpace` current.
    void copyNamespaceFrom(const QString &livePath, const QString &nameSpace);
    // On such a copy: its rows of the current namespace that read otherwise
    // now than when they were copied.
    QList<StoredRow> rowsChangedSinceCopy();
    // Writes `rows` into the current namespace a short transaction at a time,
    // so that the program's writers on other connections of the file wait for
    // one piece at most (they are held while it runs), keeping every row they
    // replace under `restoreId`; `last` runs inside the last piece. A row
    // written since the restore copied it (an edit, a sync merge) is merged
    // with the restore's version as a sync merge would, and what an item lost
    // is recorded as a conflict. Until
    // `forgetRestore`, `undoRestore` puts back what they replaced (a row
    // written again since stays as it is), and so does the next opening of
    // the file after a restore cut short.
    void writeRestorePieces(const QString &restoreId, const QList<StoredRow> &rows, const std::function<void()> &last);
    void undoRestore(const QString &restoreId);
    void forgetRestore(const QString &restoreId);

    // Moves the rows of `local` and `legacy` into the current workspace
    // (merge rule per row) and with them their audit and backup rows.
    int adoptLocalNamespaces();
    // Removes everything stored for the given workspaces, all or nothing.
    void purgeDeletedWorkspaces(const QStringList &workspaceIds);

    // Runs `body` in one transaction (BEGIN IMMEDIATE ... COMMIT, ROLLBACK on
    // a failure, which goes on). Nested calls join the outer transaction.
    void transaction(const std::function<void()> &body);

    // The writers of one file in this process: while a restore writes its
    // pieces, the other connections' writes wait for the piece that runs.
    struct WriteGate;

private:
    LocalAppDatabase(QString path, std::shared_ptr<const Clock> clock);
    void openConnection();
    void migrate();
    void migrateLegacyEntities();
    void requireColumns(const QString &table, const QStringList &columns);
    QStringList tableColumns(const QString &table);
    bool tableExists(const QString &table);

    QSqlQuery &statement(const char *sql);
    // Lets go of a statement that read or was given a large text: Qt keeps a
    // statement's first row and its bound values until it runs again. It is
    // prepared again when next needed. `query` is gone after this.
    void letGoOfLarge(QSqlQuery &query, qsizetype bytes);
    static constexpr qsizetype largeTextBytes = 1024 * 1024;
    void exec(QSqlQuery &query, const char *what);
    // The next row; false at the end. A row that cannot be read fails.
    bool fetch(QSqlQuery &query);
    void execScript(const QString &sql);

    // A local write as `captureEntityNow`, stamped with what `stamp` gives
    // (asked only when a row is written).
    bool captureStamped(const QString &entityType, const QString &entityId, const QJsonObject &payload, bool deleted,
                        const std::function<Timestamp()> &stamp);
    // A change made at `changedAt` on this device's clock (none: now), corrected.
    Timestamp changeTime(std::optional<Timestamp> changedAt) const;
    Timestamp nextClientTimestamp(Timestamp time);
    // The time the client clock would hand out for `time` now, without handing it out.
    Timestamp clientTimestampAfter(Timestamp time);
    // How many rows of `entityType` read otherwise now than in `before`.
    int changedRowsOf(const QString &entityType, const QList<SyncEntity> &before);
    void writeMeta(const QString &key, const QString &value);
    void saveClientTimes();
    QString workspaceMetaKey(const QString &shortKey) const;
    void writeRow(const QString &ns, const QString &entityType, const QString &entityId, const QString &payload,
                  const QString &updatedAt, bool deleted, bool dirty, const QString &deviceId);
    QList<SyncEntity> readEntities(QSqlQuery &query);
    // Counts the rows a statement changed as accounted for: writes that are
    // not (imports, purges, migrations, other connections) change every type.
    void noteKnownChanges(const QSqlQuery &query);
    qint64 readInteger(const char *sql);
    // Whether the current namespace's row of that entity beats an incoming
    // version under the merge rule; false when there is no row.
    bool storedRowWins(const QString &entityType, const QString &entityId, Timestamp incomingTime,
                       const QString &incomingDeviceId);
    // Marks the stored row to be pushed again.
    void markDirty(const QString &entityType, const QString &entityId);
    // A remote version's merge, worked out from the row read (`local`)
    // without writing, then written.
    struct RemoteMerge
    {
        enum class Outcome {
            nothing,     // the row is that version already
            keepLocal,   // the row stands (and is pushed again)
            takeRemote,  // the version (its times brought back to now) replaces the row
            writeMerged, // a merged version of this device's
        };
        Outcome outcome = Outcome::nothing;
        std::optional<SyncEntity> local{};
        SyncEntity remote{};
        bool clamped = false;
        Timestamp current{};
        QStringList refusals{};
        QString versionKey{};      // the refused version as it came: its type, id, stamp and content
        bool beyondBounds = false; // refused for good: remembered, and passed over when it comes again
        QList<SyncConflict> conflicts{};
        Timestamp time{}; // the time a merged version is written at
        QString text{};   // the payload written
        qsizetype droppedTombstones = 0;
    };
    RemoteMerge planRemoteMerge(const SyncEntity &incoming, const std::optional<SyncEntity> &local);
    bool commitRemoteMerge(const RemoteMerge &plan, QList<SyncConflict> *conflicts);
    // Records that a remote version was refused (`remoteRefusedAction`), once
    // for each version and reason; whether it was recorded now.
    bool addRefusalEvent(const SyncEntity &remote, const QString &versionKey, const QString &reason);
    // What names a version among the refused ones, worked out without reading its payload.
    static QString refusedMark(const SyncEntity &remote);
    // Records that a write of the record let go of `count` tombstones (`tombstonesDroppedAction`).
    void addTombstonesDroppedEvent(const QString &entityType, const QString &entityId, qsizetype count);
    QStringList refusedMarks();
    void rememberRefused(const SyncEntity &remote);
    struct StoredStamp
    {
        QString updatedAt;
        QString deviceId;
        bool deleted = false;
    };
    std::optional<StoredStamp> storedStamp(const QString &entityType, const QString &entityId);
    // What a restore writes of `row` into the live row as it is now; none: nothing.
    std::optional<StoredRow> restoredRow(const StoredRow &row);
    // Whether the row stored under the key is still `row` (by its time,
    // device and deletion); `row` none: there is still no row under the key.
    bool stillReads(const QString &entityType, const QString &entityId, const std::optional<SyncEntity> &row);
    // A local write of a record with a merge rule: its clock carried on from `previous`.
    void writeStamped(const SyncMergeRule &rule, const QString &entityType, const QString &entityId,
                      const QJsonObject &payload, Timestamp time, bool deleted,
                      const std::optional<SyncEntity> &previous);
    // The payload text such a write stores; `droppedTombstones` as for `SyncMerge::stamp`.
    QString stampedText(const SyncMergeRule &rule, const QJsonObject &payload, Timestamp time, bool deleted,
                        const std::optional<SyncEntity> &previous, qsizetype *droppedTombstones = nullptr);

    // Holds the file's write gate for a write of this connection, while a
    // restore's pieces run on another one; empty otherwise.
    std::unique_lock<std::mutex> holdWriteGate();
    // Puts back up to `limit` rows a restore replaced; how many it did.
    int undoRestoreRows(const QString &restoreId, int limit);
    void undoUnfinishedRestores();

    QString m_path;
    QString m_connectionName;
    std::shared_ptr<WriteGate> m_gate;
    bool m_writesPieces = false; // the connection a restore's pieces are written through
    QString m_namespace = localNamespace;
    std::shared_ptr<const Clock> m_clock;
    QSqlDatabase m_db;
    std::unordered_map<const char *, std::unique_ptr<QSqlQuery>> m_statements;
    std::optional<QString> m_deviceId;
    // The last time the client clock handed out, per namespace, as stored.
    QHash<QString, Timestamp> m_lastClientTimes;
    // Type versions: the last write of each type, and the last change that
    // may have touched any type.
    QHash<QString, quint64> m_typeVersions;
    // Recent writes of each type (version, entity id); older ones are
    // forgotten below `floor`.
    struct WriteLog
    {
        quint64 floor = 0;
        std::vector<std::pair<quint64, QString>> writes;
    };
    QHash<QString, WriteLog> m_writeLogs;
    quint64 m_everyTypeVersion = 0;
    qint64 m_knownChanges = -1;
    qint64 m_dataVersion = -1;
    qint64 m_clockDataVersion = -1; // the file's data version when the client clock was last read
    // What `pendingCount` read of the dirty rows, kept between calls and
    // brought up to date from the rows this connection wrote since.
    struct PendingRows;
    std::unique_ptr<PendingRows> m_pending;
    void readPendingRow(PendingRows &pending, const QString &entityType, const QString &entityId,
                        const QByteArray &payload, const QString &updatedAt);
    // Namespaces whose clock moved in the running transaction and is not stored yet.
    QSet<QString> m_unsavedClientTimes;
    int m_transactionDepth = 0;
};

} // namespace corvane
